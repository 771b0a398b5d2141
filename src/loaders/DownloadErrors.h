#pragma once
// ShowDownloadError: one message per result code, the same table for the three loader views
// except for code 41, whose text names each view's own limit on file names.
#include <string>

#include "common/Prompter.h"

namespace tarrowby {

enum class LoaderKind { Application, RingTone, Wallpaper };

// The text shown for a code by the given view.
std::string DownloadErrorText(LoaderKind kind, int code);
// Shows that text (title "Tarrowby", OK).
void ShowDownloadError(Prompter& prompter, LoaderKind kind, int code);

}  // namespace tarrowby
