// Loads the settings the way start-up does and prints them: the settings tests run it as a
// freshly started process. Arguments: the usable COM port numbers.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "prefs/SettingsStore.h"

int main(int argc, char** argv) {
  std::vector<std::uint8_t> ports;
  for (int i = 1; i < argc; ++i) ports.push_back(static_cast<std::uint8_t>(std::atoi(argv[i])));
  tarrowby::AppSettings s = tarrowby::LoadSettings(ports);
  std::printf("comPort=%d baudCode=%d phoneType=%d usb=%d loginPolicy=%d\n", s.comPort, s.baudCode,
              s.phoneType, s.usb, s.loginPolicy);
  return 0;
}
