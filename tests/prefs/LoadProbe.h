#pragma once
// Loads the settings in a newly started process (prefs_load_probe), as the program would after
// a restart, and returns its one line: "comPort=3 baudCode=5 phoneType=0 usb=0 loginPolicy=0".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "prefs/AppSettings.h"

namespace tarrowby::test {

inline std::string loadInFreshProcess(const std::string& usablePorts) {
  const char* bin = std::getenv("TARROWBY_BIN_DIR");
  std::string cmd = std::string(bin ? bin : ".") + "/prefs_load_probe " + usablePorts;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "could not start the probe";
  char line[256] = {};
  std::string out = std::fgets(line, sizeof line, p) ? line : "";
  if (pclose(p) != 0) return "the probe failed";
  return out;
}

inline std::string describe(const AppSettings& s) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "comPort=%d baudCode=%d phoneType=%d usb=%d loginPolicy=%d\n",
                s.comPort, s.baudCode, s.phoneType, s.usb, s.loginPolicy);
  return buf;
}

}  // namespace tarrowby::test
