#include "CliSettings.h"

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

  // As the window's start-up: the usable ports first, then the user's settings against them.
  const std::vector<std::uint8_t> usable = EnumerateComPorts(vesk_library_table());
  const AppSettings user = LoadSettings(usable);
  run.baudCode = options.baudCode.value_or(user.baudCode);
  run.usb = options.usb ? (*options.usb ? 1 : 0) : user.usb;

  if (!options.ports.empty())
    run.ports = options.ports;
  else if (options.allPorts)
    run.ports.assign(usable.begin(), usable.end());
  else
    run.ports = {user.comPort};
  return run;
}

}  // namespace tarrowby
