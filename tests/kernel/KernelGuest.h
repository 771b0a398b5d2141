#pragma once
// A real Linux kernel for tests: Debian's own kernel package booted in QEMU with an initramfs
// of busybox, the USB serial drivers and the project's programs (see fetch-kernel and
// make-initramfs beside this file). The test runs shell commands in the guest over a virtio
// console, plugs and pulls USB serial adapters through QEMU's monitor, and reads what the guest
// wrote on its one serial port, ttyS0, which is the kernel's console (ttyS1..ttyS3 are the
// kernel's placeholders). QEMU is stopped by its PID when the object goes.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tarrowby::test {

// A USB serial adapter of the FTDI kind (QEMU's usb-serial), on a port of the guest's USB
// controller. The guest's ftdi_sio driver makes it a ttyUSB device.
struct FtdiAdapter {
  std::string id;      // QEMU's name for it, used to pull it out
  int usbPort = 1;     // port of the controller, 1..8: the guest sees it at USB path 1-<usbPort>
  std::string serial;  // the USB serial number it reports
  std::string line;    // the host serial device at its other end (a virtual phone's
                       // pseudo-terminal); "" for an adapter with nothing behind it
};

struct GuestResult {
  int status = -1;     // the command's exit status in the guest
  std::string output;  // its standard output and error
};

class KernelGuest {
 public:
  // "" when a guest can be booted here; else one line saying why not (QEMU or busybox not
  // installed), for the tests to skip with.
  static std::string unavailableReason();

  // Boots a guest with these adapters plugged in from the start. Throws std::runtime_error
  // with QEMU's and the guest's output when it does not come up.
  explicit KernelGuest(const std::vector<FtdiAdapter>& adapters = {});
  ~KernelGuest();
  KernelGuest(const KernelGuest&) = delete;
  KernelGuest& operator=(const KernelGuest&) = delete;

  // Runs a shell command line in the guest (as root, standard input /dev/null).
  GuestResult run(const std::string& command, int timeoutMs = 30000);
  // Writes a file in the guest.
  void put(const std::string& path, const std::string& bytes);
  // Runs the command until it exits 0; false after timeoutMs.
  bool waitUntil(const std::string& command, int timeoutMs = 10000);

  // Plugs an adapter in while the guest runs.
  void plug(const FtdiAdapter& adapter);
  // Pulls an adapter out; returns once QEMU has removed it.
  void unplug(const std::string& id);

  // Everything the guest has written on its console port (ttyS0) since it started.
  std::string console() const;

 private:
  void stop();
  std::string monitor(const std::string& command);
  void waitForEvent(const std::string& event, const std::string& detail, int timeoutMs);
  std::string diagnostics() const;

  std::string dir_;
  pid_t pid_ = -1;
  // The guest's ttyS1 (commands in, their output out) and QEMU's monitor, each a pair of
  // named pipes.
  int controlIn_ = -1, controlOut_ = -1;
  int qmpIn_ = -1, qmpOut_ = -1;
  std::string controlBuffer_, qmpBuffer_;
  std::vector<std::string> events_;
  unsigned sequence_ = 0;
};

}  // namespace tarrowby::test
