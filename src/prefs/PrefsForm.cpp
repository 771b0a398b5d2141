/*
 * Converts COM entries to and from port numbers, applies a form to a copy of the settings and
 * saves it, and checks a USB choice against the Windows kind and the USB check library.
 */
#include "PrefsForm.h"

#include <cstdio>

#include "SettingsStore.h"
#include "common/StringTable.h"

namespace tarrowby {

std::vector<std::string> PhoneTypeNames() { return {"Vesk"}; }

std::string ComPortText(int port) { return "COM" + std::to_string(port); }

bool ComPortFromText(const std::string& text, int& port) {
  int n = 0;
  // Only the leading "COM%d" has to match, so a label such as "COM3 — USB serial: ..." yields 3; a
  // number such as 0 or -5 passes here and is then rejected by the range check in
  // ApplyPreferences.
  if (std::sscanf(text.c_str(), "COM%d", &n) != 1) return false;
  port = n;
  return true;
}

int ApplyPreferences(const PrefsForm& form, AppSettings& settings, Prompter& prompter) {
  AppSettings next = settings;
  int port = 0;
  if (ComPortFromText(form.comText, port) && port >= 1 && port <= 255)
    next.comPort = static_cast<std::uint8_t>(port);
  if (form.baudIndex >= 0 && form.baudIndex < static_cast<int>(kBaudRates.size()))
    next.baudCode = static_cast<std::uint8_t>(form.baudIndex + 1);
  if (form.phoneTypeIndex >= 0) next.phoneType = form.phoneTypeIndex;
  next.usb = form.usb ? 1 : 0;
  next.loginPolicy = form.loginPolicy;

  if (!SaveSettings(next)) {
    prompter.message(text(IDS_SETTINGS_NOT_SAVED), kAppCaption, Buttons::Ok);
    return 0;
  }
  settings = next;
  return 1;
}

bool UsbAllowedOnWindowsKind(int kind) { return kind == 3 || kind == 5 || kind == 6 || kind == 7; }

int CheckUsbChoice(int windowsKind, const VeskLibraryTable* libs, Prompter& prompter) {
  if (!UsbAllowedOnWindowsKind(windowsKind)) {
    prompter.message(text(IDS_USB_UNSUPPORTED_WINDOWS), kAppCaption, Buttons::Ok);
    return 0;
  }
  // Without the USB check library there is no driver to be found.
  bool driver = false;
  // Both entry points must be present; USBCheckPrepare is called before the driver query.
  if (libs && libs->USBCheckPrepare && libs->USBCheckDriverInstalled) {
    libs->USBCheckPrepare();
    driver = libs->USBCheckDriverInstalled() != 0;
  }
  if (!driver) {
    prompter.message(text(IDS_USB_NO_DRIVER), kAppCaption, Buttons::Ok);
    return 0;
  }
  return 1;
}

}  // namespace tarrowby
