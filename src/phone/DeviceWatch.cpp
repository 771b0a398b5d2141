/*
 * Notices that the device behind a watched serial port has gone. start records the port's
 * description when watching begins; gone compares the current description with it and also reports
 * a drop the library flags. Until start has been called, gone answers false.
 */
#include "DeviceWatch.h"

#include <cstdlib>

namespace tarrowby {
namespace {

// Four looks a second keep a pulled cable noticed well within two seconds at no cost worth
// measuring.
constexpr int kDefaultIntervalMs = 250;

}  // namespace

int DeviceWatch::checkIntervalMs() {
  const char* value = std::getenv("TARROWBY_DEVICE_WATCH_MS");
  // atoi gives 0 for text that is not a number, which fails the range check below.
  const int ms = value ? std::atoi(value) : 0;
  // A value outside 10 to 10000 falls back: "5" or "20000" give 250.
  return ms >= 10 && ms <= 10000 ? ms : kDefaultIntervalMs;
}

void DeviceWatch::start(int port) {
  active_ = true;
  port_ = port;
  VeskPortDescription d{};
  // Without the library call or a successful description, presentAtStart_ is false, and gone then
  // reports true on any later readable description.
  presentAtStart_ = libs_ && libs_->VeskDescribeSerialPort &&
                    libs_->VeskDescribeSerialPort(std::uint32_t(port), &d) == 0 && d.present;
  device_ = d.device;
  deviceNumber_ = d.deviceNumber;
  inode_ = d.inode;
}

bool DeviceWatch::gone() const {
  // When the library pieces are missing, the port is never reported gone.
  if (!active_ || !libs_ || !libs_->VeskDescribeSerialPort) return false;
  if (libs_->VeskChannelDropped && libs_->VeskChannelDropped()) return true;
  VeskPortDescription d{};
  // A failed description is not taken as removal.
  if (libs_->VeskDescribeSerialPort(std::uint32_t(port_), &d) != 0) return false;
  // A change of device, device number or inode counts as a different device behind the same port.
  return !presentAtStart_ || !d.present || device_ != d.device || deviceNumber_ != d.deviceNumber ||
         inode_ != d.inode;
}

}  // namespace tarrowby
