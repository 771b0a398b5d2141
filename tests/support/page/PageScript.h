#pragma once
// Scripts run in a page that a view shows in the real browser engine (Qt WebEngine), for the
// tests of the views that show one: a script's result, a wait until a condition holds, and the
// history page's own "loaded and shown".
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace tarrowby::test {

// A guard against a page that never answers, not a speed target.
inline constexpr int kPagePatienceMs = 30000;

// Runs code in the view's page and gives its result; an invalid value, with a warning that
// names the code, when the page does not answer in time.
inline QVariant Js(QWebEngineView* view, const QString& code) {
  QVariant out;
  bool done = false;
  view->page()->runJavaScript(code, [&](const QVariant& r) {
    out = r;
    done = true;
  });
  QElapsedTimer timer;
  timer.start();
  while (!done && timer.elapsed() < kPagePatienceMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  if (!done) qWarning("the page did not answer: %s", qPrintable(code));
  return out;
}

// Waits until condition holds in the view's page; false when it still does not in time.
inline bool WaitForPage(QWebEngineView* view, const QString& condition) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < kPagePatienceMs) {
    if (Js(view, QStringLiteral("!!(%1)").arg(condition)).toBool()) return true;
    QTest::qWait(20);
  }
  return false;
}

// The history view's page has loaded with its script and shows `rows` phone groups, every one
// closed; a page that hands the groups' rows over as it loads (rather than asking for them
// when a group is opened) has had its load handler hand them all to the script.
inline bool HistoryPageShows(QWebEngineView* view, int rows) {
  return WaitForPage(view,
                     QStringLiteral("document.readyState == 'complete' && "
                                    "document.getElementById('entries') && "
                                    "document.getElementById('entries').rows.length == %1 && "
                                    "typeof Expand == 'function' && row_count == %1 && "
                                    "(typeof rows_root != 'undefined' || "
                                    "(typeof RowsInserted != 'undefined' && RowsInserted == %1))")
                         .arg(rows));
}

}  // namespace tarrowby::test
