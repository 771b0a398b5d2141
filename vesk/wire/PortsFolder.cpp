#include "PortsFolder.h"

#include <dirent.h>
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

std::string portDevice(int port) {
  const std::string folder = portsFolder();
  const std::string link = portLinkPath(folder, port);
  struct stat st;
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) return link;  // a device node or file placed there directly
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return link;
    std::string t(target, std::size_t(n));
    return t[0] == '/' ? t : folder + "/" + t;
  }
  return "/dev/ttyS" + std::to_string(port - 1);
}

bool portExists(int port) {
  struct stat st;
  if (lstat(portLinkPath(portsFolder(), port).c_str(), &st) == 0) return true;
  return stat(portDevice(port).c_str(), &st) == 0;
}

bool portIsUsb(int port) {
  const std::string link = portLinkPath(portsFolder(), port);
  struct stat st;
  if (lstat(link.c_str(), &st) == 0 && access((link + ".usb").c_str(), F_OK) == 0) return true;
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
    if (name.size() > 7 && name.rfind("COM", 0) == 0 && name.compare(name.size() - 4, 4, ".usb") == 0) {
      struct stat st;
      if (stat((folder + "/" + name.substr(0, name.size() - 4)).c_str(), &st) == 0) found = true;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace vesk::wire
