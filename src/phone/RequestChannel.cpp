/*
 * Runs the phone requests of the request channel through the vesk library table. Opening sends the
 * link settings, starts the connection, reads and parses the device-information text, and then
 * checks the phone's software version. The directory read takes the library's directory buffer and
 * then the space counters. Device information is always read into a fixed, zero-filled buffer.
 */
#include "RequestChannel.h"

#include "vesk/vusb.h"

namespace tarrowby {
namespace {

int readDeviceInfo(const VeskLibraryTable& libs, std::string& text) {
  char buffer[kDeviceInfoCapacity] = {};
  const int code = libs.VUSBGetDeviceInfo(buffer, sizeof buffer);
  // Forces a terminator even when the library fills all 512 bytes, so the string copy below stops
  // inside the buffer.
  buffer[sizeof buffer - 1] = '\0';
  text = buffer;
  return code;
}

}  // namespace

int RunChannelOpen(const VeskLibraryTable& libs, const LinkSettings& settings,
                   const std::string& minimumSoftware, PhoneIdentity& identity,
                   const ChannelReport& report) {
  const std::string settingsText = ChannelSettingsText(settings);
  libs.VUSBSetInfo(settingsText.c_str());

  int code = libs.VUSBStartConn();
  if (code != 0) {
    report(code);
    if (code == VUSB_ERR_INCOMPATIBLE) return -2;  // started far enough to need closing
    libs.VUSBClose();
    return -1;
  }

  std::string info;
  code = readDeviceInfo(libs, info);
  if (code != 0) {
    report(code);
    return -2;
  }
  ParseDeviceInfoText(info, identity);
  // Software that is too old is reported with the same code as an incompatible start.
  if (!PhoneSoftwareIsRecentEnough(slotText(identity.amp_version), minimumSoftware)) {
    report(VUSB_ERR_INCOMPATIBLE);
    return -2;
  }
  return 1;
}

int RunDirectoryRead(const VeskLibraryTable& libs, DirectoryBuffer& directory,
                     const SpaceCounters& counters) {
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  if (libs.VUSBGetDevices(&data, &length) != 0) return 0;
  // A null buffer is treated as empty, so the directory never pairs a length with no data.
  if (data == nullptr) length = 0;
  directory = {data, length};
  std::string info;
  if (readDeviceInfo(libs, info) != 0) return 0;
  ParseDeviceInfoSpace(info, counters);
  return 1;
}

int RunChannelEnd(const VeskLibraryTable& libs) {
  libs.VUSBEndConn();
  return 0;
}

}  // namespace tarrowby
