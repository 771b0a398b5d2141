#pragma once
// The main frame's commands, the texts of its toolbar buttons and status panes, and the items
// of its "Features" bar.
#include <array>

namespace tarrowby {

// Command ids of the toolbar (resource 1038).
enum FrameCommand : int {
  kCmdLogin = 32780,
  kCmdLogout = 32781,
  kCmdConnect = 1005,
  kCmdDisconnect = 1007,
  kCmdRefresh = 1001,
  kCmdAbout = 57664,
  kCmdExit = 57665,
};

struct ToolbarButton {
  FrameCommand command;
  const char* text;
  const char* tip;  // tooltip and the status bar's fly-by help
};

inline constexpr std::array<ToolbarButton, 7> kToolbarButtons = {{
    {kCmdLogin, "Login", "Log in to the developer server"},
    {kCmdLogout, "Logout", "Log out of the developer server"},
    {kCmdConnect, "Connect To Phone", "Connect to the phone on the chosen port"},
    {kCmdDisconnect, "Disconnect From Phone", "Close the connection to the phone"},
    {kCmdRefresh, "Refresh Phone Directory", "Read the phone's directory and space again"},
    {kCmdAbout, "About", "Show the program's version"},
    {kCmdExit, "Exit", "Quit the program"},
}};

// Status bar panes (ids 32772, 32773, 32774) and what their labels say. Two blanks follow
// each colon.
inline constexpr const char* kMakerText = "Norvane Inc.";
inline constexpr const char* kLoginPrefix = "Logged in as:  ";
inline constexpr const char* kNotLoggedIn = "Logged in as:  not logged in";
inline constexpr const char* kPhoneNotConnected = "Phone:  Not connected";
inline constexpr const char* kPhoneConnected = "Phone:  Connected to phone";

// The window's title: the document's title, then the program's.
inline constexpr const char* kDocumentTitle = "Norvane";
inline constexpr const char* kAppTitle = "Tarrowby";

// The feature bar's one folder and its items. The item data says which view an item shows.
inline constexpr const char* kFeaturesFolder = "Features";

enum FeatureData : int {
  kFeatureApplications = 0,
  kFeatureRingTones = 1,
  kFeatureWallpaper = 2,
  kFeatureHistory = 4,
  kFeaturePreferences = 5,
};

struct FeatureItem {
  const char* text;
  int image;  // index into the seven feature icons
  int data;
};

inline constexpr FeatureItem kApplicationsItem{
    .text = "Load J2ME Applications", .image = 0, .data = kFeatureApplications};
inline constexpr FeatureItem kRingTonesItem{
    .text = "Load Ring Tones", .image = 1, .data = kFeatureRingTones};
inline constexpr FeatureItem kWallpaperItem{
    .text = "Load Wallpaper", .image = 2, .data = kFeatureWallpaper};
inline constexpr FeatureItem kHistoryItem{
    .text = "Download History", .image = 6, .data = kFeatureHistory};
inline constexpr FeatureItem kPreferencesItem{
    .text = "Preferences", .image = 4, .data = kFeaturePreferences};

// The icon resources behind image indexes 0..6.
inline constexpr std::array<int, 7> kFeatureIconResources = {157, 155, 156, 133, 134, 135, 163};

}  // namespace tarrowby
