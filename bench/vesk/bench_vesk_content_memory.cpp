// The memory a wallpaper install takes on the loader's side, for a 32 MiB file, in one run:
// sent from its file by VeskSendContentFile (read a piece at a time as it goes), and, as the
// reference, the same file as a record in memory given to VUSBSendRequest (what a library
// without the file path needs). Prints each one's peak resident memory above what the
// process held before it, and that over the file's size (aim for the file path: under 0.05,
// one piece and the line's buffers rather than the file).
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/loaders/TestFiles.h"
#include "tests/support/phone/VirtualPhone.h"
#include "vesk/vesk_table.h"

namespace {

constexpr std::size_t kFileBytes = 32u << 20;

// Resident memory now, and the process's peak so far, in KiB.
long residentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}
long peakKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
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
  {
    const tarrowby::test::Bytes gif = tarrowby::test::MakeGif(kFileBytes);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
  }
  const double fileKib = double(kFileBytes) / 1024;

  // The file path first: the reference's peak would hide it otherwise.
  long before = residentKib();
  check(t.VeskSendContentFile("Large.gif", path.c_str(), VUSB_REQUEST_WALLPAPER), "file install");
  const long byFile = peakKib() - before;

  before = residentKib();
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
  const long inMemory = peakKib() - before;
  t.VUSBEndConn();
  t.VUSBClose();

  std::printf("file of %.0f KiB\n", fileKib);
  std::printf("  sent from its file:  peak +%ld KiB (%.3f of the file)\n", byFile,
              double(byFile) / fileKib);
  std::printf("  record in memory:    peak +%ld KiB (%.3f of the file)\n", inMemory,
              double(inMemory) / fileKib);
  return 0;
}
