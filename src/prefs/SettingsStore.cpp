/*
 * Loads and saves the five settings as 32-bit values in one user registry key through RegistryKey;
 * the key path and the value names come from RevealText.
 */
#include "SettingsStore.h"

#include <algorithm>

#include "RegistryKey.h"
#include "common/RevealText.h"

namespace tarrowby {

AppSettings LoadSettings(const std::vector<std::uint8_t>& usablePorts) {
  AppSettings s;  // the defaults
  RegistryKey key;
  // Open creates a missing key, which then reads as empty, so every value falls back to its
  // default.
  if (!key.Open(RegistryRoot::CurrentUser, RevealText(Protected::SettingsKeyPath),
                RegistryAccess::Read))
    return s;

  std::uint32_t v = 0;
  if (key.ReadDword(RevealText(Protected::ValueComPort), v)) {
    bool usable = std::any_of(usablePorts.begin(), usablePorts.end(),
                              [v](std::uint8_t port) { return port == v; });
    // The whole 32-bit value is compared: a stored 259 matches no port even though its low byte is
    // 3, and gives port 1.
    s.comPort = usable ? static_cast<std::uint8_t>(v) : 1;
  }
  if (key.ReadDword(RevealText(Protected::ValueBaudRate), v))
    s.baudCode = static_cast<std::uint8_t>(v & 0xff);
  if (key.ReadDword(RevealText(Protected::ValuePhoneType), v))
    s.phoneType = static_cast<std::int32_t>(v);
  if (key.ReadDword(RevealText(Protected::ValueUseUsb), v)) s.usb = static_cast<std::int32_t>(v);
  if (key.ReadDword(RevealText(Protected::ValueLoginMode), v))
    s.loginPolicy = static_cast<std::int32_t>(v);
  key.Close();
  return s;
}

int SaveSettings(const AppSettings& s) {
  RegistryKey key;
  if (!key.Open(RegistryRoot::CurrentUser, RevealText(Protected::SettingsKeyPath),
                RegistryAccess::Full))
    return 0;
  // && stops at the first failed write, so the later values keep what was stored before.
  bool ok = key.WriteDword(RevealText(Protected::ValueComPort), s.comPort) &&
            key.WriteDword(RevealText(Protected::ValueBaudRate), s.baudCode) &&
            key.WriteDword(RevealText(Protected::ValuePhoneType),
                           static_cast<std::uint32_t>(s.phoneType)) &&
            key.WriteDword(RevealText(Protected::ValueUseUsb), static_cast<std::uint32_t>(s.usb)) &&
            key.WriteDword(RevealText(Protected::ValueLoginMode),
                           static_cast<std::uint32_t>(s.loginPolicy));
  key.Close();
  return ok ? 1 : 0;
}

}  // namespace tarrowby
