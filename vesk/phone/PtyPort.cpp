/*
 * Creates a pseudo-terminal pair, keeps both of its ends open, and publishes the slave device's
 * path as a COMn symlink in a ports folder, with an optional COMn.usb marker file beside it. open
 * must run before publish, because publish links to the device path that open records. The
 * destructor unpublishes before it closes, and unpublish removes the link and marker only while
 * the link still points at this device.
 */
#include "PtyPort.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vesk::phone {

namespace {

// Makes each prefix that ends before a '/', then the whole path. For "a/b" it makes "a" and then
// "a/b". A leading '/' is skipped so the empty prefix is never made, and a folder that already
// exists is not an error.
bool makeFolders(const std::string& path) {
  std::string partial;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      partial = path.substr(0, i);
      if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

}  // namespace

PtyPort::~PtyPort() {
  unpublish();
  close();
}

bool PtyPort::open(std::string& error) {
  // Closing first means a second open drops the earlier pair instead of leaking its descriptors.
  close();
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    close();
    return false;
  }
  const char* name = ptsname(master_);
  device_ = name ? name : "";
  slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    error = "cannot open " + device_ + ": " + std::strerror(errno);
    close();
    return false;
  }
  // Raw mode turns off echo and byte translation on the line, which would otherwise alter the
  // protocol's binary bytes.
  termios t;
  if (tcgetattr(slave_, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
  }
  // Only the master becomes non-blocking, so its reads return at once when nothing is waiting.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool PtyPort::publish(const std::string& folder, int port, bool usb, std::string& error) {
  if (!makeFolders(folder)) {
    error = "cannot create the ports folder " + folder;
    return false;
  }
  link_ = folder + "/COM" + std::to_string(port);
  const std::string mark = link_ + ".usb";
  if (usb) {
    const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  } else {
    unlink(mark.c_str());
  }
  // Replace any old link in one step, so a reader never sees the port missing.
  const std::string tmp = link_ + ".new" + std::to_string(getpid());
  // A temporary left by an earlier failed publish with the same process id would make symlink fail
  // with EEXIST.
  unlink(tmp.c_str());
  if (symlink(device_.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), link_.c_str()) != 0) {
    error = "cannot publish " + link_ + ": " + std::strerror(errno);
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

void PtyPort::unpublish() {
  if (link_.empty()) return;
  char target[4096];
  // The target is compared by its length and is never terminated. A link that now points
  // elsewhere, for example after another process republished the port, is left in place.
  const ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
  if (n > 0 && std::string(target, std::size_t(n)) == device_) {
    unlink(link_.c_str());
    unlink((link_ + ".usb").c_str());
  }
  link_.clear();
}

void PtyPort::close() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  slave_ = master_ = -1;
}

}  // namespace vesk::phone
