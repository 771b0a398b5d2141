// Feeds the phone's bytes to the two parsers of what the request channel returns: the
// directory records and the device-information text. Both must stay inside what they were
// given and inside the record's slots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "phone/DeviceInfo.h"
#include "phone/PhoneDirectory.h"

using namespace tarrowby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The directory: a copy of exactly `size` bytes, so any read past it is caught.
  std::vector<std::uint8_t> directory(data, data + size);
  std::vector<DirectoryRow> rows;
  ParseDirectory(directory.data(), static_cast<std::uint32_t>(directory.size()), rows);
  if (rows.size() > size / 9) std::abort();  // every whole record takes at least 9 bytes
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].itemData != static_cast<int>(i)) std::abort();
    if (rows[i].sizeText.find(" KBytes") == std::string::npos) std::abort();
  }

  // The device-information text: only the counters and version slots may change, and each
  // version slot keeps its terminating zero.
  PhoneIdentity id;
  std::memset(&id, 0x7e, sizeof id);
  PhoneIdentity before;
  std::memcpy(&before, &id, sizeof id);
  const int stored =
      ParseDeviceInfoText(std::string(reinterpret_cast<const char*>(data), size), id);
  if (stored < 0 || stored > 8) std::abort();
  const auto* a = reinterpret_cast<const std::uint8_t*>(&before);
  const auto* b = reinterpret_cast<const std::uint8_t*>(&id);
  for (std::size_t i = 0; i < sizeof id; ++i) {
    const bool mayChange =
        (i >= offsetof(PhoneIdentity, sw_ver) && i < offsetof(PhoneIdentity, cp_ver)) ||
        i >= offsetof(PhoneIdentity, fdi_space);
    if (!mayChange && a[i] != b[i]) std::abort();
  }
  if (stored >= 5 && id.amp_version[9] != 0) std::abort();
  if (stored == 8 && id.sw_ver[9] != 0) std::abort();
  return 0;
}
