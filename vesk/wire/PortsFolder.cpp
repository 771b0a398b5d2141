/*
 * Maps COM port numbers to device paths through the ports folder and tells live links from stale
 * ones. portLinkPath and portLockPath name the files in the folder, portHolder asks which process
 * holds a lock file without taking it, and hasLiveLink builds on that. portDevice, portExists and
 * portIsUsb consult hasLiveLink first, so a stale link is ignored and portDevice falls back to a
 * ttyS path.
 */
#include "PortsFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace vesk::wire {

std::string portsFolder() {
  if (const char* p = std::getenv("TARROWBY_PORTS"); p && *p) return p;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r)
    return std::string(r) + "/tarrowby/ports";
  return "/tmp/tarrowby-" + std::to_string(getuid()) + "/ports";
}

std::string portLinkPath(const std::string& folder, int port) {
  return folder + "/COM" + std::to_string(port);
}

std::string portLockPath(const std::string& folder, int port) {
  return portLinkPath(folder, port) + ".lock";
}

int portHolder(const std::string& folder, int port) {
  // O_NOFOLLOW refuses a lock path that is itself a symlink; a missing or unopenable lock file
  // means no holder.
  const int fd = open(portLockPath(folder, port).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  // Asks without taking the lock, so a phone starting at this moment is not turned away.
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  // F_GETLK reports another process's lock that would conflict with a read lock, that is a write
  // lock, and sets l_type to F_UNLCK when none would.
  const bool asked = fcntl(fd, F_GETLK, &lock) == 0;
  close(fd);
  return asked && lock.l_type != F_UNLCK ? int(lock.l_pid) : 0;
}

bool hasLiveLink(const std::string& folder, int port) {
  struct stat st;
  // lstat, so a link whose target is gone still counts as there.
  if (lstat(portLinkPath(folder, port).c_str(), &st) != 0) return false;
  if (access(portLockPath(folder, port).c_str(), F_OK) != 0) return true;  // not a phone's link
  return portHolder(folder, port) != 0;
}

std::string portDevice(int port) {
  const std::string folder = portsFolder();
  const std::string link = portLinkPath(folder, port);
  struct stat st;
  if (hasLiveLink(folder, port) && lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) return link;  // a device node or file placed there directly
    char target[4096];
    // readlink does not terminate the string, so only the n bytes returned are used; a relative
    // target is taken against the folder, as the link itself resolves.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return link;
    std::string t(target, std::size_t(n));
    return t[0] == '/' ? t : folder + "/" + t;
  }
  // No live link: COM1 maps to /dev/ttyS0.
  return "/dev/ttyS" + std::to_string(port - 1);
}

bool portExists(int port) {
  // A live link counts even when its target is missing; otherwise stat follows the device path.
  if (hasLiveLink(portsFolder(), port)) return true;
  struct stat st;
  return stat(portDevice(port).c_str(), &st) == 0;
}

bool portIsUsb(int port) {
  const std::string folder = portsFolder();
  const std::string link = portLinkPath(folder, port);
  // The marker counts only beside a live link; otherwise the device name decides, so a live link
  // to /dev/ttyUSB0 without a marker is still USB.
  if (hasLiveLink(folder, port) && access((link + ".usb").c_str(), F_OK) == 0) return true;
  const std::string device = portDevice(port);
  return device.rfind("/dev/ttyUSB", 0) == 0 || device.rfind("/dev/ttyACM", 0) == 0;
}

bool anyUsbPortPublished() {
  const std::string folder = portsFolder();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    // Over 7 characters puts at least one between "COM" and ".usb", so "COM3.usb" gives port 3.
    // stat follows the link, so its target must exist, and a name atoi reads as 0 skips the
    // liveness check.
    if (name.size() > 7 && name.rfind("COM", 0) == 0 &&
        name.compare(name.size() - 4, 4, ".usb") == 0) {
      struct stat st;
      const int port = std::atoi(name.c_str() + 3);
      if (stat((folder + "/" + name.substr(0, name.size() - 4)).c_str(), &st) == 0 &&
          (port <= 0 || hasLiveLink(folder, port)))
        found = true;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace vesk::wire
