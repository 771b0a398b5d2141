/*
 * Builds and runs the main window. The constructor lays out a splitter with the feature bar and a
 * stacked view pane, then the menu, toolbar and status bar, then FrameFlows. After that come the
 * hidden wait dialog and the device watcher. FrameFlows holds the command logic and changes the
 * widgets back through the FrameSurface methods here: labels, feature items, views, the login
 * dialog. The WaitHost methods may be called from worker threads; onThreadOf carries each one to
 * the frame's thread. The wait_ counter decides when the wait dialog appears and when the frame's
 * contents are disabled. Views other than the application view are built only when first shown.
 */
#include "CMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <QToolBar>
#include <optional>

#include "BarState.h"
#include "CAboutDlg.h"
#include "CDeviceWatcher.h"
#include "CFeatureBar.h"
#include "CLoginDlg.h"
#include "history/CHistoryView.h"
#include "history/ServerHistoryFetch.h"
#include "loaders/CJ2MELoaderView.h"
#include "loaders/CMidiLoaderView.h"
#include "loaders/CWallpaperLoaderView.h"
#include "picture/WaitDialog.h"
#include "prefs/CPrefsView.h"

namespace tarrowby {
namespace {

// The feature bar's column; the view takes the rest.
constexpr int kFeatureColumnWidth = 100;
// The first placement, before any was saved.
constexpr QSize kFirstSize(960, 640);
// The preferences form keeps to a readable width instead of spanning a wide window.
constexpr int kPrefsMaxWidth = 640;

// QString::fromStdString reads the bytes as UTF-8.
QString qt(const std::string& text) { return QString::fromStdString(text); }

// Runs work on the object's thread and returns when it is done.
template <typename Work>
void onThreadOf(QObject* object, Work work) {
  // On the object's own thread the work runs directly, because a BlockingQueuedConnection to one's
  // own thread would wait on itself forever.
  if (QThread::currentThread() == object->thread())
    work();
  else
    QMetaObject::invokeMethod(object, work, Qt::BlockingQueuedConnection);
}

}  // namespace

// link_ is built from linkContext(), which reads state_, libs_, prompter_, clock_, pump_ and
// history_. These are all declared before link_ in the header, and flows_ after it, so that
// declaration order must be kept.
CMainFrame::CMainFrame(const FrameServices& services, QWidget* parent)
    : QMainWindow(parent),
      state_(*services.state),
      libs_(services.libs),
      prompter_(*services.prompter),
      dialogPrompter_(services.dialogPrompter),
      clock_(*services.clock),
      windowsKind_(services.windowsKind),
      programPath_(services.programPath),
      link_(std::make_unique<PhoneLink>(linkContext())),
      flows_(*this, *link_, history_, state_.rights, *this) {
  setObjectName("mainFrame");
  setWindowTitle(QStringLiteral("%1 - %2").arg(kDocumentTitle, kAppTitle));
  setWindowIcon(QIcon(QStringLiteral(":/ICON/128")));

  // The static splitter: the feature bar on the left, the view pane on the right with the
  // application loader as the first view.
  featureBar_ = new CFeatureBar(this);
  pane_ = new QStackedWidget(this);
  pane_->setObjectName("viewPane");
  applicationView_ = new CJ2MELoaderView(*this, pane_);
  applicationView_->setObjectName("applicationView");
  pane_->addWidget(applicationView_);
  // The link gets the application view as its directory list; the destructor takes it back.
  link_->setDirectoryList(applicationView_);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName("splitter");
  splitter_->addWidget(featureBar_);
  splitter_->addWidget(pane_);
  // The bar cannot be collapsed, and with stretch 0 against 1 it keeps its width as the window
  // resizes. The first split is 100 and 860 of the 960-pixel width.
  splitter_->setChildrenCollapsible(false);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  featureBar_->setMinimumWidth(kFeatureColumnWidth);
  splitter_->setSizes({kFeatureColumnWidth, kFirstSize.width() - kFeatureColumnWidth});
  setCentralWidget(splitter_);
  connect(featureBar_, &CFeatureBar::itemClicked, this,
          [this](int position) { flows_.OnFeatureClicked(position); });

  // The bars are built before flows_.Create(), so any FrameSurface call it makes finds actions_,
  // the status labels and the feature bar in place.
  buildMenu();
  buildToolbar();
  buildStatusBar();
  flows_.Create();
  applicationView_->OnInitialUpdate();

  // Created hidden; shown only while something is waited for.
  waitDialog_ = new WaitDialog(this);
  // Cancel does nothing unless a cancel action was offered; endWaitHere clears it again.
  connect(waitDialog_, &WaitDialog::cancelRequested, this, [this] {
    if (cancelWait_) cancelWait_();
  });

  // The connection test and the port are lambdas, so the watcher reads the current link and
  // settings each time it looks.
  watcher_ = new CDeviceWatcher(
      libs_, [this] { return link_->IsConnected() != 0; },
      [this] { return int(state_.settings.comPort); }, this);
  connect(watcher_, &CDeviceWatcher::unplugged, this, &CMainFrame::onPhoneUnplugged);
}

void CMainFrame::onPhoneUnplugged() {
  // Never in the middle of another flow: while a wait or a message box is up, the watcher's
  // next look reports it again.
  if (wait_.depth() > 0 || QApplication::activeModalWidget() != nullptr) return;
  // Every other unplug case is left to the flows, whose messages go through the frame's prompter.
  flows_.OnPhoneUnplugged(prompter_);
}

CMainFrame::~CMainFrame() {
  // A frame that goes without being closed still leaves no phone channel open behind it.
  if (flows_.phoneConnected()) flows_.OnDisconnect();
  // The link drops its pointer to the application view before the members, link_ among them, are
  // destroyed.
  link_->setDirectoryList(nullptr);
}

PhoneLinkContext CMainFrame::linkContext() {
  PhoneLinkContext c;
  c.libs = libs_;
  c.prompter = &prompter_;
  c.wait = this;
  c.pump = &pump_;
  c.clock = &clock_;
  AppState* state = &state_;
  // The settings are read through a lambda each time, so a port or speed changed in preferences
  // reaches the link without rebuilding it.
  c.settings = [state] {
    return LinkSettings{state->settings.comPort, state->settings.baudCode, state->settings.usb};
  };
  c.account = &history_;
  c.mainWindow = this;
  return c;
}

void CMainFrame::buildMenu() {
  // Menu 128: kept for its commands, not shown.
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(tr("E&xit"), this, &CMainFrame::OnExit);
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("&About Tarrowby..."), this, &CMainFrame::OnAbout);
  // The menu bar is hidden, but its two actions stay attached to it.
  menuBar()->hide();
}

