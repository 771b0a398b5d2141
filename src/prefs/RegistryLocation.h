#pragma once
// Where the registry keys live on this platform: one INI file per scope, found from the
// environment each time it is asked (tests point XDG_CONFIG_HOME and XDG_CONFIG_DIRS at their
// own folders before they touch a key).
//
//   user keys:    $XDG_CONFIG_HOME/Norvane/Quillon.ini   ($HOME/.config when unset)
//   machine key:  <dir>/Norvane/Quillon.ini for each dir of $XDG_CONFIG_DIRS (/etc/xdg when
//                 unset); the first file that holds a key is the one read, the first dir is
//                 the one written.
//
// Inside a file a key path such as "Software\Norvane\Quillon" is one group; a file written by
// hand may name it as a section:
//
//   [Software\Norvane\Quillon]
//   SITE_URL=https://127.0.0.1:8443/loader
//   CA_FILE=/etc/tarrowby/ca.pem
#include <string>
#include <vector>

namespace tarrowby {

enum class RegistryRoot { CurrentUser, LocalMachine };

// The file that holds the user's keys.
std::string UserRegistryFile();
// The machine files in the order they are searched.
std::vector<std::string> MachineRegistryFiles();
// The file a machine key is created in: the first of MachineRegistryFiles().
std::string MachineRegistryWriteFile();

}  // namespace tarrowby
