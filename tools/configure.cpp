// tarrowby-configure: writes the loader's settings where the loader reads them (the machine
// and user settings under XDG_CONFIG_DIRS and XDG_CONFIG_HOME), so a script can point a
// configuration of its own at a server and a phone.
//
//   tarrowby-configure [--site-url URL] [--ca-file FILE] [--com-port N] [--baud RATE]
//
// --site-url and --ca-file go into the machine settings (SITE_URL, CA_FILE); --com-port and
// --baud (a bit rate of the preferences' list) into the user's connection settings, whose
// other values are kept.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ProgramVersion.h"
#include "common/RevealText.h"
#include "prefs/AppSettings.h"
#include "prefs/MachineSettings.h"
#include "prefs/RegistryKey.h"

using namespace tarrowby;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: tarrowby-configure [--site-url URL] [--ca-file FILE] [--com-port N] "
               "[--baud RATE]\n");
  return 2;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "tarrowby-configure: cannot write %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerVersion(argc, argv, "tarrowby-configure")) return 0;
  std::string siteUrl, caFile;
  long comPort = -1;
  int baudCode = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (option == "--site-url") {
      siteUrl = value;
    } else if (option == "--ca-file") {
      caFile = value;
    } else if (option == "--com-port") {
      char* end = nullptr;
      comPort = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || comPort < 1 || comPort > 255) return usage();
    } else if (option == "--baud") {
      for (std::size_t code = 0; code < kBaudRates.size(); ++code)
        if (value == std::to_string(kBaudRates[code])) baudCode = static_cast<int>(code) + 1;
      if (baudCode == 0) return usage();
    } else {
      return usage();
    }
  }
  if (siteUrl.empty() && caFile.empty() && comPort < 0 && baudCode == 0) return usage();
  // Both texts are read back into 260-byte buffers; longer ones would not be.
  if (siteUrl.size() >= kMachineTextSize || caFile.size() >= kMachineTextSize) {
    std::fprintf(stderr, "tarrowby-configure: a value is longer than %zu characters\n",
                 kMachineTextSize - 1);
    return 1;
  }

  if (!siteUrl.empty() || !caFile.empty()) {
    RegistryKey machine;
    if (RegistryKey::CreateKey(RegistryRoot::LocalMachine, kMachineKeyPath) != 1 ||
        machine.Open(RegistryRoot::LocalMachine, kMachineKeyPath, RegistryAccess::Full) != 1)
      return fail("the machine settings");
    if (!siteUrl.empty() && machine.WriteString(kSiteUrlValue, siteUrl) != 1)
      return fail(kSiteUrlValue);
    if (!caFile.empty() && machine.WriteString(kCaFileValue, caFile) != 1)
      return fail(kCaFileValue);
  }
  if (comPort > 0 || baudCode > 0) {
    RegistryKey user;
    if (user.Open(RegistryRoot::CurrentUser, RevealText(Protected::SettingsKeyPath),
                  RegistryAccess::Full) != 1 ||
        (comPort > 0 &&
         user.WriteDword(RevealText(Protected::ValueComPort), std::uint32_t(comPort)) != 1) ||
        (baudCode > 0 &&
         user.WriteDword(RevealText(Protected::ValueBaudRate), std::uint32_t(baudCode)) != 1))
      return fail("the user settings");
  }
  return 0;
}
