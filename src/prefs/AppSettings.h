#pragma once
// How the program reaches the phone and when it asks the user to log in. Held by the
// application object; loaded at start-up, edited and saved by the preferences view, read by the
// phone link at every connect.
#include <array>
#include <cstdint>

namespace tarrowby {

enum LoginPolicy : std::int32_t {
  kLoginWhenRequired = 0,
  kLoginWhenApplicationStarts = 1,
};

struct AppSettings {
  std::int32_t loginPolicy = kLoginWhenRequired;
  std::int32_t phoneType = 0;  // index into the phone-type list ("Vesk" only)
  std::uint8_t baudCode = 5;   // 1..8, see kBaudRates
  std::uint8_t comPort = 1;    // a COM port number from the usable-port list
  std::int32_t usb = 0;        // 1: connect over USB instead of the serial port

  bool operator==(const AppSettings&) const = default;
};

// Bits per second for baud codes 1..8.
inline constexpr std::array<int, 8> kBaudRates = {1200,  2400,  4800,  9600,
                                                  19200, 38400, 57600, 115200};

}  // namespace tarrowby
