// The request-channel library over the line protocol: the settings text, the start, the
// device information, the directory, installs, and the close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Answers.h"
#include "ChannelSlots.h"
#include "ComPortMap.h"
#include "SerialLine.h"
#include "Timeouts.h"
#include "Transfer.h"
#include "vesk/vesk_ports.h"
#include "vesk/vesk_transfer.h"
#include "vesk/vusb.h"

using vesk::LineStatus;
using vesk::OpenStatus;
namespace wire = vesk::wire;

namespace {

// State of one request channel: the parsed settings, the line, whether Start succeeded, the last
// directory, and the last response text. The pointers handed out by channelDevices and
// channelLastResponse point into directory and lastResponse, so they stay valid only until a later
// call on the same slot changes those fields.
struct Channel {
  std::mutex mutex;          // one call at a time on this channel; other channels run freely
  bool initialized = false;  // VUSBInitDLL was called
  bool haveSettings = false;
  std::string settings;
  int baudCode = 0, port = 0, usb = 0;
  vesk::SerialLine line;
  bool started = false;
  std::vector<std::uint8_t> directory;
  std::string lastResponse;
};

// One channel per slot, so a program may talk to several phones at once; the library's own
// functions use slot 0.
Channel& channel(unsigned slot) {
  // A function-local static array, built on first use. An out-of-range slot falls back to slot 0
  // instead of indexing past the array.
  static Channel channels[vesk::kChannelSlots];
  return channels[slot < vesk::kChannelSlots ? slot : 0];
}

// Runs one exchange on the open channel and maps what went wrong to a result code.
std::int32_t exchange(Channel& c, wire::Kind kind, const std::uint8_t* payload, std::size_t size,
                      wire::Reply& reply, int timeoutMs) {
  const LineStatus s = c.line.exchange(kind, payload, size, timeoutMs, reply);
  // A line failure such as a timeout gets its text from channelText and its code from channelCode.
  // Otherwise the phone's own code and text are passed on, including a nonzero code.
  if (s != LineStatus::Ok) {
    c.lastResponse = vesk::channelText(s, timeoutMs);
    return vesk::channelCode(s);
  }
  c.lastResponse = reply.text;
  return reply.code;
}

std::string baseName(const std::string& path) {
  // Both '/' and '\\' count as separators, so "apps\\game.jad" yields "game.jad".
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens one file of an application for sending. The open does not wait (a FIFO would block
// it until a writer came), and only a regular file is read: its size bounds every read.
std::int32_t openPart(const std::string& path, vesk::TransferPart& part, std::string& why) {
  part.name = baseName(path);
  part.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (part.fd < 0 || fstat(part.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = path + ": " + (part.fd < 0 ? std::strerror(errno) : "not a regular file");
    // If the open succeeded, the descriptor stays in part.fd, and the caller's closeParts closes
    // it whatever the result.
    return VUSB_ERR_READ_FILE;
  }
  // A larger file cannot be carried in part.size, and it is reported as a full phone.
  if (st.st_size > 0x7FFFFFFF) {
    why = path + ": too large for the phone";
    return VUSB_ERR_FULL;
  }
  part.size = std::uint32_t(st.st_size);
  return 0;
}

void closeParts(std::vector<vesk::TransferPart>& parts) {
  for (auto& p : parts)
    if (p.fd >= 0) ::close(p.fd);
}

std::int32_t sendApplication(Channel& c, const char* base, const VeskTransferWatch* watch,
                             std::string& text) {
  std::vector<vesk::TransferPart> parts(2);
  // The .jar is tried only if the .jad opened, so text holds the first failure's reason.
  std::int32_t code = openPart(std::string(base) + ".jad", parts[0], text);
  if (code == 0) code = openPart(std::string(base) + ".jar", parts[1], text);
  // Each name follows a single length byte on the wire, so 255 bytes is the longest a name can be.
  if (code == 0 && (parts[0].name.size() > 255 || parts[1].name.size() > 255)) {
    text = parts[1].name + ": name too long";
    code = VUSB_ERR_NAME_TOO_LONG;
  }
  if (code == 0) {
    const auto r =
        vesk::sendTransfer(c.line, VUSB_REQUEST_J2ME, parts, vesk::replyTimeoutMs(), watch);
    code = r.code;
    text = r.text;
  }
  // Runs on every path, including after a failed open, so no descriptor is left open.
  closeParts(parts);
  return code;
}

std::int32_t sendContent(Channel& c, const std::uint8_t* data, std::uint32_t length,
                         std::int32_t type, const VeskTransferWatch* watch, std::string& text) {
  // The record: one length byte N, N name bytes, then the file's bytes.
  if (length < 1 || std::uint32_t(data[0]) + 1 > length) {
    // Reached when length is 0 or the name would run past the record. For example, data[0]=10
    // needs a length of at least 11.
    text = "malformed content record";
    return VUSB_ERR_APPLICATION;
  }
  vesk::TransferPart part;
  part.name.assign(reinterpret_cast<const char*>(data + 1), data[0]);
  // The part points into the caller's buffer without a copy, so that buffer must live until
  // sendTransfer returns. With data[0]=3 and length 100, the name is bytes 1..3 and the content is
  // 96 bytes starting at offset 4.
  part.memory = data + 1 + data[0];
  part.size = length - 1 - data[0];
  const auto r = vesk::sendTransfer(c.line, type, {part}, vesk::replyTimeoutMs(), watch);
  text = r.text;
  return r.code;
}

// Content straight from its file: the same transfer as a record in memory, read a piece at a
// time.
std::int32_t sendContentFile(Channel& c, const char* name, const char* path, std::int32_t type,
                             const VeskTransferWatch* watch, std::string& text) {
  std::vector<vesk::TransferPart> parts(1);
  std::int32_t code = openPart(path, parts[0], text);
  // The given name replaces the base name that openPart set. It is assigned even after a failed
  // open, because code already decides what happens next.
  parts[0].name = name;
  if (code == 0 && parts[0].name.size() > 255) {
    text = parts[0].name + ": name too long";
    code = VUSB_ERR_NAME_TOO_LONG;
  }
  if (code == 0) {
    const auto r = vesk::sendTransfer(c.line, type, parts, vesk::replyTimeoutMs(), watch);
    code = r.code;
    text = r.text;
  }
  closeParts(parts);
  return code;
}

}  // namespace

namespace vesk {

// The window argument is ignored. Only the initialized flag is set, and channelStart requires it.
int32_t channelInitDll(unsigned slot, void*) {
  Channel& c = channel(slot);
  std::lock_guard lock(c.mutex);
  c.initialized = true;
  return VUSB_OK;
}

int32_t channelSetInfo(unsigned slot, const char* settings) {
  Channel& c = channel(slot);
  std::lock_guard lock(c.mutex);
  // Cleared first, so a rejected settings text also discards earlier settings and the next
  // channelStart refuses to run.
  c.haveSettings = false;
  if (!settings) return VUSB_ERR_INTERNAL;
  int baud, port, usb;
  char extra;
  // The trailing %c catches extra text: "8 3 1" scans 3 items, while "8 3 1 x" scans 4 and is
  // refused. The values themselves are range-checked only in channelStart.
  if (std::sscanf(settings, "%d %d %d %c", &baud, &port, &usb, &extra) != 3)
    return VUSB_ERR_INTERNAL;
  c.settings = settings;
  c.baudCode = baud;
  c.port = port;
  c.usb = usb;
  c.haveSettings = true;
  return VUSB_OK;
}

int32_t channelStart(unsigned slot) {
  Channel& c = channel(slot);
  std::lock_guard lock(c.mutex);
  // Any earlier line is closed first, so every start reopens the port from scratch.
  c.line.close();
  c.started = false;
  if (!c.initialized || !c.haveSettings) {
    c.lastResponse = "the channel was not set up";
    return VUSB_ERR_NOT_INITIALIZED;
  }
  if (vesk::baudRateOfCode(c.baudCode) == 0) {
    c.lastResponse = "baud code " + std::to_string(c.baudCode) + " is not 1..8";
    return VUSB_ERR_INVALID_BAUD;
  }
  if (c.port < 1 || c.port > 100) {
    c.lastResponse = "COM" + std::to_string(c.port) + " is not a port";
    return VUSB_ERR_INVALID_PORT;
  }
  if (c.usb && !vesk::resolveComPort(c.port).usb) {
    c.lastResponse = "COM" + std::to_string(c.port) + " is not USB-attached";
    return VUSB_ERR_NOT_USB_PORT;
  }
  switch (c.line.open(c.port, c.baudCode)) {
    case OpenStatus::Ok:
      break;
    case OpenStatus::InUse:
      c.lastResponse = "COM" + std::to_string(c.port) + " is held by another process";
      return VUSB_ERR_PORT_IN_USE;
    // This case sets no new text, so lastResponse keeps whatever the previous call left.
    case OpenStatus::BadBaud:
      return VUSB_ERR_INVALID_BAUD;
    case OpenStatus::CannotOpen:
      c.lastResponse =
          "COM" + std::to_string(c.port) + " (" + c.line.device() + ") cannot be opened";
      return VUSB_ERR_INVALID_PORT;
    case OpenStatus::NoPermission:
      c.lastResponse = "COM" + std::to_string(c.port) + " (" + c.line.device() +
                       ") may not be opened by this user";
      return VESK_ERR_PORT_PERMISSION;
  }
  wire::Reply reply;
  // The settings text is sent unchanged as the Start payload.
  const std::int32_t code =
      exchange(c, wire::Kind::Start, reinterpret_cast<const std::uint8_t*>(c.settings.data()),
               c.settings.size(), reply, vesk::replyTimeoutMs());
  // Only success marks the channel started, and every later request checks that flag.
  if (code == 0) {
    c.started = true;
  } else if (code != VUSB_ERR_INCOMPATIBLE) {
    c.line.close();  // 44 leaves the line to the caller's VUSBClose
  }
  return code;
}

int32_t channelDeviceInfo(unsigned slot, char* text, uint32_t capacity) {
  Channel& c = channel(slot);
  std::lock_guard lock(c.mutex);
  // The text is emptied before the started check, so every later failure leaves the caller an
  // empty string.
  if (!text || capacity == 0) return VUSB_ERR_APPLICATION;
  text[0] = '\0';
  if (!c.started) return VUSB_ERR_NOT_CONNECTED;
  wire::Reply reply;
  const std::int32_t code =
      exchange(c, wire::Kind::DevInfo, nullptr, 0, reply, vesk::replyTimeoutMs());
  if (code != 0) return code;
  const std::string info(reply.data.begin(), reply.data.end());
  if (!vesk::isValidDeviceInfo(info)) {
    c.lastResponse = "device information not understood";
    return VUSB_ERR_NOT_UNDERSTOOD;
  }
  // The copy is cut to capacity-1 bytes plus the terminator: with capacity 8 and a 20-byte answer,
  // 7 bytes and '\0' are written. lastResponse keeps the full text.
  const std::size_t n = info.size() < capacity - 1 ? info.size() : capacity - 1;
  std::memcpy(text, info.data(), n);
  text[n] = '\0';
  c.lastResponse = info;
  return VUSB_OK;
}

int32_t channelDevices(unsigned slot, const uint8_t** buffer, uint32_t* length) {
  Channel& c = channel(slot);
  std::lock_guard lock(c.mutex);
  if (!buffer || !length) return VUSB_ERR_APPLICATION;
  // The old directory is dropped first, so every failure leaves *length at 0.
  c.directory.clear();
  *buffer = c.directory.data();
  *length = 0;
  if (!c.started) return VUSB_ERR_NOT_CONNECTED;
  wire::Reply reply;
  const std::int32_t code = exchange(c, wire::Kind::Dir, nullptr, 0, reply, vesk::replyTimeoutMs());
  if (code != 0) return code;
  // A directory that fails the record walk is refused whole, so a buffer that is handed out always
  // splits into whole records.
  if (!vesk::isValidDirectory(reply.data.data(), reply.data.size())) {
    c.lastResponse = "directory records do not add up";
    return VUSB_ERR_INVALID_RESPONSE;
  }
  // Moved into the channel so the returned pointer outlives this call. It changes at the next
  // channelDevices or channelClose on this slot.
  c.directory = std::move(reply.data);
  *buffer = c.directory.data();
  *length = std::uint32_t(c.directory.size());
  return VUSB_OK;
}

int32_t channelSend(unsigned slot, const void* data, uint32_t length, void* response,
                    uint32_t responseLength, int32_t type, const VeskTransferWatch* watch) {
  Channel& c = channel(slot);
  std::lock_guard lock(c.mutex);
  if (!c.started) return VUSB_ERR_NOT_CONNECTED;
  // For J2ME, data is the zero-terminated install base and length is ignored. For other types,
  // data is the content record of length bytes.
  if (!data) return VUSB_ERR_SELECT_FILE;
  std::string text;
  const std::int32_t code =
      type == VUSB_REQUEST_J2ME
          ? sendApplication(c, static_cast<const char*>(data), watch, text)
          : sendContent(c, static_cast<const std::uint8_t*>(data), length, type, watch, text);
  c.lastResponse = text;
  // The optional response buffer gets the text cut to responseLength-1 bytes plus '\0', the same
  // rule as channelDeviceInfo.
  if (response && responseLength > 0) {
    const std::size_t n = text.size() < responseLength - 1 ? text.size() : responseLength - 1;
    std::memcpy(response, text.data(), n);
    static_cast<char*>(response)[n] = '\0';
  }
  return code;
}

int32_t channelSendContentFile(unsigned slot, const char* name, const char* path, int32_t type,
                               const VeskTransferWatch* watch) {
  Channel& c = channel(slot);
  std::lock_guard lock(c.mutex);
  if (!c.started) return VUSB_ERR_NOT_CONNECTED;
  if (!name || !path) return VUSB_ERR_SELECT_FILE;
  // An application is two files: VUSBSendRequest's install base.
  if (type == VUSB_REQUEST_J2ME) {
    c.lastResponse = "an application is sent by its install base";
    return VUSB_ERR_APPLICATION;
  }
  // lastResponse is passed as the text out-parameter, so it is written directly, even when the
  // open fails.
  return sendContentFile(c, name, path, type, watch, c.lastResponse);
}

const char* channelLastResponse(unsigned slot) {
  Channel& c = channel(slot);
  std::lock_guard lock(c.mutex);
  // The pointer is taken under the lock but used after the lock is released. It lasts until this
  // slot's response text next changes.
  return c.lastResponse.c_str();
}

int32_t channelEnd(unsigned slot) {
  Channel& c = channel(slot);
  std::lock_guard lock(c.mutex);
  // Needs only an open line, not a started channel, so a line left open after result 44 can still
  // be ended.
  if (!c.line.isOpen()) return VUSB_ERR_NOT_CONNECTED;
  wire::Reply reply;
  // End waits at most one second: a 5000 ms reply timeout becomes 1000 ms here.
  const int wait = vesk::replyTimeoutMs() < 1000 ? vesk::replyTimeoutMs() : 1000;
  const std::int32_t code = exchange(c, wire::Kind::End, nullptr, 0, reply, wait);
  // started is cleared whatever the phone answered. The line stays open until channelClose.
  c.started = false;
  return code;
}

int32_t channelClose(unsigned slot) {
  Channel& c = channel(slot);
  std::lock_guard lock(c.mutex);
  // Always returns success, and is harmless when nothing is open.
  c.line.close();
  c.started = false;
  c.directory.clear();
  return VUSB_OK;
}

}  // namespace vesk

extern "C" {

// Nothing to set up here, since the channels are built on first use.
int32_t InitializeVeskLib(void) { return VUSB_OK; }
int32_t VUSBInitDLL(void* mainWindow) { return vesk::channelInitDll(0, mainWindow); }
int32_t VUSBSetInfo(const char* settings) { return vesk::channelSetInfo(0, settings); }
int32_t VUSBStartConn(void) { return vesk::channelStart(0); }
int32_t VUSBGetDeviceInfo(char* text, uint32_t capacity) {
  return vesk::channelDeviceInfo(0, text, capacity);
}
int32_t VUSBGetDevices(const uint8_t** buffer, uint32_t* length) {
  return vesk::channelDevices(0, buffer, length);
}
int32_t VUSBSendRequest(const void* data, uint32_t length, void* response, uint32_t responseLength,
                        int32_t type) {
  return vesk::channelSend(0, data, length, response, responseLength, type, nullptr);
}
int32_t VeskSendRequestWatched(const void* data, uint32_t length, void* response,
                               uint32_t responseLength, int32_t type,
                               const VeskTransferWatch* watch) {
  return vesk::channelSend(0, data, length, response, responseLength, type, watch);
}
const char* VUSBGetLastResponse(void) { return vesk::channelLastResponse(0); }
int32_t VeskSendContentFile(const char* name, const char* path, int32_t type,
                            const VeskTransferWatch* watch) {
  return vesk::channelSendContentFile(0, name, path, type, watch);
}
int32_t VUSBEndConn(void) { return vesk::channelEnd(0); }
int32_t VUSBClose(void) { return vesk::channelClose(0); }

// Asked by the program's device watcher while a request may hold the channel: that request
// sees a hang-up itself, so the line is looked at only when the channel is free. The window
// talks to its one phone through slot 0.
int32_t VeskChannelDropped(void) {
  Channel& c = channel(0);
  // Read without taking the lock, so a hang-up already recorded is reported even while a request
  // holds the channel.
  if (c.line.droppedSinceOpen()) return 1;
  // try_to_lock never waits. If a request holds the mutex, 0 is returned and that request reports
  // the hang-up itself.
  std::unique_lock lock(c.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return 0;
  return c.line.hungUpNow() ? 1 : 0;
}

}  // extern "C"
