/*
 * Builds inputs for libvesk tests and reads its outputs: connection parameters, JAR/JAD pairs,
 * MIDI and GIF files of exact sizes, request records, directory records and device information
 * text. PhoneTest starts a VirtualPhone, points TARROWBY_PORTS at it and calls libvesk through its
 * library table. LockHolder holds a device's advisory lock from a child process, and runCommand
 * runs shell lines under a time limit.
 */
#include "VeskTestHelpers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vesk::test {

std::vector<std::uint8_t> connectParams(int port, int baudCode, std::int32_t tag0,
                                        std::int32_t tag8) {
  // All other bytes stay zero; fields are copied in host byte order: tag0 at offset 0, the port's
  // low 16 bits at 4, tag8 at 8 and the baud code at 20.
  std::vector<std::uint8_t> p(VFL_CONNECT_PARAMS_SIZE, 0);
  const std::uint16_t port16 = std::uint16_t(port);
  const std::int32_t baud = baudCode;
  std::memcpy(&p[0], &tag0, 4);
  std::memcpy(&p[4], &port16, 2);
  std::memcpy(&p[8], &tag8, 4);
  std::memcpy(&p[20], &baud, 4);
  return p;
}

// Each record is lead0, lead1, a byte l, l-1 name bytes, the state byte, one byte not read, then a
// big-endian 32-bit size: l+8 bytes in all. With l=5 the name is bytes 3 to 6, state 7, size 9 to
// 12, and the next record starts at 13. A cut header, l of 0 or a record past length fails the
// test and stops reading, returning the records so far.
std::vector<DirEntry> readDirectory(const std::uint8_t* b, std::uint32_t length) {
  std::vector<DirEntry> out;
  std::uint32_t pos = 0;
  while (pos < length) {
    EXPECT_LE(pos + 3, length) << "record header cut at " << pos;
    if (pos + 3 > length) break;
    const std::uint32_t l = b[pos + 2];
    EXPECT_GE(l, 1u);
    EXPECT_LE(pos + l + 8, length) << "record at " << pos << " runs past the end";
    if (l == 0 || pos + l + 8 > length) break;
    DirEntry e;
    e.lead0 = b[pos];
    e.lead1 = b[pos + 1];
    e.name.assign(reinterpret_cast<const char*>(b + pos + 3), l - 1);
    e.state = char(b[pos + 2 + l]);
    const std::uint8_t* s = b + pos + 3 + l + 1;
    e.size = (std::uint32_t(s[0]) << 24) | (std::uint32_t(s[1]) << 16) |
             (std::uint32_t(s[2]) << 8) | s[3];
    out.push_back(e);
    pos += l + 8;
  }
  return out;
}

