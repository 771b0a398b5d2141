/*
 * Shows the download history in a web view above three figure labels. A blank page is loaded
 * first, and each render writes the page from BuildHistoryPage into it by script. The page's rows
 * are fetched later through a registered rows source whose address carries this view's number and
 * the history's generation; rowsHtml answers those requests. Rendering keeps the interface live
 * with local event loops while it waits for the blank page and for the written page's script, all
 * inside one counted wait.
 */
#include "CHistoryView.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "DownloadHistory.h"
#include "HistoryFrame.h"
#include "HistoryPage.h"
#include "HistoryScheme.h"
#include "common/WaitHost.h"

namespace tarrowby {
namespace {

QLabel* valueLabel(QWidget* parent) {
  auto* label = new QLabel(QStringLiteral("0"), parent);
  label->setMinimumWidth(24);
  return label;
}

}  // namespace

CHistoryView::CHistoryView(DownloadHistory& history, HistoryFrame& frame,
                           const QString& programPath, QWidget* parent)
    : QWidget(parent), m_history(history), m_frame(frame), m_programPath(programPath) {
  // The number goes into every rows address and is given back in the destructor.
  m_rowsNumber = RegisterRowsSource(this);
  m_browser = new QWebEngineView(this);
  m_browser->setObjectName(QStringLiteral("browser"));
  InstallHistoryResources(m_browser->page()->profile());
  // Only a load that is being waited for sets the state. Loads after that leave Ready or Failed as
  // they are.
  connect(m_browser, &QWebEngineView::loadFinished, this, [this](bool ok) {
    if (m_document == DocumentState::Loading)
      m_document = ok ? DocumentState::Ready : DocumentState::Failed;
  });

  m_strPhoneLimit = valueLabel(this);
  m_strPhonesUsed = valueLabel(this);
  m_strNumDownloads = valueLabel(this);
  m_strPhoneLimit->setObjectName(QStringLiteral("phoneLimit"));
  m_strPhonesUsed->setObjectName(QStringLiteral("phonesUsed"));
  m_strNumDownloads->setObjectName(QStringLiteral("numDownloads"));
  m_refresh = new QPushButton(QStringLiteral("&Refresh History"), this);
  connect(m_refresh, &QPushButton::clicked, this, &CHistoryView::OnRefreshHistory);

  auto* figures = new QHBoxLayout;
  figures->addStretch();
  figures->addWidget(new QLabel(QStringLiteral("Phone Limit:"), this));
  figures->addWidget(m_strPhoneLimit);
  figures->addSpacing(8);
  figures->addWidget(new QLabel(QStringLiteral("Phones Used:"), this));
  figures->addWidget(m_strPhonesUsed);
  figures->addSpacing(8);
  figures->addWidget(new QLabel(QStringLiteral("Number of Downloads:"), this));
  figures->addWidget(m_strNumDownloads);
  figures->addStretch();

  auto* button = new QHBoxLayout;
  button->addStretch();
  button->addWidget(m_refresh);
  button->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(m_browser, 1);
  layout->addLayout(figures);
  layout->addLayout(button);
}

CHistoryView::~CHistoryView() { UnregisterRowsSource(m_rowsNumber); }

bool CHistoryView::rowsHtml(std::uint64_t generation, int k, std::size_t from, std::size_t to,
                            std::string& out) const {
  // Rows asked for by a page built on an older generation get nothing. k counts phones from 1, so
  // k = 1 means GetPhone(0).
  if (generation != m_history.Generation() || k < 1 || k > m_history.GetPhoneCount()) return false;
  out = GroupRowsHtml(m_history.GetPhone(k - 1), from, to);
  return true;
}

QString CHistoryView::phoneLimitText() const { return m_strPhoneLimit->text(); }
QString CHistoryView::phonesUsedText() const { return m_strPhonesUsed->text(); }
QString CHistoryView::numDownloadsText() const { return m_strNumDownloads->text(); }

void CHistoryView::OnInitialUpdate() {
  LoadBlankPage();
  RenderHistoryPage();
}

void CHistoryView::LoadBlankPage() {
  m_document = DocumentState::Loading;
  const std::string address = ResourceUrl(m_programPath.toStdString(), "BLANK.HTM");
  m_browser->setUrl(QUrl::fromEncoded(QByteArray::fromStdString(address)));
}

void CHistoryView::OnRefreshHistory() {
  // The page is rebuilt only when RetrieveHistory returns 1. Otherwise the shown page and figures
  // stay as they were.
  if (m_history.RetrieveHistory(m_frame.userName(), m_frame) == 1) RenderHistoryPage();
}

bool CHistoryView::waitForDocument() {
  // A blank page that failed is tried again, once for each render.
  if (m_document == DocumentState::Failed) LoadBlankPage();
  // The browser loads asynchronously: keep the interface live until the blank page is in.
  while (m_document == DocumentState::Loading) {
    QEventLoop loop;
    connect(m_browser, &QWebEngineView::loadFinished, &loop, &QEventLoop::quit);
    // The state is checked again before exec, and the outer loop re-checks after each loadFinished
    // until the load is settled.
    if (m_document == DocumentState::Loading) loop.exec();
  }
  return m_document == DocumentState::Ready;
}

void CHistoryView::RenderHistoryPage() {
  WaitHost& wait = m_frame.waitHost();
  wait.beginWait();
  // The Phones Used figure is this count, read before any event loop runs.
  const int phones = m_history.GetPhoneCount();
  if (!waitForDocument()) {
    // When the blank page failed, the wait is ended to balance beginWait, and the old page and
    // figures stay.
    wait.endWait();
    return;
  }
  const std::string program = m_programPath.toStdString();
  // For example, view number 3 and generation 7 give a root ending in "rows/3/7/".
  const std::string rowsRoot =
      ResourceUrl(program, "rows/" + std::to_string(m_rowsNumber) + "/" +
                               std::to_string(m_history.Generation()) + "/");
  WriteDocument(BuildHistoryPage(m_history, program, rowsRoot));
  m_strNumDownloads->setText(QString::number(m_history.GetNumEntries()));
  m_strPhonesUsed->setText(QString::number(phones));
  m_strPhoneLimit->setText(QString::number(m_history.GetPhoneLimit()));
  // The wait is held until the page's script has loaded, or until waitForPageLoaded stops waiting.
  waitForPageLoaded();
  wait.endWait();
}

void CHistoryView::waitForPageLoaded() {
  // The page is ready once its script has loaded and its load handler has run; the interface
  // stays live meanwhile. A page that never gets there is given up after a while.
  constexpr int kPatienceMs = 20000;
  QElapsedTimer timer;
  timer.start();
  bool ready = false;
  // The page is asked again every 10 ms or so. After 20 s the method returns without any sign that
  // the page never became ready.
  while (!ready && timer.elapsed() < kPatienceMs) {
    QEventLoop loop;
    bool answered = false;
    m_browser->page()->runJavaScript(
        QStringLiteral("document.readyState == 'complete' && typeof Expand == 'function'"),
        [&](const QVariant& result) {
          answered = true;
          ready = result.toBool();
          loop.quit();
        });
    // exec runs only when the answer has not already arrived; otherwise it could wait for a quit
    // that has already happened.
    if (!answered) loop.exec();
    if (!ready) {
      QTimer::singleShot(10, &loop, &QEventLoop::quit);
      loop.exec();
    }
  }
}

void CHistoryView::WriteDocument(const std::string& html) {
  // The page replaces the current document, as writing into an open document does; the
  // text travels as a script string.
  const QByteArray text =
      QJsonDocument(QJsonArray{QString::fromStdString(html)}).toJson(QJsonDocument::Compact);
  const QString script =
      QStringLiteral(
          "(function (t) { document.open(); document.write(t[0]); document.close(); })(") +
      QString::fromUtf8(text) + QStringLiteral(");");
  // pageWritten is sent only once the script has run.
  m_browser->page()->runJavaScript(script, [this](const QVariant&) { emit pageWritten(); });
}

}  // namespace tarrowby
