#pragma once
// The application's start-up in its fixed order, without widgets: the network library, the
// free COM ports, the machine settings, the splash while the start-up worker fetches "getds",
// the user's settings, the phone libraries, the main frame, its window property and the
// identity library. Each step that fails shows its message and ends the start-up; what the
// window system does (splash, frame) goes through StartupHost.
#include "AppState.h"
#include "common/Clock.h"
#include "common/Prompter.h"
#include "common/WaitCursor.h"
#include "common/WorkerFlags.h"
#include "vesk/vesk_table.h"

namespace tarrowby {

class StartupHost {
 public:
  virtual ~StartupHost() = default;
  // The network library's process-wide start-up; false when it failed.
  virtual bool initSockets() = 0;
  // The splash window, shown centred on the screen while the start-up worker runs.
  virtual void showSplash() = 0;
  virtual void hideSplash() = 0;
  // The document, the main frame with its first view, its restored bar layout and placement,
  // shown. False when it could not be made.
  virtual bool createMainFrame() = 0;
  // Marks the main frame's window as the program's (a property named after the program).
  virtual void setWindowProperty() = 0;
  // What the identity library is given as the main window.
  virtual void* mainWindow() = 0;
  // Undoes createMainFrame when a later step fails.
  virtual void destroyMainFrame() = 0;
};

struct StartupParts {
  const VeskLibraryTable* libs = nullptr;
  Prompter* prompter = nullptr;      // the framework's message boxes and the program's
  Clock* clock = nullptr;            // the start-up worker's pause
  Pump* pump = nullptr;              // the wait for the start-up worker
  WaitCursor* waitCursor = nullptr;  // shown while the worker performs "getds"
};

// True when the program is to run. The state receives the site URL and CA file, the COM
// ports, the settings and the "getds" body; the server context gets the prompter and clock.
bool RunStartup(AppState& state, StartupHost& host, const StartupParts& parts);

}  // namespace tarrowby
