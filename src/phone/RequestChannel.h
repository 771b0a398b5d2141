#pragma once
// The bodies of the three request-channel workers. Each runs on its own worker thread, one at a
// time, while the user-interface thread waits.
#include <cstdint>
#include <functional>
#include <string>

#include "phone/DeviceInfo.h"
#include "phone/LinkSettings.h"
#include "phone/PhoneIdentity.h"
#include "vesk/vesk_table.h"

namespace tarrowby {

// Shows the message for a channel result code.
using ChannelReport = std::function<void(int code)>;

// Channel open: settings text, start, device information and the minimum software check.
// Result: 1 usable; -1 start failed and the channel is closed; -2 the channel started but is
// unusable (the caller closes it). Every failure is reported once.
int RunChannelOpen(const VeskLibraryTable& libs, const LinkSettings& settings,
                   const std::string& minimumSoftware, PhoneIdentity& identity,
                   const ChannelReport& report);

// Where the phone's directory is, as the library left it (the buffer stays the library's).
struct DirectoryBuffer {
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
};

// Directory read: the directory buffer and then the four space counters. Result: 1 read;
// 0 failed (nothing reported).
int RunDirectoryRead(const VeskLibraryTable& libs, DirectoryBuffer& directory,
                     const SpaceCounters& counters);

// Channel end: ends the conversation with the phone; its result is not used.
int RunChannelEnd(const VeskLibraryTable& libs);

// The size of the buffer handed to VUSBGetDeviceInfo.
inline constexpr std::uint32_t kDeviceInfoCapacity = 512;

}  // namespace tarrowby
