/*
 * Defines the two fixed content kinds as function-local statics, so all callers share one instance
 * of each, and derives the name the phone is given from a file name.
 */
#include "ContentKind.h"

#include "LoaderTexts.h"
#include "PathText.h"
#include "vesk/vusb.h"

namespace tarrowby {

std::string ContentKind::PhoneName(const std::string& fileName) const {
  // Example: "bell.mid" becomes "bell" for ring tones, while wallpapers keep "sky.gif" whole.
  return nameKeepsExtension ? fileName : DropLast(fileName, 4);
}

const ContentKind& ContentKind::RingTone() {
  static const ContentKind kind{LoaderKind::RingTone, VUSB_REQUEST_RINGTONE, false,
                                loader_text::kRingToneFilter};
  return kind;
}

const ContentKind& ContentKind::Wallpaper() {
  static const ContentKind kind{LoaderKind::Wallpaper, VUSB_REQUEST_WALLPAPER, true,
                                loader_text::kWallpaperFilter};
  return kind;
}

}  // namespace tarrowby
