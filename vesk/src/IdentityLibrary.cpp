// The identity library over the line protocol: a short connection per phone, a handle per
// connection, and one request per read.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "ComPortMap.h"
#include "SerialLine.h"
#include "Timeouts.h"
#include "vesk/vesk_ports.h"
#include "vesk/vsl_vfl.h"
#include "vesk/vusb.h"

using vesk::LineStatus;
using vesk::OpenStatus;
using vesk::SerialLine;
namespace wire = vesk::wire;

namespace {

// One identity connection: its line, used by one exchange at a time. The table's lock is held
// only to find or change entries, so phones on other ports are read at the same time.
struct Connection {
  std::mutex mutex;
  SerialLine line;
};

std::mutex g_mutex;  // guards the table of connections and the handle counter
std::map<std::uint16_t, std::shared_ptr<Connection>> g_connections;
std::uint16_t g_lastHandle = 0;

std::shared_ptr<Connection> findConnection(std::uint16_t handle) {
  std::lock_guard lock(g_mutex);
  const auto it = g_connections.find(handle);
  return it == g_connections.end() ? nullptr : it->second;
}

// ConnectParams: 2 at offset 0, the port (16 bits) at 4, 8 at offset 8, the baud code at 20.
struct ConnectParams {
  std::int32_t tag0 = 0;
  std::uint16_t port = 0;
  std::int32_t tag8 = 0;
  std::int32_t baudCode = 0;
};

ConnectParams readParams(const std::uint8_t* p) {
  ConnectParams c;
  std::memcpy(&c.tag0, p + 0, 4);
  std::memcpy(&c.port, p + 4, 2);
  std::memcpy(&c.tag8, p + 8, 4);
  std::memcpy(&c.baudCode, p + 20, 4);
  return c;
}

std::uint16_t freeHandle() {
  for (int tries = 0; tries < 65535; ++tries) {
    if (++g_lastHandle == 0) g_lastHandle = 1;
    if (!g_connections.count(g_lastHandle)) return g_lastHandle;
  }
  return 0;
}

std::int32_t connect(std::uint16_t* handle, const std::uint8_t* params, bool usb) {
  if (!handle || !params) return VFL_ERR_BAD_PARAMS;
  *handle = 0;
  const ConnectParams c = readParams(params);
  if (c.tag0 != 2 || c.tag8 != 8) return VFL_ERR_BAD_PARAMS;
  if (c.port < 1 || c.port > 100) return VUSB_ERR_INVALID_PORT;
  if (vesk::baudRateOfCode(c.baudCode) == 0) return VUSB_ERR_INVALID_BAUD;
  if (usb && !vesk::resolveComPort(c.port).usb) return VFL_ERR_PORT_FAILED;

  auto connection = std::make_shared<Connection>();
  SerialLine* line = &connection->line;
  switch (line->open(c.port, c.baudCode)) {
    case OpenStatus::Ok:
      break;
    case OpenStatus::InUse:
      return VUSB_ERR_PORT_IN_USE;
    case OpenStatus::BadBaud:
      return VUSB_ERR_INVALID_BAUD;
    case OpenStatus::CannotOpen:
      return VUSB_ERR_INVALID_PORT;
    case OpenStatus::NoPermission:
      return VESK_ERR_PORT_PERMISSION;
  }
  const std::uint8_t mode = usb ? 1 : 0;
  wire::Reply reply;
  if (line->exchange(wire::Kind::Hello, &mode, 1, vesk::connectTimeoutMs(), reply) !=
      LineStatus::Ok)
    return VFL_ERR_NO_PHONE;
  if (reply.code != 0) return reply.code;
  std::lock_guard lock(g_mutex);
  const std::uint16_t h = freeHandle();
  if (h == 0) return VFL_ERR_PORT_FAILED;
  g_connections[h] = std::move(connection);
  *handle = h;
  return 0;
}

// One identity read: the reply's data, which must be exactly `size` bytes unless
// `anySize` (the number text).
std::int32_t read(std::uint16_t handle, wire::Kind kind, std::uint8_t* out, std::size_t size,
                  bool anySize = false) {
  const std::shared_ptr<Connection> connection = findConnection(handle);
  if (!connection) return VFL_ERR_BAD_HANDLE;
  if (!out) return VFL_ERR_BAD_PARAMS;
  std::lock_guard lock(connection->mutex);
  wire::Reply reply;
  switch (connection->line.exchange(kind, nullptr, 0, vesk::replyTimeoutMs(), reply)) {
    case LineStatus::Ok:
      break;
    case LineStatus::Timeout:
      return VFL_ERR_TIMEOUT;
    case LineStatus::HungUp:
    case LineStatus::Garbled:
      return VFL_ERR_LINE;
  }
  if (reply.code != 0) return reply.code;
  if (anySize) {
    // A text: cut so that its terminating zero fits, and zero the rest.
    const std::size_t n = reply.data.size() < size - 1 ? reply.data.size() : size - 1;
    std::memset(out, 0, size);
    std::memcpy(out, reply.data.data(), n);
    return 0;
  }
  if (reply.data.size() != size) return VFL_ERR_LINE;
  std::memcpy(out, reply.data.data(), size);
  return 0;
}

}  // namespace

extern "C" {

int32_t VFLInitialize(void*) { return 0; }

int32_t VFLConnect(uint16_t* handle, const uint8_t* params) {
  return connect(handle, params, false);
}

int32_t VFLUSBConnect(uint16_t* handle, const uint8_t* params) {
  return connect(handle, params, true);
}

int32_t VFLReadSIMID(uint16_t handle, uint8_t* simId) {
  return read(handle, wire::Kind::SimId, simId, VFL_SIM_ID_SIZE);
}

int32_t VFLGetOwnPhoneNumber(uint16_t handle, char* number) {
  return read(handle, wire::Kind::Number, reinterpret_cast<std::uint8_t*>(number),
              VFL_PHONE_NUMBER_SIZE, true);
}

int32_t VFLGetPhoneInfo(uint16_t handle, uint8_t* info) {
  return read(handle, wire::Kind::Info, info, VFL_PHONE_INFO_SIZE);
}

int32_t VFLGetTieringFlags(uint16_t handle, uint8_t* flags) {
  return read(handle, wire::Kind::Tiering, flags, VFL_TIERING_SIZE);
}

int32_t VFLDisconnect(uint16_t handle) {
  std::shared_ptr<Connection> connection;
  {
    std::lock_guard lock(g_mutex);
    const auto it = g_connections.find(handle);
    if (it == g_connections.end()) return VFL_ERR_BAD_HANDLE;
    connection = std::move(it->second);
    g_connections.erase(it);
  }
  // Say goodbye, but do not keep the caller long when the phone is gone.
  std::lock_guard lock(connection->mutex);
  wire::Reply reply;
  const int wait = vesk::replyTimeoutMs() < 500 ? vesk::replyTimeoutMs() : 500;
  connection->line.exchange(wire::Kind::Bye, nullptr, 0, wait, reply);
  return 0;
}

}  // extern "C"