void CMainFrame::buildToolbar() {
  toolbar_ = new QToolBar(tr("Standard"), this);
  toolbar_->setObjectName("toolbar1038");
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  toolbar_->setMovable(true);  // the band's gripper
  // The button in keyboard focus is outlined, as the bar's items are.
  toolbar_->setStyleSheet(
      "QToolBar { spacing: 2px; padding: 2px 4px; }"
      "QToolButton { padding: 4px 10px; border: 1px solid transparent;"
      " border-radius: 3px; }"
      "QToolButton:hover { border-color: #9bb3c2; background: #e6eef2; }"
      "QToolButton:pressed { background: #bfe0e4; }"
      "QToolButton:focus { border: 1px dotted #123052; }");
  for (const ToolbarButton& b : kToolbarButtons) {
    QAction* action = toolbar_->addAction(QString::fromUtf8(b.text));
    action->setObjectName(QStringLiteral("command%1").arg(b.command));
    action->setToolTip(QString::fromUtf8(b.tip));
    // Fly-by help goes into the status bar's stretching pane, so the login and phone panes
    // stay in sight (a status tip would cover them).
    const QString tip = QString::fromUtf8(b.tip);
    connect(action, &QAction::hovered, this, [this, tip] { flyBy_->setText(tip); });
    // Actions are keyed by command; if a command appeared twice, the later button would replace
    // the earlier one in the map.
    actions_[b.command] = action;
    // Tab reaches every shown button and Space presses it: the commands need no mouse.
    if (QWidget* button = toolbar_->widgetForAction(action)) button->setFocusPolicy(Qt::TabFocus);
    // The About and Exit commands sit apart from the login and phone commands.
    if (b.command == kCmdAbout) toolbar_->insertSeparator(action);
  }
  connect(actions_[kCmdLogin], &QAction::triggered, this, &CMainFrame::OnLogin);
  connect(actions_[kCmdLogout], &QAction::triggered, this, &CMainFrame::OnLogout);
  connect(actions_[kCmdConnect], &QAction::triggered, this, &CMainFrame::OnConnectToggle);
  // Connect and Disconnect both toggle; the flows decide which way.
  connect(actions_[kCmdDisconnect], &QAction::triggered, this, &CMainFrame::OnConnectToggle);
  connect(actions_[kCmdRefresh], &QAction::triggered, this, &CMainFrame::OnRefresh);
  connect(actions_[kCmdAbout], &QAction::triggered, this, &CMainFrame::OnAbout);
  connect(actions_[kCmdExit], &QAction::triggered, this, &CMainFrame::OnExit);
  // The filter clears the fly-by text when the pointer leaves the toolbar.
  toolbar_->installEventFilter(this);
  addToolBar(Qt::TopToolBarArea, toolbar_);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  // flyBy_ is checked because the toolbar is built before the status bar creates it.
  if (watched == toolbar_ && event->type() == QEvent::Leave && flyBy_) flyBy_->clear();
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::buildStatusBar() {
  // Panes 32772, 32773 and 32774 in front of the stretching pane the bar starts with.
  auto makeLabel = [this](const char* name) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromUtf8(name));
    label->setFont(QGuiApplication::font());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A thin rule after each pane; the 10 pixels beyond the text leave it room.
    label->setStyleSheet("QLabel { border-right: 1px solid #b8c4cc; padding-right: 4px; }");
    return label;
  };
  makerLabel_ = makeLabel("pane32772");
  loginLabel_ = makeLabel("pane32773");
  phoneLabel_ = makeLabel("pane32774");
  QStatusBar* bar = statusBar();
  bar->setSizeGripEnabled(true);
  // The items lose their own frames, so only each label's right rule divides the panes.
  bar->setStyleSheet("QStatusBar::item { border: none; }");
  bar->insertWidget(0, makerLabel_);
  bar->insertWidget(1, loginLabel_);
  bar->insertWidget(2, phoneLabel_);
  flyBy_ = new QLabel(this);
  flyBy_->setObjectName("paneStretch");
  // Stretch 1 gives the fly-by pane all the width the fixed panes leave.
  bar->insertWidget(3, flyBy_, 1);
  setLabelText(makerLabel_, QString::fromUtf8(kMakerText));
}

