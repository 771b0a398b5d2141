#pragma once
// The phone's end of the line: a pseudo-terminal whose other side is published in the ports
// folder as COMn, so libvesk finds it as a serial port.
#include <string>

namespace vesk::phone {

class PtyPort {
 public:
  ~PtyPort();
  // A new pseudo-terminal in raw mode. The phone keeps the other side open too, so the
  // line survives the library closing and reopening the port between its stages.
  bool open(std::string& error);
  // Links COMn in the folder to the device (and marks it USB-attached when asked).
  bool publish(const std::string& folder, int port, bool usb, std::string& error);
  // Removes the link and mark, if they still name this device.
  void unpublish();
  void close();

  int master() const { return master_; }
  const std::string& device() const { return device_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
  std::string link_;
};

}  // namespace vesk::phone
