#pragma once
// The single top-level window: the toolbar with the login, phone and program commands, the
// "Features" bar on the left that switches the view on the right, and the status bar with the
// login and phone state. It owns the phone link, the account's download history and the views,
// carries out the flows of FrameFlows on its widgets, and keeps the counted "Please Wait..."
// display that every long operation brackets itself with.
#include <QMainWindow>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "AppState.h"
#include "FrameFlows.h"
#include "QtPump.h"
#include "WaitCounter.h"
#include "common/TransferMeter.h"
#include "common/WaitHost.h"
#include "history/DownloadHistory.h"
#include "history/HistoryFrame.h"
#include "loaders/LoaderFrame.h"
#include "phone/PhoneLink.h"
#include "vesk/vesk_table.h"

class QAction;
class QLabel;
class QSplitter;
class QStackedWidget;
class QToolBar;

namespace tarrowby {

class CDeviceWatcher;
class CFeatureBar;
class CHistoryView;
class CJ2MELoaderView;
class CMidiLoaderView;
class CPrefsView;
class CWallpaperLoaderView;
class WaitDialog;

// What the application lends the frame.
struct FrameServices {
  AppState* state = nullptr;
  const VeskLibraryTable* libs = nullptr;
  Prompter* prompter = nullptr;        // the flows' and workers' message boxes
  Prompter* dialogPrompter = nullptr;  // the dialogs' messages; null: boxes owned by each dialog
  Clock* clock = nullptr;
  int windowsKind = 0;  // GetWindowsKind of the running system
  QString programPath;  // the program file, whose resources the history page names
};

class CMainFrame : public QMainWindow,
                   public WaitHost,
                   public LoaderFrame,
                   public HistoryFrame,
                   private FrameSurface {
  Q_OBJECT

 public:
  explicit CMainFrame(const FrameServices& services, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Creation's last steps: the login at start when the settings ask for it.
  void RunStartLogin();
  // Restores the saved bar layout and window placement (or a first placement), before the
  // frame is first shown.
  void RestoreBarState();
  // Starts the web engine the history view draws with, once: its start takes a fifth of a
  // second on the user interface's thread, better spent at start-up than when the user first
  // opens "Download History". Only where the program set up for it (shared GL contexts).
  void PrepareWebEngine();

  // The toolbar's commands.
  void OnLogin() { flows_.OnLogin(); }
  void OnLogout() { flows_.OnLogout(); }
  void OnConnectToggle() { flows_.OnConnectToggle(); }
  void OnRefresh() { flows_.OnRefresh(); }
  void OnAbout();
  void OnExit() { close(); }

  // WaitHost: callable from any thread; a worker's call is carried out on the frame's thread.
  void beginWait() override;
  void endWait() override;
  void setWaitDetail(const std::string& detail) override;
  void showTransfer(const TransferProgress& progress) override;
  void endTransfer() override;
  void offerCancel(std::function<void()> cancel) override;
  int waitDepth() const { return wait_.depth(); }
  // False while the wait display is up.
  bool frameEnabled() const;

  // LoaderFrame and HistoryFrame.
  int OnConnect() override { return flows_.OnConnect(); }
  void OnDisconnect() override { flows_.OnDisconnect(); }
  void PostLogout() override;
  void MarkHistoryStale() override { flows_.MarkHistoryStale(); }
  DownloadHistory& history() override { return history_; }
  std::string userName() const override { return flows_.userName(); }
  PhoneLink& phoneLink() override { return *link_; }
  ServerContext& serverContext() override { return state_.server; }
  WaitHost& waitHost() override { return *this; }
  Pump& pump() override { return pump_; }
  Prompter& prompter() override { return prompter_; }
  Clock& clock() override { return clock_; }
  HistoryFetch fetchHistory(const std::string& user, HistoryRecords& records) override;

  // What the tests and the application look at.
  FrameFlows& flows() { return flows_; }
  CFeatureBar* featureBar() const { return featureBar_; }
  QAction* commandAction(int command) const;
  QToolBar* toolbar() const { return toolbar_; }
  QLabel* makerLabel() const { return makerLabel_; }
  QLabel* loginLabel() const { return loginLabel_; }
  QLabel* phoneLabel() const { return phoneLabel_; }
  QSplitter* splitter() const { return splitter_; }
  QWidget* currentView() const;
  CJ2MELoaderView* applicationView() const { return applicationView_; }
  CMidiLoaderView* ringToneView() const { return ringToneView_; }
  CWallpaperLoaderView* wallpaperView() const { return wallpaperView_; }
  CHistoryView* historyView() const { return historyView_; }
  CPrefsView* prefsView() const { return prefsView_; }
  WaitDialog* waitDialog() const { return waitDialog_; }
  CDeviceWatcher* deviceWatcher() const { return watcher_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // FrameSurface.
  void setCommandVisible(FrameCommand command, bool visible) override;
  void setLoginText(const std::string& text) override;
  void setPhoneText(const std::string& text) override;
  int featureCount() const override;
  int featureData(int position) const override;
  void insertFeature(int position, const FeatureItem& item) override;
  void removeFeature(int position) override;
  void markFeature(int position) override;
  void repaintBars() override;
  bool runLoginDialog(std::string& userName) override;
  void showView(int featureData) override;
  bool viewExists(int featureData) const override;
  void renderHistory() override;
  void showPhoneFields() override;
  void clearPhoneFields() override;

  void buildMenu();
  void buildToolbar();
  void buildStatusBar();
  void setLabelText(QLabel* label, const QString& text);
  void beginWaitHere();
  void endWaitHere();
  void setFrameEnabled(bool enabled);
  void onPhoneUnplugged();
  PhoneLinkContext linkContext();

  AppState& state_;
  const VeskLibraryTable* libs_;
  Prompter& prompter_;
  Prompter* dialogPrompter_;
  Clock& clock_;
  int windowsKind_;
  QString programPath_;

  QtPump pump_;
  DownloadHistory history_;  // accountData
  std::unique_ptr<PhoneLink> link_;
  FrameFlows flows_;
  WaitCounter wait_;
  TransferMeter transferMeter_;       // the transfer the wait display shows
  std::function<void()> cancelWait_;  // what the wait display's Cancel calls, when offered

  QToolBar* toolbar_ = nullptr;
  std::map<int, QAction*> actions_;
  CFeatureBar* featureBar_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QStackedWidget* pane_ = nullptr;
  QLabel* makerLabel_ = nullptr;
  QLabel* loginLabel_ = nullptr;
  QLabel* phoneLabel_ = nullptr;
  QLabel* flyBy_ = nullptr;  // the stretching pane: the toolbar's fly-by help
  WaitDialog* waitDialog_ = nullptr;
  CDeviceWatcher* watcher_ = nullptr;

  CJ2MELoaderView* applicationView_ = nullptr;
  CMidiLoaderView* ringToneView_ = nullptr;
  CWallpaperLoaderView* wallpaperView_ = nullptr;
  CHistoryView* historyView_ = nullptr;
  QObject* webEngineStarter_ = nullptr;  // a page that keeps the web engine started
  CPrefsView* prefsView_ = nullptr;
};

}  // namespace tarrowby
