#pragma once
// What the phone link reads of the application's settings at every connect.

namespace tarrowby {

struct LinkSettings {
  int comPort = 1;   // COM port number
  int baudCode = 5;  // 1..8 for 1200..115200 bit/s
  int usb = 0;       // 1: connect over USB
};

}  // namespace tarrowby
