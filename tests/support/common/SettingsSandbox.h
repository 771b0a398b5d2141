#pragma once
// The settings a program under test reads and writes, in folders of the test's own: the user's
// under XDG_CONFIG_HOME, the machine's under XDG_CONFIG_DIRS (one folder or more, searched in
// order) and, once a test names one, the COM ports folder under TARROWBY_PORTS. The variables
// point there for the life of the object and are put back after.
#include <optional>
#include <string>

#include "tests/support/common/ScopedEnv.h"
#include "tests/support/common/TempFolder.h"

namespace tarrowby::test {

class SettingsSandbox {
 public:
  explicit SettingsSandbox(const std::string& prefix = "tarrowby-settings", int machineFolders = 1)
      : folder_(prefix),
        user_("XDG_CONFIG_HOME", folder_.folder("user")),
        machine_("XDG_CONFIG_DIRS", makeMachineFolders(folder_, machineFolders)) {}

  std::string userFolder() const { return folder_.file("user"); }
  std::string machineFolder(int i = 0) const { return folder_.file(machineName(i)); }
  // libvesk finds its COM ports in this folder for the rest of the sandbox's life.
  void usePorts(const std::string& portsFolder) { ports_.emplace("TARROWBY_PORTS", portsFolder); }
  // A sub-folder of the sandbox's own (created), for the test's other files.
  std::string folder(const std::string& name) const { return folder_.folder(name); }

 private:
  static std::string machineName(int i) { return "machine" + std::to_string(i); }
  // Creates the machine folders; the list XDG_CONFIG_DIRS takes.
  static std::string makeMachineFolders(const TempFolder& folder, int count) {
    std::string list;
    for (int i = 0; i < count; ++i) list += (i ? ":" : "") + folder.folder(machineName(i));
    return list;
  }

  TempFolder folder_;
  ScopedEnv user_;
  ScopedEnv machine_;
  std::optional<ScopedEnv> ports_;
};

}  // namespace tarrowby::test
