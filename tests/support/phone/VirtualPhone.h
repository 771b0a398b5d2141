#pragma once
// A real tarrowby-phone for tests: started in its own temporary folder (ports folder,
// storage, profile and fault script), published as COM<port> in that ports folder, and
// stopped and cleaned up by the destructor. Point libvesk at it with
//   setenv("TARROWBY_PORTS", phone.portsDir().c_str(), 1);
#include <sys/types.h>
#include <string>

#include "tests/support/common/TempFolder.h"

namespace tarrowby::test {

struct PhoneOptions {
  int port = 1;
  bool usb = false;
  std::string profileText;      // empty: the default phone (see vesk/virtualphone/profile.example)
  std::string faultsText;       // see vesk/virtualphone/faults.example
  long long fileSizeLimit = 0;  // bytes a file of the phone may reach (RLIMIT_FSIZE); 0: none
  std::string portsDir;         // empty: a ports folder of the phone's own; several phones share
                                // one by naming the same folder (each on its own port)
};

class VirtualPhone {
 public:
  explicit VirtualPhone(PhoneOptions options = {});
  ~VirtualPhone();
  VirtualPhone(const VirtualPhone&) = delete;
  VirtualPhone& operator=(const VirtualPhone&) = delete;

  // Starts the phone; returns once COM<port> is published. Throws std::runtime_error when
  // the phone does not come up (the message holds its output).
  void start();
  // Stops the phone (SIGTERM, then SIGKILL after a few seconds). The storage stays.
  void stop();
  // Stops and starts again over the same storage.
  void restart();
  bool running() const { return pid_ > 0; }

  // Rewrites the fault script; the phone reads it before its next request.
  void setFaults(const std::string& text);
  // Marks an installed application as uninstalled (state 'N'), as the phone's own menu
  // would; takes effect at the phone's next request.
  void uninstall(const std::string& listedName);

  std::string portsDir() const;
  std::string storageDir() const;
  std::string faultsPath() const;
  // The device the port is linked to right now ("" when not published).
  std::string devicePath() const;
  // Everything the phone has printed so far (its log of requests served).
  std::string log() const;
  // Waits until the log holds `text` at least `times` times; false after timeoutMs.
  bool waitForLog(const std::string& text, int times = 1, int timeoutMs = 5000) const;
  int port() const { return options_.port; }
  pid_t pid() const { return pid_; }

  // The tarrowby-phone program: $TARROWBY_BIN_DIR/tarrowby-phone, else beside the test's
  // own folder.
  static std::string programPath();

 private:
  PhoneOptions options_;
  TempFolder folder_{"tarrowby-phone"};
  std::string dir_ = folder_.path();
  pid_t pid_ = -1;
};

}  // namespace tarrowby::test
