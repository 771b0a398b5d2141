#pragma once
// The logic behind the preferences view: what its controls hold, how "Apply" saves them and
// whether the USB option may be chosen. The view only moves values between these and its
// controls.
#include <cstdint>
#include <string>
#include <vector>

#include "AppSettings.h"
#include "common/Prompter.h"
#include "vesk/vesk_table.h"

namespace tarrowby {

// The controls' values as the view reads them.
struct PrefsForm {
  int phoneTypeIndex = -1;  // -1: no entry selected
  std::string comText;      // the selected COM entry's text; empty when none
  int baudIndex = -1;       // index into kBaudRates; -1: no entry selected
  bool usb = false;
  std::int32_t loginPolicy = kLoginWhenRequired;
};

// The phone-type list.
std::vector<std::string> PhoneTypeNames();
// "COM3" for port 3, and back ("COM%d"); false when the text is not of that form.
std::string ComPortText(int port);
bool ComPortFromText(const std::string& text, int& port);

// "Apply": saves the form's values (see SaveSettings) and, when all were written, makes them
// the current settings. A combo with nothing selected keeps the current value. On failure shows
// "Unable to save your settings" and leaves the settings as they were. 1 saved, 0 not.
int ApplyPreferences(const PrefsForm& form, AppSettings& settings, Prompter& prompter);

// The Windows kinds on which USB is offered (see GetWindowsKind): 98 SE, 2000, Me and XP.
bool UsbAllowedOnWindowsKind(int kind);

// The USB option was just checked. Refused on an unsupported system (message 1066) or when the
// USB check finds no driver (message 1068); the view then clears the box. 1 accepted, 0 refused.
int CheckUsbChoice(int windowsKind, const VeskLibraryTable* libs, Prompter& prompter);

}  // namespace tarrowby
