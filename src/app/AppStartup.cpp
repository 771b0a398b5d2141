#include "AppStartup.h"

#include "common/StringTable.h"
#include "phone/WorkerThread.h"
#include "prefs/ComPorts.h"
#include "prefs/MachineSettings.h"
#include "prefs/SettingsStore.h"
#include "session/ServerInitWorker.h"

namespace tarrowby {
namespace {

// The framework's own message boxes carry its caption and, as it does, the exclamation mark.
void frameworkMessage(Prompter& prompter, int id) {
  prompter.message(text(id), kFrameworkCaption, Buttons::Ok, Icon::Exclamation);
}

}  // namespace

bool RunStartup(AppState& state, StartupHost& host, const StartupParts& parts) {
  Prompter& prompter = *parts.prompter;

  // 1. The network library.
  if (!host.initSockets()) {
    frameworkMessage(prompter, IDS_SOCKETS_INIT_FAILED);
    return false;
  }
  // 2. The free COM ports, found once.
  state.comPorts = EnumerateComPorts(parts.libs);

  // 4. The server's address (and the CA that verifies it) from the machine settings.
  MachineSettings machine;
  if (!ReadMachineSettings(machine)) {
    frameworkMessage(prompter, IDS_REGISTRY_DATA_MISSING);
    return false;
  }
  state.server.siteUrl = machine.siteUrl;
  state.server.caFile = machine.caFile;
  state.server.prompter = parts.prompter;
  state.server.clock = parts.clock;
  state.server.waitCursor = parts.waitCursor;

  // 5-8. The splash while the start-up worker opens a connection and performs "getds"; the
  // worker keeps the body (before it reports done) or shows its own message.
  host.showSplash();
  WorkerFlags serverInit;
  const int ok = RunWorker(*parts.pump, serverInit, [&] {
    return ServerInitWorker(state.server, *parts.clock, prompter, state.revealRoutine);
  });
  host.hideSplash();
  // 9.
  if (ok != 1) return false;

  // 10-11. The user's settings; a missing key or value gives the defaults.
  state.settings = LoadSettings(state.comPorts);

  // 12. The phone libraries; a failure ends the start-up without a message.
  if (parts.libs->InitializeVeskLib() != 0) return false;

  // 13-15. The main frame with the application loader as its first view, shown.
  if (!host.createMainFrame()) return false;
  // 16.
  host.setWindowProperty();
  // 17. The identity library, with the main window.
  if (parts.libs->VFLInitialize(host.mainWindow()) != 0) {
    prompter.message(text(IDS_COMM_LIBRARY_FAILED), kAppCaption, Buttons::Ok);
    host.destroyMainFrame();
    return false;
  }
  return true;
}

}  // namespace tarrowby
