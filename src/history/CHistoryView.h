#pragma once
// The "Download History" view: the history page in a browser, the three figures beneath it
// and "&Refresh History".
#include <QString>
#include <QWidget>

#include "HistoryResourceHandler.h"

class QLabel;
class QPushButton;
class QWebEngineView;

namespace tarrowby {

class DownloadHistory;
class HistoryFrame;

class CHistoryView : public QWidget, public HistoryRowsSource {
  Q_OBJECT
 public:
  // `programPath` names the program file whose resources the page addresses; the program
  // gives QCoreApplication::applicationFilePath().
  CHistoryView(DownloadHistory& history, HistoryFrame& frame, const QString& programPath,
               QWidget* parent = nullptr);
  ~CHistoryView() override;

  // The first update: loads the blank page and renders the history into it.
  void OnInitialUpdate();
  // Builds the page from the history, writes it into the browser's document and sets the
  // figures, behind the frame's wait display until the page has loaded. The groups are written
  // closed; a group's rows come from the history when it is opened. Waits (keeping the
  // interface live) until the blank page has loaded; a blank page that failed before is loaded
  // again first. When it fails, nothing is written and the figures stay.
  void RenderHistoryPage();

  // HistoryRowsSource
  bool rowsHtml(std::uint64_t generation, int k, std::size_t from, std::size_t to,
                std::string& out) const override;

  QWebEngineView* browser() const { return m_browser; }
  QString phoneLimitText() const;
  QString phonesUsedText() const;
  QString numDownloadsText() const;
  QPushButton* refreshButton() const { return m_refresh; }

 public slots:
  // "&Refresh History": fetches the history again and renders it.
  void OnRefreshHistory();

 signals:
  // The browser has taken a written page (its scripts may still be loading).
  void pageWritten();

 private:
  void LoadBlankPage();
  void WriteDocument(const std::string& html);
  bool waitForDocument();
  void waitForPageLoaded();

  enum class DocumentState { None, Loading, Ready, Failed };

  DownloadHistory& m_history;
  HistoryFrame& m_frame;
  QString m_programPath;
  DocumentState m_document = DocumentState::None;
  int m_rowsNumber = 0;  // under which the page asks for rows

  QWebEngineView* m_browser = nullptr;
  QLabel* m_strNumDownloads = nullptr;
  QLabel* m_strPhonesUsed = nullptr;
  QLabel* m_strPhoneLimit = nullptr;
  QPushButton* m_refresh = nullptr;
};

}  // namespace tarrowby
