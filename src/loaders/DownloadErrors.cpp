/*
 * Maps a loader's result code to the message the user sees, and shows it in an OK box under the
 * application caption. Codes 28, 29 and 43 share one text, code 41 depends on the loader kind, and
 * every unlisted code gets the general communication error.
 */
#include "DownloadErrors.h"

#include "LoaderTexts.h"

namespace tarrowby {
namespace {

constexpr const char* kNameTooLong16 =
    "The filename of one or more selected files was too long.  Filenames are limited to 16 "
    "characters including the file extension.";
constexpr const char* kNameTooLong20 =
    "The filename of one or more selected files was too long.  Filenames are limited to 20 "
    "characters including the file extension.";
constexpr const char* kGeneralError =
    "A general communication error occured while communicating to the phone.  Please verify the "
    "connection between the computer, phone and cable as well as your preference settings.  In "
    "addition you may try setting the phone Baud Rate to 19200.";

}  // namespace

std::string DownloadErrorText(LoaderKind kind, int code) {
  switch (code) {
    case 3:
      return "The phone is currently busy.  You can not connect to the phone if any J2ME "
             "application is being installed or is running.";
    case 5:
      return "The application was unable to allocate enough memory to complete the requested "
             "operation.";
    case 10:
      return "An error occurred trying to read from the file selected for download.";
    case 14:
      return "The phone has run out of available memory for download.  Please free up the "
             "memory in your phone before trying to download this file again.";
    case 21:
      return "The operation has been canceled.";
    case 26:
      return "There were no files selected to download.";
    case 28:
    case 29:
    case 43:
      return "The communication settings set in the preferences window are invalid.  Please "
             "check your settings again.";
    case 30:
      return "The selected COM Port is currently in use.";
    case 41:
      // Only ring tones get the 20-character text; wallpapers and applications both get the
      // 16-character one.
      return kind == LoaderKind::RingTone ? kNameTooLong20 : kNameTooLong16;
    case 47:
      return "The file you selected is not supported by the phone.";
    case 48:  // the user cancelled the install
      // Uses the same text as the run's own cancel message, so a cancel reads alike however it is
      // reported.
      return loader_text::kDownloadCancelled;
    default:
      // Any code not listed above, negative ones included, lands here.
      return kGeneralError;
  }
}

void ShowDownloadError(Prompter& prompter, LoaderKind kind, int code) {
  // The text is rebuilt on each call; the title is always kAppCaption.
  prompter.message(DownloadErrorText(kind, code), kAppCaption, Buttons::Ok);
}

}  // namespace tarrowby
