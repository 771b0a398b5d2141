#include "IdentityFormat.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace tarrowby {
namespace {

// printf into a slot. The formatted bytes are copied as they come (a byte of 0 formatted with
// "%c" ends the text there, as in any C string) and cut so the terminating zero fits.
template <std::size_t N>
void formatSlot(char (&slot)[N], const char* format, ...) {
  char buffer[64];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) n = 0;
  if (n > static_cast<int>(sizeof buffer) - 1) n = sizeof buffer - 1;
  setSlot(slot, std::string(buffer, static_cast<std::size_t>(n)));
}

template <std::size_t N>
void formatHex4(char (&slot)[N], const std::uint8_t* b) {
  formatSlot(slot, "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
}

// One of the three spc entries: present flag, high byte, low byte.
template <std::size_t N>
void formatSpc(char (&slot)[N], const std::uint8_t* entry) {
  if (entry[0] == 1)
    formatSlot(slot, "%02x%02x", entry[1], entry[2]);
  else
    setSlot(slot, "0000");
}

}  // namespace

void FormatDerivedFields(PhoneIdentity& id) {
  const std::uint8_t* b = id.info;
  using P = PhoneIdentity;

  formatSlot(id.sw_ver, "%c%02d.%02d.%02d", b[P::kSwVer + 3], b[P::kSwVer], b[P::kSwVer + 1],
             b[P::kSwVer + 2]);

  formatSlot(id.cp_ver, "%02x.%02x", b[P::kCpVerHigh], b[P::kCpVerLow]);
  for (char& c : id.cp_ver) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  formatSlot(id.csd_ver, "c%02d.%02d.%02d", b[P::kCsdVer], b[P::kCsdVer + 1], b[P::kCsdVer + 2]);

  id.rom = static_cast<std::uint8_t>((b[P::kRomHigh] * 10 + b[P::kRomLow]) % 256);

  formatSpc(id.spc1, b + P::kSpc[0]);
  formatSpc(id.spc2, b + P::kSpc[1]);
  formatSpc(id.spc3, b + P::kSpc[2]);

  const std::uint8_t* t = id.tiering;
  formatSlot(id.cpmask, "%02x%02x%02x%02x%02x%02x%02x%02x", t[0], t[1], t[2], t[3], t[4], t[5],
             t[6], t[7]);

  const std::uint8_t* m = b + P::kImei;
  formatSlot(id.imei, "%2.2x%2.2x%2.2x%2.2x%2.2x%2.2x%2.2x0", m[0], m[1], m[2], m[3], m[4], m[5],
             m[6]);

  // The first 10 characters of the serial text (fewer when it ends sooner).
  std::size_t serialLength = 0;
  while (serialLength < 10 && P::kSerial + serialLength < sizeof id.info &&
         b[P::kSerial + serialLength] != 0)
    ++serialLength;
  setSlot(id.sn, std::string(reinterpret_cast<const char*>(b + P::kSerial), serialLength));

  formatSlot(id.sub_id, "%c", b[P::kSubId]);

  formatHex4(id.imsi_bcd, b + P::kImsiBcd);
  formatHex4(id.plmn, b + P::kPlmn);
  formatHex4(id.home_mmn, b + P::kHomeMmn);

  const char swType[3] = {static_cast<char>(b[P::kSwType]), static_cast<char>(b[P::kSwType + 1]),
                          '\0'};
  id.sw_type = static_cast<std::uint8_t>(std::atoi(swType));
}

std::string SimIdText(const std::uint8_t s[8]) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%02x%02x%02x%02x%02x%02x%02x%1x", s[0], s[1], s[2], s[3],
                s[4], s[5], s[6], s[7]);
  return buffer;
}

}  // namespace tarrowby
