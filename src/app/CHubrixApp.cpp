/*
 * Brings the application up and down around a shared AppState. The constructor picks each
 * collaborator from Options or falls back to a default: the system clock, vesk_library_table(), or
 * a QtPrompter it owns itself. InitInstance packs these into StartupParts and passes the object,
 * as its StartupHost, to RunStartup. RunStartup decides the order and calls back the private
 * hooks: sockets, splash, main frame, window property, destroyMainFrame. The comm and login
 * accessors read and write state_.settings directly. ExitInstance then lets go of the stored
 * routine and the frame.
 */
#include "CHubrixApp.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <curl/curl.h>

#include "CMainFrame.h"
#include "QtPrompter.h"
#include "QtPump.h"
#include "SplashWindow.h"
#include "WindowsKind.h"

namespace tarrowby {

// Delegates with an all-null Options, so every collaborator takes its default.
CHubrixApp::CHubrixApp() : CHubrixApp(Options{}) {}

CHubrixApp::CHubrixApp(Options options)
    : options_(options),
      pump_(std::make_unique<QtPump>()),
      clock_(options.clock ? options.clock : &SystemClock::instance()),
      libs_(options.libs ? options.libs : vesk_library_table()) {
  // The owned prompter exists only when none was given; prompter_ then points at either the
  // caller's, which is not owned, or this one.
  if (!options.prompter) ownPrompter_ = std::make_unique<QtPrompter>();
  prompter_ = options.prompter ? options.prompter : ownPrompter_.get();
}

// Resets the splash, then the frame, explicitly, so both go before the prompter, pump and state
// they were handed.
CHubrixApp::~CHubrixApp() {
  splash_.reset();
  frame_.reset();
}

bool CHubrixApp::InitInstance() {
  StartupParts parts;
  parts.libs = libs_;
  parts.prompter = prompter_;
  parts.clock = clock_;
  parts.pump = pump_.get();
  parts.waitCursor = &waitCursor_;
  // Whether the program runs rests entirely on RunStartup's result.
  return RunStartup(state_, *this, parts);
}

int CHubrixApp::ExitInstance() {
  // The body is data that was never run; it goes with the process's state.
  state_.revealRoutine.clear();
  // Gives back the capacity as well, so none of the routine's storage stays allocated.
  state_.revealRoutine.shrink_to_fit();
  // Always returns 0 as the exit code.
  frame_.reset();
  return 0;
}

void CHubrixApp::GetCommSettings(std::uint8_t& baudCode, std::uint8_t& comPort, std::int32_t& usb,
                                 std::int32_t& phoneType) const {
  baudCode = state_.settings.baudCode;
  comPort = state_.settings.comPort;
  usb = state_.settings.usb;
  phoneType = state_.settings.phoneType;
}

void CHubrixApp::SetCommSettings(std::uint8_t baudCode, std::uint8_t comPort, std::int32_t usb,
                                 std::int32_t phoneType) {
  state_.settings.baudCode = baudCode;
  state_.settings.comPort = comPort;
  state_.settings.usb = usb;
  state_.settings.phoneType = phoneType;
}

void CHubrixApp::GetLoginPolicy(std::int32_t& policy) const {
  policy = state_.settings.loginPolicy;
}

void CHubrixApp::SetLoginPolicy(std::int32_t policy) { state_.settings.loginPolicy = policy; }

bool CHubrixApp::initSockets() {
  // libcurl counts its start-ups; the connections' own start-up then finds it done.
  return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void CHubrixApp::showSplash() {
  // Each call replaces any earlier splash; splashShows_ counts every call.
  splash_ = std::make_unique<SplashWindow>(*prompter_);
  splash_->initialise();
  splash_->show();
  ++splashShows_;
  QCoreApplication::processEvents();  // painted before the wait begins
}

void CHubrixApp::hideSplash() {
  if (splash_) splash_->hide();
  // With no splash up, only the reset runs and splash_ stays null.
  splash_.reset();
}

bool CHubrixApp::createMainFrame() {
  FrameServices services;
  services.state = &state_;
  services.libs = libs_;
  services.prompter = prompter_;
  services.dialogPrompter = options_.dialogPrompter;
  services.clock = clock_;
  services.windowsKind = GetWindowsKind(RunningSystemVersion());
  services.programPath = QCoreApplication::applicationFilePath();
  frame_ = std::make_unique<CMainFrame>(services);
  // From now on the program's message boxes belong to the main window.
  if (ownPrompter_) ownPrompter_->setOwner(frame_.get());
  // The web engine starts before the login so its start cost lands here. The login runs before
  // show(), so a start-up login dialog appears before the main window does.
  frame_->PrepareWebEngine();
  frame_->RunStartLogin();
  frame_->RestoreBarState();
  frame_->show();
  // Always reports success.
  return true;
}

void CHubrixApp::setWindowProperty() {
  // Named after the program file without its folder and extension: it marks the window as
  // the loader's own.
  const QByteArray name =
      QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toUtf8();
  frame_->setProperty(name.constData(), 1);
}

void* CHubrixApp::mainWindow() { return frame_.get(); }

void CHubrixApp::destroyMainFrame() {
  // The owned prompter is detached before the frame is destroyed, so it never keeps a destroyed
  // window as its owner.
  if (ownPrompter_) ownPrompter_->setOwner(nullptr);
  frame_.reset();
}

}  // namespace tarrowby
