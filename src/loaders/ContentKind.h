#pragma once
// What differs between the ring tone and the wallpaper loader: the request's content type,
// which part of the file name the phone is given, the dialog's filter and the code-41 text.
#include <cstdint>
#include <string>

#include "DownloadErrors.h"

namespace tarrowby {

struct ContentKind {
  LoaderKind loader;
  std::int32_t requestType;  // the last argument of the install request
  bool nameKeepsExtension;   // wallpapers: the whole file name; ring tones: without its last 4
  const char* filter;        // the open-file dialog's filter

  // The name sent to the phone for a file name.
  std::string PhoneName(const std::string& fileName) const;

  static const ContentKind& RingTone();
  static const ContentKind& Wallpaper();
};

}  // namespace tarrowby