void CMainFrame::setLabelText(QLabel* label, const QString& text) {
  // Each pane is as wide as its label's text plus 10 pixels.
  label->setText(text);
  // A text 120 pixels wide gives a 130-pixel pane. The width is recomputed on every change, so the
  // login and phone panes grow and shrink with their text.
  label->setFixedWidth(label->fontMetrics().horizontalAdvance(text) + 10);
  statusBar()->updateGeometry();
}

QAction* CMainFrame::commandAction(int command) const {
  const auto it = actions_.find(command);
  // Uses find so that an unknown command yields null without adding a map entry; setCommandVisible
  // relies on that.
  return it == actions_.end() ? nullptr : it->second;
}

QWidget* CMainFrame::currentView() const { return pane_->currentWidget(); }

void CMainFrame::RunStartLogin() {
  if (state_.settings.loginPolicy == kLoginWhenApplicationStarts) flows_.OnLogin();
}

void CMainFrame::RestoreBarState() {
  BarState saved;
  LoadBarState(saved);
  // With nothing saved, or a placement restoreGeometry rejects, the window takes 960×640. That
  // size is cut to the primary screen's free area and centred there: an 800×600 area gives
  // 800×600.
  if (saved.placement.isEmpty() || !restoreGeometry(saved.placement)) {
    resize(kFirstSize);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect area = screen->availableGeometry();
      resize(kFirstSize.boundedTo(area.size()));
      move(area.center() - rect().center());
    }
  }
  // The bar layout is restored on its own, even when the placement was not.
  if (!saved.bars.isEmpty()) restoreState(saved.bars);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Nothing closes the frame while a wait is up: the work it waits for is still running.
  if (wait_.depth() > 0) {
    event->ignore();
    return;
  }
  // The phone is disconnected first, then the toolbar state and geometry are saved for the next
  // RestoreBarState.
  if (flows_.phoneConnected()) flows_.OnDisconnect();
  SaveBarState({saveState(), saveGeometry()});
  event->accept();
}

