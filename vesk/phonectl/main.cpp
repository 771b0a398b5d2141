// tarrowby-phonectl: a small command-line tool over libvesk, for people and scripts.
//   tarrowby-phonectl --port N [--usb] [--baud RATE]
//                     identify | dir | space | install PATH | ringtone PATH | wallpaper PATH
//   tarrowby-phonectl ports
// Prints what the phone answered, or the result code with its meaning. Exit status: 0 done,
// 1 the phone or the library refused, 2 wrong usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ProgramVersion.h"
#include "vesk/vesk_codes.h"
#include "vesk/vesk_table.h"

namespace {

struct Options {
  int port = 1;
  bool usb = false;
  int baud = 8;
  bool linkOptions = false;  // --port, --usb or --baud given
  std::string command;
  std::string path;
};

const char* kUsage =
    "usage: tarrowby-phonectl --port N [--usb] [--baud RATE]\n"
    "         identify | dir | space | install PATH | ringtone PATH | wallpaper PATH\n"
    "       tarrowby-phonectl ports      (the COM ports and what each one is)\n"
    "  baud rates: 1200 2400 4800 9600 19200 38400 57600 115200 bit/s (default 115200); the\n"
    "  settings' codes 1..8 for them are taken too, any other number goes to the library as a "
    "code\n"
    "  install PATH: the application's .jad (its .jar beside it)\n";

// The bit rates of the baud codes 1..8.
constexpr int kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// --baud: a bit rate becomes its code; a number that is none is taken as the code itself, so
// the library's own check of it can be tried.
int baudCodeOf(int value) {
  for (int code = 1; code <= 8; ++code)
    if (kBaudRates[code - 1] == value) return code;
  return value;
}

bool parseInt(const char* s, int& out) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < -1000000 || v > 1000000) return false;
  out = int(v);
  return true;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--usb") {
      o.usb = o.linkOptions = true;
    } else if (a == "--port" && i + 1 < argc) {
      if (!parseInt(argv[++i], o.port)) return false;
      o.linkOptions = true;
    } else if (a == "--baud" && i + 1 < argc) {
      if (!parseInt(argv[++i], o.baud)) return false;
      o.baud = baudCodeOf(o.baud);
      o.linkOptions = true;
    } else if (o.command.empty())
      o.command = a;
    else if (o.path.empty())
      o.path = a;
    else
      return false;
  }
  const bool needsPath =
      o.command == "install" || o.command == "ringtone" || o.command == "wallpaper";
  const bool plain =
      o.command == "identify" || o.command == "dir" || o.command == "space" || o.command == "ports";
  // The port list talks to no phone: options for the link are a mistake, not ignored.
  if (o.command == "ports" && o.linkOptions) return false;
  return (needsPath && !o.path.empty()) || (plain && o.path.empty());
}

int g_port = 0;  // the port the command works on, for the permission hint

int fail(const char* what, int32_t code, const char* detail = nullptr) {
  std::printf("%s failed: result %d: %s", what, int(code), VeskResultText(code));
  if (detail && *detail) std::printf(" (%s)", detail);
  std::printf("\n");
  VeskPortDescription d{};
  if (code == VESK_ERR_PORT_PERMISSION && VeskDescribeSerialPort(uint32_t(g_port), &d) == 0 &&
      d.group[0])
    std::printf(
        "%s belongs to the group %s: join it (sudo usermod -aG %s $USER), then log out "
        "and in again\n",
        d.device, d.group, d.group);
  return 1;
}

std::string hex(const uint8_t* p, size_t n) {
  std::string out;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    out += b;
  }
  return out;
}

// The SIM identifier as the loader's identity record holds it: bytes 0..6 as two lower-case
// hex digits each, then byte 7 in hex without a leading zero.
std::string simIdText(const uint8_t s[8]) {
  char b[24];
  std::snprintf(b, sizeof b, "%02x%02x%02x%02x%02x%02x%02x%1x", s[0], s[1], s[2], s[3], s[4], s[5],
                s[6], s[7]);
  return b;
}