const DirEntry* findEntry(const std::vector<DirEntry>& entries, const std::string& name) {
  for (const auto& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

DeviceInfo parseDeviceInfo(const std::string& text) {
  DeviceInfo d;
  char amp[256] = "", jam[256] = "", kvm[256] = "", sw[256] = "";
  // Four '@'-separated integers then four text items of up to 255 characters each; fewer than
  // eight matches fail the test without stopping it, leaving later fields at their defaults or
  // empty.
  const int n =
      std::sscanf(text.c_str(), "%lld@%lld@%lld@%lld@%255[^@]@%255[^@]@%255[^@]@%255[^@]",
                  &d.dataTotal, &d.dataFree, &d.programTotal, &d.programFree, amp, jam, kvm, sw);
  EXPECT_EQ(n, 8) << text;
  d.amp = amp;
  d.jam = jam;
  d.kvm = kvm;
  d.sw = sw;
  return d;
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string writeApplication(const TempFolder& dir, const std::string& base,
                             const std::string& midletName, const std::string& version,
                             std::uint32_t size, long long jadJarSize) {
  std::vector<std::uint8_t> jar(size);
  // The filler depends only on the index, so one size always gives the same bytes; the first four
  // are then replaced by the ZIP signature, fewer when size is under 4.
  for (std::uint32_t i = 0; i < size; ++i) jar[i] = std::uint8_t((i * 131u + 7u) >> 3);
  const char signature[] = {'P', 'K', 3, 4};
  for (std::uint32_t i = 0; i < 4 && i < size; ++i) jar[i] = std::uint8_t(signature[i]);
  const std::string path = dir.file(base);
  writeBytes(path + ".jar", jar);
  // The JAD's lines end in CRLF, and MIDlet-Jar-URL names the .jar by base alone.
  writeText(path + ".jad", "MIDlet-Name: " + midletName +
                               "\r\nMIDlet-Vendor: Tarrowby Tests\r\n"
                               "MIDlet-Version: " +
                               version + "\r\nMIDlet-Jar-URL: " + base +
                               ".jar\r\n"
                               "MIDlet-Jar-Size: " +
                               std::to_string(jadJarSize < 0 ? size : jadJarSize) + "\r\n");
  return path;
}

std::vector<std::uint8_t> midiFile(int format, std::size_t size) {
  std::vector<std::uint8_t> m = {'M', 'T',
                                 'h', 'd',
                                 0,   0,
                                 0,   6,
                                 0,   std::uint8_t(format),
                                 0,   std::uint8_t(format == 0 ? 1 : 2),
                                 0,   96,
                                 'M', 'T',
                                 'r', 'k'};
  // 22 bytes precede the body: the 14-byte header chunk plus the track's tag and big-endian
  // length. Size 100 gives a body of 78 and 100 bytes in all, while any size under 22 gives a bare
  // 22-byte file.
  const std::size_t body = size > 22 ? size - 22 : 0;
  for (int shift = 24; shift >= 0; shift -= 8) m.push_back(std::uint8_t(body >> shift));
  for (std::size_t i = 0; i < body; ++i) m.push_back(std::uint8_t(i));
  return m;
}

std::vector<std::uint8_t> gifFile(std::size_t size) {
  std::vector<std::uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', 120, 0, 160, 0, 0x80, 0, 0};
  while (g.size() + 1 < size) g.push_back(std::uint8_t(g.size()));
  g.push_back(0x3B);
  return g;
}

std::vector<std::uint8_t> contentRecord(const std::string& name,
                                        const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> r(1 + name.size() + bytes.size());
  r[0] = std::uint8_t(name.size());
  std::memcpy(r.data() + 1, name.data(), name.size());
  // Skipped for empty bytes, whose data() may be null.
  if (!bytes.empty()) std::memcpy(r.data() + 1 + name.size(), bytes.data(), bytes.size());
  return r;
}

LockHolder::LockHolder(const std::string& device) {
  int ready[2];
  // ready carries the child's one-byte answer; release_ stays open so the child blocks until the
  // destructor closes the write end.
  if (pipe(ready) != 0 || pipe(release_) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    close(release_[1]);
    // O_NONBLOCK keeps open from waiting on the device, and LOCK_NB makes flock fail at once
    // rather than wait when another process holds the lock.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    char c;
    (void)!read(release_[0], &c, 1);  // returns when the parent closes its end
    // The lock goes with the child's descriptor when it exits.
    _exit(0);
  }
  close(ready[1]);
  close(release_[0]);
  char ok = 'n';
  (void)!read(ready[0], &ok, 1);
  close(ready[0]);
  locked_ = ok == 'y';
}

LockHolder::~LockHolder() {
  // Closing the write end gives the child end of file; waitpid then reaps it, and with it goes the
  // lock.
  close(release_[1]);
  waitpid(pid_, nullptr, 0);
}

CommandRun runCommand(const std::string& command, int limitSeconds) {
  CommandRun r;
  // The command runs under timeout with standard error merged into the output; the line goes to
  // the shell as is, so callers quote their own arguments.
  FILE* p =
      popen(("timeout " + std::to_string(limitSeconds) + " " + command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
  const int status = pclose(p);
  // A command ended by a signal reports -1; a popen failure leaves status -1 and no output.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

void PhoneTest::startPhone(tarrowby::test::PhoneOptions options) {
  // The old ports variable is restored before the old phone is destroyed, and the new one is set
  // only after the new phone has started.
  ports.reset();
  phone.reset();
  phone = std::make_unique<tarrowby::test::VirtualPhone>(options);
  phone->start();
  ports = std::make_unique<ScopedEnv>("TARROWBY_PORTS", phone->portsDir());
}

void PhoneTest::TearDown() {
  // The library's connection is closed before the phone goes; on failure the phone's log goes to
  // standard error.
  lib().VUSBClose();
  if (HasFailure() && phone) std::fprintf(stderr, "--- phone log ---\n%s\n", phone->log().c_str());
  phone.reset();
  ports.reset();
}

std::int32_t PhoneTest::openChannel(int baudCode, int usb) {
  lib().InitializeVeskLib();
  lib().VUSBInitDLL(nullptr);
  // Baud code 8, phone port 5000 and usb 0 give "8 5000 0".
  const std::string settings =
      std::to_string(baudCode) + " " + std::to_string(phone->port()) + " " + std::to_string(usb);
  lib().VUSBSetInfo(settings.c_str());
  return lib().VUSBStartConn();
}

std::string PhoneTest::deviceInfoText() {
  char text[256];
  EXPECT_EQ(lib().VUSBGetDeviceInfo(text, sizeof text), 0) << lib().VUSBGetLastResponse();
  return text;
}

std::vector<DirEntry> PhoneTest::directory() {
  const std::uint8_t* buffer = nullptr;
  std::uint32_t length = 0;
  EXPECT_EQ(lib().VUSBGetDevices(&buffer, &length), 0) << lib().VUSBGetLastResponse();
  // A failed call fails the test, but whatever buffer and length hold is still parsed.
  return readDirectory(buffer, length);
}

std::int32_t PhoneTest::installApplication(const std::string& base) {
  return lib().VUSBSendRequest(base.c_str(), 0, nullptr, 0, VUSB_REQUEST_J2ME);
}

std::int32_t PhoneTest::sendContent(const std::string& name, const std::vector<std::uint8_t>& bytes,
                                    std::int32_t type) {
  const auto record = contentRecord(name, bytes);
  return lib().VUSBSendRequest(record.data(), std::uint32_t(record.size()), nullptr, 0, type);
}

}  // namespace vesk::test