void CMainFrame::OnAbout() {
  // The About box has no parent and uses the dialog prompter, or its own boxes when that is null.
  CAboutDlg about(nullptr, dialogPrompter_);
  about.exec();
}

void CMainFrame::PostLogout() {
  // Runs after the handler that asked for it has returned.
  QMetaObject::invokeMethod(
      this, [this] { flows_.OnLogout(); }, Qt::QueuedConnection);
}

HistoryFetch CMainFrame::fetchHistory(const std::string& user, HistoryRecords& records) {
  return FetchHistoryFromServer(state_.server, user, records);
}

// The wait display.

void CMainFrame::beginWait() {
  onThreadOf(this, [this] { beginWaitHere(); });
}

void CMainFrame::endWait() {
  onThreadOf(this, [this] { endWaitHere(); });
}

void CMainFrame::setWaitDetail(const std::string& detail) {
  // The text is converted on the caller's thread and captured by value for the hop.
  const QString text = qt(detail);
  onThreadOf(this, [this, text] { waitDialog_->setDetail(text); });
}

void CMainFrame::showTransfer(const TransferProgress& progress) {
  // The time is taken before any blocking hop to the frame's thread, so the meter sees when the
  // progress was reported. With no estimate yet, the time-left text stays empty.
  const TransferMeter::Clock::time_point now = TransferMeter::Clock::now();
  onThreadOf(this, [this, progress, now] {
    transferMeter_.update(progress.sent, progress.total, now);
    const std::optional<double> left = transferMeter_.secondsLeft();
    waitDialog_->showTransfer(transferMeter_.permille(),
                              qt(BytesOfTotalText(progress.sent, progress.total)),
                              left ? qt(TimeLeftText(*left)) : QString());
  });
}

void CMainFrame::endTransfer() {
  onThreadOf(this, [this] {
    transferMeter_.reset();
    waitDialog_->hideTransfer();
  });
}

void CMainFrame::offerCancel(std::function<void()> cancel) {
  onThreadOf(this, [this, cancel] {
    cancelWait_ = cancel;
    // A null cancel function also disables the dialog's Cancel.
    waitDialog_->setCancelable(static_cast<bool>(cancel));
  });
}

void CMainFrame::beginWaitHere() {
  // When wait_.begin() returns false, nothing else here is touched.
  if (!wait_.begin()) return;
  waitDialog_->show();
  waitDialog_->centreOverParent();
  setFrameEnabled(false);
}

void CMainFrame::endWaitHere() {
  // The display is reset completely (detail, transfer, Cancel), so the next wait starts blank.
  if (!wait_.end()) return;
  setFrameEnabled(true);
  waitDialog_->hide();
  waitDialog_->setDetail(QString());
  waitDialog_->hideTransfer();
  waitDialog_->setCancelable(false);
  cancelWait_ = nullptr;
}

void CMainFrame::setFrameEnabled(bool enabled) {
  // The frame's own contents, not the window: the message boxes a worker shows meanwhile are
  // owned by the window and must stay usable.
  menuBar()->setEnabled(enabled);
  toolbar_->setEnabled(enabled);
  centralWidget()->setEnabled(enabled);
  statusBar()->setEnabled(enabled);
}

bool CMainFrame::frameEnabled() const {
  // Checks only the toolbar and central widget, two of the four parts setFrameEnabled switches.
  return toolbar_->isEnabled() && centralWidget()->isEnabled();
}

// FrameSurface.

void CMainFrame::setCommandVisible(FrameCommand command, bool visible) {
  if (QAction* action = commandAction(command)) action->setVisible(visible);
}

void CMainFrame::setLoginText(const std::string& text) { setLabelText(loginLabel_, qt(text)); }

void CMainFrame::setPhoneText(const std::string& text) { setLabelText(phoneLabel_, qt(text)); }

int CMainFrame::featureCount() const { return featureBar_->count(); }

int CMainFrame::featureData(int position) const { return featureBar_->itemData(position); }

void CMainFrame::insertFeature(int position, const FeatureItem& item) {
  featureBar_->insertItem(position, QString::fromUtf8(item.text), item.image, item.data);
}

void CMainFrame::removeFeature(int position) { featureBar_->removeItem(position); }

void CMainFrame::markFeature(int position) { featureBar_->markItem(position); }

void CMainFrame::repaintBars() {
  toolbar_->update();
  featureBar_->update();
  update();
}

