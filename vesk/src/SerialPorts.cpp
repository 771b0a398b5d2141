// The serial-port library: ports 1..100 as the ports folder, the machine's serial devices (or
// /dev/ttyS*) show them, each usable when it opens and no process holds its lock.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "ComPortMap.h"
#include "vesk/vesk_ports.h"
#include "vesk/vplcomm.h"
#include "vesk/vusb.h"

namespace {

std::mutex g_mutex;
std::set<std::uint16_t> g_apps;
std::uint16_t g_lastApp = 0;

}  // namespace

extern "C" {

int32_t VeskRegisterApp(VeskAppRegistration* registration) {
  std::lock_guard lock(g_mutex);
  if (!registration) return VUSB_ERR_APPLICATION;
  do {
    if (++g_lastApp == 0) g_lastApp = 1;
  } while (g_apps.count(g_lastApp));
  g_apps.insert(g_lastApp);
  registration->appId = g_lastApp;
  return VUSB_OK;
}

int32_t VeskEnumerateSerialPorts(uint16_t appId, uint32_t* count, uint32_t* ids) {
  std::lock_guard lock(g_mutex);
  if (count) *count = 0;
  if (!g_apps.count(appId)) return VUSB_ERR_NOT_INITIALIZED;
  if (!count || !ids) return VUSB_ERR_APPLICATION;
  for (int port : vesk::listComPorts()) ids[(*count)++] = std::uint32_t(port - 1);
  return VUSB_OK;
}

int32_t VeskGetSerialPortProperties(uint16_t appId, uint32_t portId, uint32_t* inUse) {
  std::lock_guard lock(g_mutex);
  if (inUse) *inUse = 1;
  if (!g_apps.count(appId)) return VUSB_ERR_NOT_INITIALIZED;
  if (!inUse) return VUSB_ERR_APPLICATION;
  if (portId >= VESK_MAX_PORTS) return VUSB_ERR_INVALID_PORT;
  const std::string device = vesk::resolveComPort(int(portId) + 1).device;
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // A device this user may not open is still the user's phone: it is listed, and connecting
  // explains what to do.
  if (fd < 0)
    return errno == EACCES || errno == EPERM ? VESK_ERR_PORT_PERMISSION : VUSB_ERR_INVALID_PORT;
  // A held lock means another process (or another connection of ours) is using it.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
    *inUse = 0;
  }
  ::close(fd);
  return VUSB_OK;
}

int32_t VeskDeRegisterApp(uint16_t appId) {
  std::lock_guard lock(g_mutex);
  return g_apps.erase(appId) ? VUSB_OK : VUSB_ERR_NOT_INITIALIZED;
}

}  // extern "C"
