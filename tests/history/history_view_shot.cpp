// Shows the history view with a few phones, opens the second, and saves a picture of the
// window: history_view_shot OUT.png (run under a display, e.g. xvfb-run -a).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>

#include "history/CHistoryView.h"
#include "history/DownloadHistory.h"
#include "history/HistoryFrame.h"
#include "history/HistoryScheme.h"

using namespace tarrowby;

namespace {

// The view never refreshes here; the frame only has to exist.
class IdleFrame : public HistoryFrame {
 public:
  WaitHost& waitHost() override { return wait_; }
  Pump& pump() override { return pump_; }
  // Aborts, so any prompt while the picture is being prepared ends the program instead of waiting
  // for input.
  Prompter& prompter() override { std::abort(); }
  std::string userName() const override { return "demo"; }
  // Every fetch reports Failed and leaves the records untouched.
  HistoryFetch fetchHistory(const std::string&, HistoryRecords&) override {
    return HistoryFetch::Failed;
  }

 private:
  CountingWaitHost wait_;
  BlockingPump pump_;
};

// Runs condition in the page, where the double negation turns any value into true or false. It
// then processes events until the asynchronous callback has set done. There is no time limit, so
// it waits as long as the page takes to answer.
bool Ask(QWebEngineView* view, const QString& condition) {
  bool value = false, done = false;
  view->page()->runJavaScript("!!(" + condition + ")", [&](const QVariant& v) {
    value = v.toBool();
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return value;
}

// Asks again after each 50 ms of event processing until the condition holds or 30 seconds have
// passed. On timeout it just returns, and the picture shows whatever is on screen.
void WaitUntil(QWebEngineView* view, const QString& condition) {
  QElapsedTimer timer;
  timer.start();
  while (!Ask(view, condition) && timer.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: history_view_shot OUT.png\n");
    return 2;
  }
  // Qt WebEngine needs custom URL schemes registered and context sharing set before the
  // QApplication is created, so both come first.
  RegisterHistoryScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);

  DownloadHistory history;
  // Loads four downloads on three phones, with the middle phone having two; the phone limit is 3.
  history.LoadAnswer(
      "<wddxPacket><data><struct><var name='phone_limit'><number>3</number></var>"
      "<var name='num_entries'><number>4</number></var><var name='ENTRIES'><array>"
      "<struct><var name='imei'><string>350123456789012</string></var><var name='filename'>"
      "<string>SpaceChess.jad</string></var><var name='filesize'><number>48213</number></var>"
      "<var name='DATE'><string>12/05/2026 14:07</string></var></struct>"
      "<struct><var name='imei'><string>351987654321098</string></var><var name='filename'>"
      "<string>Solitaire.jad</string></var><var name='filesize'><number>30512</number></var>"
      "<var name='DATE'><string>12/06/2026 09:31</string></var></struct>"
      "<struct><var name='imei'><string>351987654321098</string></var><var name='filename'>"
      "<string>Morning.mid</string></var><var name='filesize'><number>2210</number></var>"
      "<var name='DATE'><string>12/06/2026 09:40</string></var></struct>"
      "<struct><var name='imei'><string>352000111222333</string></var><var name='filename'>"
      "<string>Harbour.gif</string></var><var name='filesize'><number>11840</number></var>"
      "<var name='DATE'><string>12/07/2026 18:02</string></var></struct>"
      "</array></var></struct></data></wddxPacket>");

  IdleFrame frame;
  CHistoryView view(history, frame, QCoreApplication::applicationFilePath());
  view.setWindowTitle("Download History");
  view.resize(560, 420);
  view.show();
  // After the first update, waits until all three group rows have been inserted and all three plus
  // images have finished loading.
  view.OnInitialUpdate();
  QWebEngineView* browser = view.browser();
  WaitUntil(browser,
            "document.readyState == 'complete' && typeof RowsInserted != 'undefined' && "
            "RowsInserted == 3 && document.images.length == 3 && "
            "Array.from(document.images).every(function (i) { return i.complete; })");
  // Clicking the second row's image opens that group; new2 is the detail row it adds.
  browser->page()->runJavaScript("document.querySelector('#row2 img').click()");
  WaitUntil(browser,
            "document.getElementById('new2') && document.querySelector('#row2 img').complete");

  // Let the compositor show the last change before the picture is taken.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Exits with 0 if the PNG was written and 1 if saving failed; wrong usage has already returned
  // 2.
  return view.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
