#pragma once
// The loader views' texts that have no string-table number: messages, labels, button texts,
// dialog filters and the fixed help texts of the forms.

namespace tarrowby::loader_text {

// Messages of a run.
inline constexpr const char* kServerOpenFailed =
    "The application was unable to initialize communication with the server.";
inline constexpr const char* kReportFailed =
    "The application was unable to communicate with the server.  You will automatically be "
    "logged out.";
inline constexpr const char* kAllFinished = "All downloads are now finished.";
// The end of a run the user cancelled from the wait display.
inline constexpr const char* kDownloadCancelled = "The download was cancelled.";
inline constexpr const char* kPhoneRefusedFile =
    "The phone does not support the file that you were trying to download.";

// The application loader's form.
inline constexpr const char* kDownloadButton = "Down&load...";
inline constexpr const char* kDownloadSelectedButton = "Download &Selected";
inline constexpr const char* kRecentColumn = "Recently Loaded Files";
inline constexpr const char* kTotalDataSpace = "Total Data Space:";
inline constexpr const char* kFreeDataSpace = "Free Data Space:";
inline constexpr const char* kTotalProgSpace = "Total Prog. Space:";
inline constexpr const char* kFreeProgSpace = "Free Prog. Space:";
inline constexpr const char* kAmpVersion = "AMP Version:";
inline constexpr const char* kSoftware = "Software:";
inline constexpr const char* kCldc = "CLDC:";
inline constexpr const char* kMidp = "MIDP:";

// The ring tone and wallpaper forms.
inline constexpr const char* kRemoveButton = "&Remove";
inline constexpr const char* kRingToneAddButton = "&Add ...";
inline constexpr const char* kWallpaperAddButton = "&Add";
inline constexpr const char* kRingToneFilter = "Midi Ringtones (*.mid)|*.mid||";
inline constexpr const char* kWallpaperFilter = "Wallpaper (*.gif)|*.gif||";
inline constexpr const char* kListHelp =
    "Click 'Add' to add files to the download list.\nClick 'Remove' to remove files from the "
    "download list (only the selected files will be removed).\nClick 'Download' to transfer the "
    "files in the download list to the phone.";
inline constexpr const char* kRingToneHelp =
    "Ring tones must be in Type 0 Midi Format.\nMaximum of 50 Midi Ring Tones may be installed "
    "at once.";
inline constexpr const char* kWallpaperHelp =
    "Phone Wallpaper Format:\nDimensions:  120x160 (Recommended 120x127)\nColors:  256 "
    "colors\nNon-Interlaced GIF Format\nMaximum Size:  16000 Bytes";
// The Size column of a download list: the file's size in kilobytes, rounded up.
inline constexpr const char* kSizeKilobytesFormat = "%d KB";

}  // namespace tarrowby::loader_text