void CMainFrame::PrepareWebEngine() {
  // Runs at most once, and only when the application set AA_ShareOpenGLContexts. The page is a
  // child of the frame, so it lives as long as the frame does.
  if (webEngineStarter_ || !QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) return;
  webEngineStarter_ = new QWebEnginePage(QWebEngineProfile::defaultProfile(), this);
}

bool CMainFrame::runLoginDialog(std::string& userName) {
  CLoginDlg dialog(state_.server, state_.rights, this, dialogPrompter_);
  // False on Cancel or on a failed login; userName is written only on success.
  if (dialog.exec() != QDialog::Accepted || dialog.failed() != 0) return false;
  userName = dialog.userName().toStdString();
  return true;
}

void CMainFrame::showView(int data) {
  QWidget* view = nullptr;
  switch (data) {
    // The application view always exists from the constructor; the other views are created on
    // first request and kept in the pane.
    case kFeatureApplications:
      view = applicationView_;
      break;
    case kFeatureRingTones:
      if (!ringToneView_) {
        ringToneView_ = new CMidiLoaderView(*this, pane_);
        ringToneView_->setObjectName("ringToneView");
        pane_->addWidget(ringToneView_);
        ringToneView_->OnInitialUpdate();
      }
      view = ringToneView_;
      break;
    case kFeatureWallpaper:
      if (!wallpaperView_) {
        wallpaperView_ = new CWallpaperLoaderView(*this, pane_);
        wallpaperView_->setObjectName("wallpaperView");
        pane_->addWidget(wallpaperView_);
        wallpaperView_->OnInitialUpdate();
      }
      view = wallpaperView_;
      break;
    case kFeatureHistory:
      if (!historyView_) {
        historyView_ = new CHistoryView(history_, *this, programPath_, pane_);
        historyView_->setObjectName("historyView");
        pane_->addWidget(historyView_);
        // Unlike the other views, the history view is made current before its OnInitialUpdate
        // runs.
        pane_->setCurrentWidget(historyView_);
        historyView_->OnInitialUpdate();
      }
      view = historyView_;
      break;
    case kFeaturePreferences:
      if (!prefsView_) {
        // The preferences view gets no OnInitialUpdate call, and its width is capped.
        prefsView_ = new CPrefsView(
            state_.settings, state_.comPorts, windowsKind_, libs_, prompter_,
            [this] { return link_->ConnectedPort(); }, pane_);
        prefsView_->setObjectName("prefsView");
        prefsView_->setMaximumWidth(kPrefsMaxWidth);
        pane_->addWidget(prefsView_);
      }
      view = prefsView_;
      break;
    default:
      // Unknown feature data leaves the current view as it is.
      return;
  }
  pane_->setCurrentWidget(view);
}

bool CMainFrame::viewExists(int data) const {
  switch (data) {
    case kFeatureApplications:
      return applicationView_ != nullptr;
    case kFeatureRingTones:
      return ringToneView_ != nullptr;
    case kFeatureWallpaper:
      return wallpaperView_ != nullptr;
    case kFeatureHistory:
      return historyView_ != nullptr;
    case kFeaturePreferences:
      return prefsView_ != nullptr;
  }
  return false;
}

void CMainFrame::renderHistory() {
  // Without a history view there is nothing to render.
  if (historyView_) historyView_->RenderHistoryPage();
}

void CMainFrame::showPhoneFields() {
  if (watcher_) watcher_->follow();  // after a connect: the device just opened
  applicationView_->ShowSpace();
  applicationView_->ShowVersions();
  // Views not yet created are skipped.
  if (ringToneView_) {
    ringToneView_->ShowSpace();
    ringToneView_->ShowVersions();
  }
  if (wallpaperView_) {
    wallpaperView_->ShowSpace();
    wallpaperView_->ShowVersions();
  }
}

void CMainFrame::clearPhoneFields() {
  if (watcher_) watcher_->stop();  // the next connection is watched afresh
  // Only the application view has a directory to clear.
  applicationView_->ClearDirectory();
  applicationView_->ClearSpace();
  applicationView_->ClearVersions();
  if (ringToneView_) {
    ringToneView_->ClearSpace();
    ringToneView_->ClearVersions();
  }
  if (wallpaperView_) {
    wallpaperView_->ClearSpace();
    wallpaperView_->ClearVersions();
  }
}

}  // namespace tarrowby
