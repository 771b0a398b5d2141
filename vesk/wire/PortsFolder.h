#pragma once
// Where COM port n lives. The ports folder holds a link COMn to the serial device; a file
// COMn.usb beside the link marks the port as USB-attached. Without a link, COMn is
// /dev/ttyS<n-1>. The folder is $TARROWBY_PORTS, else $XDG_RUNTIME_DIR/tarrowby/ports, else
// /tmp/tarrowby-<uid>/ports.
#include <string>

namespace vesk::wire {

std::string portsFolder();
std::string portLinkPath(const std::string& folder, int port);
// A virtual phone that publishes COMn holds a lock on COMn.lock beside the link while it
// lives. A link whose lock file is there but not held was left by a phone that died: it is
// stale and counts as no link (its device may since belong to another phone or terminal).
std::string portLockPath(const std::string& folder, int port);
// The process that holds COMn's lock; 0 when none does.
int portHolder(const std::string& folder, int port);
// True when the link COMn is there and not stale.
bool hasLiveLink(const std::string& folder, int port);
// The device path of COM port n (the link's target, or the ttyS fallback).
std::string portDevice(int port);
// True when the port's link or device exists.
bool portExists(int port);
// USB-attached: marked in the ports folder, or a USB serial device (ttyUSB*, ttyACM*).
bool portIsUsb(int port);
// True when at least one published port is marked USB-attached.
bool anyUsbPortPublished();

}  // namespace vesk::wire
