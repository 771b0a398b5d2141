#pragma once
// The application object: brings the program up in its fixed order (AppStartup) with the real
// splash window and main frame, holds the application-wide state, and lets go of it at exit.
#include <cstdint>
#include <memory>

#include "AppStartup.h"
#include "AppState.h"
#include "QtWaitCursor.h"
#include "common/Clock.h"
#include "common/Prompter.h"
#include "vesk/vesk_table.h"

class QWidget;

namespace tarrowby {

class CMainFrame;
class QtPrompter;
class SplashWindow;
class QtPump;

class CHubrixApp : private StartupHost {
 public:
  // What the program uses; tests put in their own prompter, clock or library table.
  struct Options {
    const VeskLibraryTable* libs = nullptr;  // null: libvesk's table
    Prompter* prompter = nullptr;            // null: message boxes
    Prompter* dialogPrompter = nullptr;      // null: each dialog owns its message boxes
    Clock* clock = nullptr;                  // null: the system clock
  };

  CHubrixApp();
  explicit CHubrixApp(Options options);
  ~CHubrixApp() override;
  CHubrixApp(const CHubrixApp&) = delete;
  CHubrixApp& operator=(const CHubrixApp&) = delete;

  // Start-up: true when the program is to run (the main frame is then shown).
  bool InitInstance();
  // Lets go of the "getds" body (if any) and the main frame; the process's exit code.
  int ExitInstance();

  // The connection settings and login policy, as the preferences view and the link read them.
  void GetCommSettings(std::uint8_t& baudCode, std::uint8_t& comPort, std::int32_t& usb,
                       std::int32_t& phoneType) const;
  void SetCommSettings(std::uint8_t baudCode, std::uint8_t comPort, std::int32_t usb,
                       std::int32_t phoneType);
  void GetLoginPolicy(std::int32_t& policy) const;
  void SetLoginPolicy(std::int32_t policy);

  AppState& state() { return state_; }
  CMainFrame* mainFrame() const { return frame_.get(); }
  // How many times the splash window was shown.
  int splashShows() const { return splashShows_; }

 private:
  // StartupHost.
  bool initSockets() override;
  void showSplash() override;
  void hideSplash() override;
  bool createMainFrame() override;
  void setWindowProperty() override;
  void* mainWindow() override;
  void destroyMainFrame() override;

  Options options_;
  std::unique_ptr<QtPrompter> ownPrompter_;
  std::unique_ptr<QtPump> pump_;
  QtWaitCursor waitCursor_;
  Prompter* prompter_;
  Clock* clock_;
  const VeskLibraryTable* libs_;
  AppState state_;
  std::unique_ptr<SplashWindow> splash_;
  std::unique_ptr<CMainFrame> frame_;
  int splashShows_ = 0;
};

}  // namespace tarrowby
