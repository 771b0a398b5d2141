// The memory a wallpaper install takes on the loader's side, for a 32 MiB file, in one run:
// sent from its file by VeskSendContentFile (read a piece at a time as it goes), and, as the
// reference, the same file as a record in memory given to VUSBSendRequest (what a library
// without the file path needs). Prints each one's peak resident memory above what the
// process held before it, and that over the file's size (aim for the file path: under 0.05,
// one piece and the line's buffers rather than the file).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/phone/VirtualPhone.h"
#include "vesk/vesk_table.h"

namespace {

constexpr std::size_t kFileBytes = 32u << 20;

// A field of /proc/self/status in KiB: VmRSS the resident memory now, VmHWM its peak.
long statusKib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string name = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
  return 0;
}

// Starts a new peak from the memory held now (Linux 4.0 and later).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A GIF of about `bytes`, written a comment block at a time: the program never holds it.
void writeGif(const std::string& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  const char head[] = {'G',        'I', 'F', '8', '9', 'a', 1,          0,          1,         0,
                       char(0x80), 0,   0,   0,   0,   0,   char(0xFF), char(0xFF), char(0xFF)};
  out.write(head, sizeof head);
  std::string block(3 + 255 + 1, 'c');
  block[0] = char(0x21);
  block[1] = char(0xFE);
  block[2] = char(255);
  block.back() = 0;
  for (std::size_t written = 0; written < bytes; written += 255) out << block;
  const char tail[] = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};
  out.write(tail, sizeof tail);
}

void check(std::int32_t code, const char* what) {
  if (code != 0)
    throw std::runtime_error(std::string(what) + " failed: " + std::to_string(code) + " " +
                             vesk_library_table()->VUSBGetLastResponse());
}

}  // namespace

int main() {
  tarrowby::test::PhoneOptions options;
  options.profileText = "data_total = 268435456\n";
  tarrowby::test::VirtualPhone phone(options);
  phone.start();
  setenv("TARROWBY_PORTS", phone.portsDir().c_str(), 1);
  const VeskLibraryTable& t = *vesk_library_table();
  t.VUSBInitDLL(nullptr);
  t.VUSBSetInfo("8 1 0");
  check(t.VUSBStartConn(), "channel start");

  const std::string path = phone.storageDir() + "/../Large.gif";
  writeGif(path, kFileBytes);
  const double fileKib = double(std::filesystem::file_size(path)) / 1024;

  // Each install's peak above what the process held just before it.
  resetPeak();
  long before = statusKib("VmRSS");
  check(t.VeskSendContentFile("Large.gif", path.c_str(), VUSB_REQUEST_WALLPAPER, nullptr),
        "file install");
  const long byFile = statusKib("VmHWM") - before;

  resetPeak();
  before = statusKib("VmRSS");
  {
    // One buffer: the length byte, the name, and the file read in after them.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::size_t size = std::size_t(in.tellg());
    in.seekg(0);
    std::vector<std::uint8_t> record{9, 'L', 'a', 'r', 'g', 'e', '.', 'g', 'i', 'f'};
    record.resize(record.size() + size);
    in.read(reinterpret_cast<char*>(record.data() + 10), std::streamsize(size));
    check(t.VUSBSendRequest(record.data(), std::uint32_t(record.size()), nullptr, 0,
                            VUSB_REQUEST_WALLPAPER),
          "in-memory install");
  }
  const long inMemory = statusKib("VmHWM") - before;
  t.VUSBEndConn();
  t.VUSBClose();

  std::printf("file of %.0f KiB\n", fileKib);
  std::printf("  sent from its file:  peak +%ld KiB (%.3f of the file)\n", byFile,
              double(byFile) / fileKib);
  std::printf("  record in memory:    peak +%ld KiB (%.3f of the file)\n", inMemory,
              double(inMemory) / fileKib);
  return 0;
}
