#include "CliSettings.h"

#include "PhonePorts.h"
#include "prefs/ComPorts.h"
#include "prefs/MachineSettings.h"
#include "prefs/SettingsStore.h"
#include "vesk/vesk_table.h"

namespace tarrowby {

RunSettings ResolveSettings(const CliOptions& options) {
  RunSettings run;
  MachineSettings machine;
  if (ReadMachineSettings(machine) == 1) {
    run.siteUrl = machine.siteUrl;
    run.caFile = machine.caFile;
  }
  if (options.siteUrl) run.siteUrl = *options.siteUrl;
  if (options.caFile) run.caFile = *options.caFile;

  // Only the user's own port is checked against the usable ports, as the window's start-up
  // does; the other ways of choosing ports never open a built-in port unasked.
  const bool ownPort = options.ports.empty() && !options.allPorts && options.phones.empty() &&
                       options.command != Command::Devices;
  const AppSettings user =
      LoadSettings(ownPort ? EnumerateComPorts(vesk_library_table()) : std::vector<std::uint8_t>{});
  run.baudCode = options.baudCode.value_or(user.baudCode);
  run.usb = options.usb ? (*options.usb ? 1 : 0) : user.usb;

  if (!options.ports.empty()) {
    run.ports = options.ports;
  } else if (ownPort) {
    run.ports = {user.comPort};
  } else {
    for (const PortFacts& p : CandidatePorts(options.matches))
      // devices lists every port; a run loads those another program does not hold.
      if (options.command == Command::Devices || p.state == PortState::Free ||
          p.state == PortState::NoPermission)
        run.ports.push_back(p.port);
  }
  return run;
}

}  // namespace tarrowby
