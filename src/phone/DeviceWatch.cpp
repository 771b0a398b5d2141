#include "DeviceWatch.h"

namespace tarrowby {

void DeviceWatch::start(int port) {
  active_ = true;
  port_ = port;
  VeskPortDescription d{};
  presentAtStart_ = libs_ && libs_->VeskDescribeSerialPort &&
                    libs_->VeskDescribeSerialPort(std::uint32_t(port), &d) == 0 && d.present;
  device_ = d.device;
  deviceNumber_ = d.deviceNumber;
  inode_ = d.inode;
}

bool DeviceWatch::gone() const {
  if (!active_ || !libs_ || !libs_->VeskDescribeSerialPort) return false;
  if (libs_->VeskChannelDropped && libs_->VeskChannelDropped()) return true;
  VeskPortDescription d{};
  if (libs_->VeskDescribeSerialPort(std::uint32_t(port_), &d) != 0) return false;
  return !presentAtStart_ || !d.present || device_ != d.device || deviceNumber_ != d.deviceNumber ||
         inode_ != d.inode;
}

}  // namespace tarrowby
