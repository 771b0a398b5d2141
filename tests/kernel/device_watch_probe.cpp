// kernel-device-watch: the loader's watch on a connected phone, without the window. Opens the
// request channel on COM port N as a connect does, prints "watching", then looks at the
// phone's device with the window's own DeviceWatch at the window's interval until the watch
// finds it gone; prints "gone" and closes the channel.
//   kernel-device-watch PORT
// Exit status: 0 the phone was found gone, 1 the channel did not open, 2 wrong usage,
// 3 still there after a minute.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "phone/DeviceWatch.h"
#include "vesk/vesk_table.h"

namespace {

constexpr auto kGiveUp = std::chrono::minutes(1);

}  // namespace

int main(int argc, char** argv) {
  const int port = argc > 1 ? std::atoi(argv[1]) : 0;
  if (argc != 2 || port < 1 || port > VESK_MAX_PORTS) {
    std::fputs("usage: kernel-device-watch PORT\n", stderr);
    return 2;
  }
  const VeskLibraryTable& libs = *vesk_library_table();
  libs.InitializeVeskLib();
  libs.VUSBInitDLL(nullptr);
  const std::string settings = "8 " + std::to_string(port) + " 0";
  libs.VUSBSetInfo(settings.c_str());
  if (const int32_t code = libs.VUSBStartConn(); code != 0) {
    std::printf("channel start failed: result %d\n", int(code));
    libs.VUSBClose();
    return 1;
  }
  const int intervalMs = tarrowby::DeviceWatch::checkIntervalMs();
  tarrowby::DeviceWatch watch(&libs);
  watch.start(port);
  std::printf("watching\n");
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  int status = 3;
  while (std::chrono::steady_clock::now() - start < kGiveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    if (watch.gone()) {
      std::printf("gone\n");
      status = 0;
      break;
    }
  }
  std::fflush(stdout);
  libs.VUSBEndConn();
  libs.VUSBClose();
  return status;
}