std::string text(const uint8_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Every COM port that leads somewhere: its number, whether it can be used now, what it is.
int ports(const VeskLibraryTable& t) {
  VeskAppRegistration r{};
  r.one = 1;
  t.VeskRegisterApp(&r);
  uint32_t count = 0, ids[VESK_MAX_PORTS];
  t.VeskEnumerateSerialPorts(r.appId, &count, ids);
  for (uint32_t i = 0; i < count && i < VESK_MAX_PORTS; ++i) {
    uint32_t inUse = 1;
    const int32_t code = t.VeskGetSerialPortProperties(r.appId, ids[i], &inUse);
    const char* state = code == VESK_ERR_PORT_PERMISSION ? "no permission"
                        : code != 0                      ? "cannot be opened"
                        : inUse                          ? "in use"
                                                         : "free";
    VeskPortDescription d{};
    t.VeskDescribeSerialPort(ids[i] + 1, &d);
    std::printf("COM%-3u %-16s %s%s%s\n", unsigned(ids[i] + 1), state, d.device,
                d.label[0] ? "  " : "", d.label);
  }
  t.VeskDeRegisterApp(r.appId);
  return 0;
}

int identify(const VeskLibraryTable& t, const Options& o) {
  uint8_t params[VFL_CONNECT_PARAMS_SIZE] = {};
  const int32_t two = 2, eight = 8, baud = o.baud;
  const uint16_t port = uint16_t(o.port);
  std::memcpy(params + 0, &two, 4);
  std::memcpy(params + 4, &port, 2);
  std::memcpy(params + 8, &eight, 4);
  std::memcpy(params + 20, &baud, 4);
  uint16_t handle = 0;
  int32_t code = o.usb ? t.VFLUSBConnect(&handle, params) : t.VFLConnect(&handle, params);
  if (code != 0) return fail("connect", code);

  uint8_t sim[VFL_SIM_ID_SIZE];
  char number[VFL_PHONE_NUMBER_SIZE];
  uint8_t info[VFL_PHONE_INFO_SIZE];
  uint8_t tiering[VFL_TIERING_SIZE];
  int status = 0;
  if ((code = t.VFLReadSIMID(handle, sim)) == 0)
    std::printf("sim_id:       %s\n", simIdText(sim).c_str());
  else
    status = fail("SIM read", code);
  if ((code = t.VFLGetOwnPhoneNumber(handle, number)) == 0)
    std::printf("phone_number: %s\n", number);
  else
    status = fail("number read", code);
  if ((code = t.VFLGetPhoneInfo(handle, info)) == 0) {
    std::printf("model:        %s\n", text(info + 1, 18).c_str());
    std::printf("serial:       %s\n", text(info + 37, 11).c_str());
    std::printf("imei:         %s0\n", hex(info + 30, 7).c_str());
    std::printf("sw_ver:       %c%02d.%02d.%02d\n", info[110], info[107], info[108], info[109]);
    std::printf("info block:   %s\n", hex(info, VFL_PHONE_INFO_SIZE).c_str());
  } else {
    status = fail("information read", code);
  }
  if ((code = t.VFLGetTieringFlags(handle, tiering)) == 0)
    std::printf("tiering:      %s\n", hex(tiering + 12, 8).c_str());
  else
    status = fail("tiering read", code);
  t.VFLDisconnect(handle);
  return status;
}

// Opens the request channel; on failure prints why and closes again.
bool openChannel(const VeskLibraryTable& t, const Options& o, int& status) {
  t.InitializeVeskLib();
  t.VUSBInitDLL(nullptr);
  const std::string settings =
      std::to_string(o.baud) + " " + std::to_string(o.port) + " " + (o.usb ? "1" : "0");
  t.VUSBSetInfo(settings.c_str());
  const int32_t code = t.VUSBStartConn();
  if (code != 0) {
    status = fail("channel start", code, t.VUSBGetLastResponse());
    t.VUSBClose();
    return false;
  }
  return true;
}

void closeChannel(const VeskLibraryTable& t) {
  t.VUSBEndConn();
  t.VUSBClose();
}

int space(const VeskLibraryTable& t, const Options& o) {
  int status = 0;
  if (!openChannel(t, o, status)) return status;
  char info[512];
  const int32_t code = t.VUSBGetDeviceInfo(info, sizeof info);
  if (code == 0) {
    long long v[4] = {};
    char amp[256] = "", jam[256] = "", kvm[256] = "", sw[256] = "";
    std::sscanf(info, "%lld@%lld@%lld@%lld@%255[^@]@%255[^@]@%255[^@]@%255[^@]", &v[0], &v[1],
                &v[2], &v[3], amp, jam, kvm, sw);
    std::printf("device info:   %s\n", info);
    std::printf("data space:    %lld free of %lld bytes\n", v[1], v[0]);
    std::printf("program space: %lld free of %lld bytes\n", v[3], v[2]);
    std::printf("AMP %s, MIDP %s, CLDC %s, software %s\n", amp, jam, kvm, sw);
  } else {
    status = fail("device information", code, t.VUSBGetLastResponse());
  }
  closeChannel(t);
  return status;
}

int dir(const VeskLibraryTable& t, const Options& o) {
  int status = 0;
  if (!openChannel(t, o, status)) return status;
  const uint8_t* buffer = nullptr;
  uint32_t length = 0;
  const int32_t code = t.VUSBGetDevices(&buffer, &length);
  if (code == 0) {
    uint32_t pos = 0, count = 0;
    while (pos + 3 <= length) {
      const uint32_t l = buffer[pos + 2];
      if (l == 0 || pos + l + 8 > length) break;
      const std::string name(reinterpret_cast<const char*>(buffer + pos + 3), l - 1);
      const char state = char(buffer[pos + 2 + l]);
      const uint8_t* s = buffer + pos + 3 + l + 1;
      const uint32_t size =
          (uint32_t(s[0]) << 24) | (uint32_t(s[1]) << 16) | (uint32_t(s[2]) << 8) | s[3];
      std::printf("%-17s %c %10u\n", name.c_str(), state, size);
      pos += l + 8;
      ++count;
    }
    std::printf("%u entries\n", count);
  } else {
    status = fail("directory", code, t.VUSBGetLastResponse());
  }
  closeChannel(t);
  return status;
}

std::string fileName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads a ring tone or wallpaper. Only a regular file is read, opened without waiting (a
// FIFO would block until a writer came) and no further than the size it had when opened.
bool readContentFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = path + ": " + (fd < 0 ? std::strerror(errno) : "not a regular file");
    if (fd >= 0) ::close(fd);
    return false;
  }
  // The record carries the file after a length byte and the name, in a 32-bit length.
  if (st.st_size > 0x7FFFFE00) {
    why = path + ": too large to send";
    ::close(fd);
    return false;
  }
  bytes.resize(size_t(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n > 0) {
      got += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    why = path + ": " + (n == 0 ? "shorter than it was" : std::strerror(errno));
    ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

int install(const VeskLibraryTable& t, const Options& o) {
  std::vector<uint8_t> request;
  int32_t type = VUSB_REQUEST_J2ME;
  std::string base = o.path;
  if (o.command == "install") {
    // The library is given the install base: the .jad path without its extension.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".jad") == 0)
      base.resize(base.size() - 4);
  } else {
    type = o.command == "ringtone" ? VUSB_REQUEST_RINGTONE : VUSB_REQUEST_WALLPAPER;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!readContentFile(o.path, bytes, why))
      return fail(o.command.c_str(), VUSB_ERR_READ_FILE, why.c_str());
    // Ring tones are named without their extension, wallpapers with it.
    std::string name = fileName(o.path);
    if (type == VUSB_REQUEST_RINGTONE && name.size() >= 4) name.resize(name.size() - 4);
    if (name.size() > 255) {
      std::printf("the name %s is too long to send\n", name.c_str());
      return 1;
    }
    request.push_back(uint8_t(name.size()));
    request.insert(request.end(), name.begin(), name.end());
    request.insert(request.end(), bytes.begin(), bytes.end());
  }
  int status = 0;
  if (!openChannel(t, o, status)) return status;
  const int32_t code =
      type == VUSB_REQUEST_J2ME
          ? t.VUSBSendRequest(base.c_str(), 0, nullptr, 0, type)
          : t.VUSBSendRequest(request.data(), uint32_t(request.size()), nullptr, 0, type);
  if (code == 0)
    std::printf("%s: %s\n", o.command.c_str(), t.VUSBGetLastResponse());
  else
    status = fail(o.command.c_str(), code, t.VUSBGetLastResponse());
  closeChannel(t);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (tarrowby::AnswerVersion(argc, argv, "tarrowby-phonectl")) return 0;
  Options o;
  if (!parse(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const VeskLibraryTable& t = *vesk_library_table();
  g_port = o.port;
  if (o.command == "ports") return ports(t);
  if (o.command == "identify") return identify(t, o);
  if (o.command == "space") return space(t, o);
  if (o.command == "dir") return dir(t, o);
  return install(t, o);
}
