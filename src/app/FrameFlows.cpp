/*
 * Drives the main frame's state through FrameSurface. Login and logout toggle the account commands
 * and rebuild the feature items from the shared AccountRights, connect and disconnect toggle the
 * phone commands, and feature clicks switch the right pane's view. Three fields tie the flows
 * together: currentFeature_ follows the clicked item as items move, shownView_ lets markShownView
 * highlight the displayed view's item, and historyStale_ makes an existing history view render
 * again.
 */
#include "FrameFlows.h"

#include "common/Prompter.h"
#include "common/StringTable.h"
#include "history/DownloadHistory.h"
#include "phone/PhoneLink.h"
#include "siteclient/ServerConnection.h"

namespace tarrowby {

FrameFlows::FrameFlows(FrameSurface& surface, PhoneLink& link, DownloadHistory& history,
                       AccountRights& rights, HistoryFrame& historyFrame)
    : surface_(surface),
      link_(link),
      history_(history),
      rights_(rights),
      historyFrame_(historyFrame) {}

void FrameFlows::Create() {
  surface_.insertFeature(0, kApplicationsItem);
  // Position 5 lies past the end of the folder: "Preferences" goes last.
  surface_.insertFeature(5, kPreferencesItem);
  surface_.setCommandVisible(kCmdLogin, true);
  surface_.setCommandVisible(kCmdLogout, false);
  surface_.setCommandVisible(kCmdConnect, true);
  surface_.setCommandVisible(kCmdDisconnect, false);
  surface_.setCommandVisible(kCmdRefresh, false);
  surface_.setCommandVisible(kCmdAbout, true);
  surface_.setCommandVisible(kCmdExit, true);
  surface_.setLoginText(kNotLoggedIn);
  surface_.setPhoneText(kPhoneNotConnected);
  markShownView();
}

void FrameFlows::OnLogin() {
  std::string name;
  if (!surface_.runLoginDialog(name)) return;
  surface_.setLoginText(kLoginPrefix + name);
  userName_ = name;
  // Set before the items are rebuilt, so an already existing history view renders again on its
  // next click.
  historyStale_ = 1;
  UpdateFeatureItems(true);
  surface_.setCommandVisible(kCmdLogin, false);
  surface_.setCommandVisible(kCmdLogout, true);
  // Its result says nothing the user has not been told already.
  history_.RetrieveHistory(userName_, historyFrame_);
  link_.SetLoggedIn(1);
  surface_.repaintBars();
}

void FrameFlows::OnLogout() {
  surface_.setLoginText(kNotLoggedIn);
  // The rights are reset before UpdateFeatureItems(false), so the items are rebuilt from the reset
  // values.
  rights_ = AccountRights{};
  surface_.setCommandVisible(kCmdLogin, true);
  surface_.setCommandVisible(kCmdLogout, false);
  link_.SetLoggedIn(0);
  if (phoneConnected_) OnDisconnect();
  // The pane returns to the applications view, and the click state points at it, so the rebuild's
  // followClickedItem lands on that item.
  surface_.showView(kFeatureApplications);
  shownView_ = kFeatureApplications;
  clickedData_ = kFeatureApplications;
  currentFeature_ = 0;
  UpdateFeatureItems(false);
  history_.Clear();
  userName_.clear();
}

int FrameFlows::OnConnect() {
  const int result = link_.Connect();
  // Any result but 1 is handed back with the toolbar and status texts unchanged.
  if (result != 1) return result;
  surface_.showPhoneFields();
  surface_.setCommandVisible(kCmdConnect, false);
  surface_.setCommandVisible(kCmdDisconnect, true);
  surface_.setCommandVisible(kCmdRefresh, true);
  phoneConnected_ = 1;
  surface_.setPhoneText(kPhoneConnected);
  return 1;
}

void FrameFlows::OnDisconnect() {
  link_.Disconnect();
  surface_.clearPhoneFields();
  surface_.setCommandVisible(kCmdConnect, true);
  surface_.setCommandVisible(kCmdDisconnect, false);
  surface_.setCommandVisible(kCmdRefresh, false);
  phoneConnected_ = 0;
  surface_.setPhoneText(kPhoneNotConnected);
}

void FrameFlows::OnPhoneUnplugged(Prompter& prompter) {
  // Only a connected phone gets the disconnect flow and the message; an unplug while disconnected
  // is ignored.
  if (!phoneConnected_) return;
  OnDisconnect();
  prompter.message(text(IDS_PHONE_UNPLUGGED), kAppCaption, Buttons::Ok, Icon::Exclamation);
}

void FrameFlows::OnConnectToggle() {
  if (phoneConnected_)
    OnDisconnect();
  else
    OnConnect();
}

void FrameFlows::OnRefresh() {
  link_.ReadDirectory();
  surface_.showPhoneFields();
}

void FrameFlows::OnFeatureClicked(int position) {
  // Checked before the range test, so clicking the current item again only restores the highlight.
  if (position == currentFeature_) {
    markShownView();  // the bar's highlight stays with the shown view
    return;
  }
  if (position < 0 || position >= surface_.featureCount()) return;
  const int data = surface_.featureData(position);
  switch (data) {
    case kFeatureApplications:
    case kFeatureRingTones:
    case kFeatureWallpaper:
    case kFeaturePreferences:
      surface_.showView(data);
      shownView_ = data;
      break;
    case kFeatureHistory: {
      // A new view renders itself; one that already existed is rendered again once a login or
      // a download has made its page stale.
      const bool existed = surface_.viewExists(kFeatureHistory);
      surface_.showView(kFeatureHistory);
      shownView_ = kFeatureHistory;
      if (existed && historyStale_) surface_.renderHistory();
      break;
    }
    // Other data changes no view but still becomes the clicked item; markShownView keeps the
    // highlight on the shown view's item.
    default:
      break;
  }
  currentFeature_ = position;
  clickedData_ = data;
  markShownView();
}

void FrameFlows::UpdateFeatureItems(bool showHistory) {
  int position = 0;
  // Only wanted items take a position. With ring tones, no wallpaper and history shown,
  // [Applications, Preferences] becomes [Ring Tones, Download History, Applications, Preferences].
  placeItem(rights_.ringTones != 0, position, kRingTonesItem);
  placeItem(rights_.wallpaper != 0, position, kWallpaperItem);
  placeItem(showHistory, position, kHistoryItem);
  // Done after all insertions and removals, since each one can move the clicked item.
  followClickedItem();
  markShownView();
  surface_.repaintBars();
}

void FrameFlows::placeItem(bool wanted, int& position, const FeatureItem& item) {
  // An item is never listed twice: one still there is taken out before it is inserted.
  if (const int at = positionOf(item.data); at >= 0) surface_.removeFeature(at);
  if (!wanted) return;
  surface_.insertFeature(position, item);
  ++position;
}

int FrameFlows::positionOf(int data) const {
  for (int i = 0; i < surface_.featureCount(); ++i)
    if (surface_.featureData(i) == data) return i;
  return -1;
}

void FrameFlows::followClickedItem() {
  if (const int at = positionOf(clickedData_); at >= 0) currentFeature_ = at;
}

// positionOf gives -1 when no item holds the shown view, and markFeature takes that as no mark.
void FrameFlows::markShownView() { surface_.markFeature(positionOf(shownView_)); }

}  // namespace tarrowby
