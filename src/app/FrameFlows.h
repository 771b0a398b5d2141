#pragma once
// The main frame's flows, without widgets: login and logout, connect and disconnect, the
// phone directory's refresh, the feature bar's items and the view switching they drive. The
// frame carries them out on its bars and panes through FrameSurface.
#include <string>

#include "FrameTexts.h"

namespace tarrowby {

class DownloadHistory;
class HistoryFrame;
class PhoneLink;
class Prompter;
struct AccountRights;

// The frame's bars, panes and views, as the flows see them.
class FrameSurface {
 public:
  virtual ~FrameSurface() = default;

  // Toolbar: buttons are hidden and shown, never disabled.
  virtual void setCommandVisible(FrameCommand command, bool visible) = 0;
  // Status panes: each resized to its label's new text.
  virtual void setLoginText(const std::string& text) = 0;
  virtual void setPhoneText(const std::string& text) = 0;

  // The "Features" folder: items by position from the top, 0 first.
  virtual int featureCount() const = 0;
  virtual int featureData(int position) const = 0;
  virtual void insertFeature(int position, const FeatureItem& item) = 0;  // past the end: appended
  virtual void removeFeature(int position) = 0;
  // Marks the item that holds the shown view; -1 for none.
  virtual void markFeature(int position) = 0;
  virtual void repaintBars() = 0;

  // The login dialog, modal. True when it ended with OK after a successful login; userName
  // is then the name the user typed.
  virtual bool runLoginDialog(std::string& userName) = 0;

  // The right pane: the view behind the item data (created on first use), and whether it
  // exists yet. The application view always exists.
  virtual void showView(int featureData) = 0;
  virtual bool viewExists(int featureData) const = 0;
  // Builds the history view's page again from the history (no server exchange).
  virtual void renderHistory() = 0;

  // Each existing loader view shows the phone's space and versions, or clears them (and the
  // application view its directory).
  virtual void showPhoneFields() = 0;
  virtual void clearPhoneFields() = 0;
};

class FrameFlows {
 public:
  FrameFlows(FrameSurface& surface, PhoneLink& link, DownloadHistory& history,
             AccountRights& rights, HistoryFrame& historyFrame);

  // The frame's first state: the two items every user has, the initial button states and
  // the status texts.
  void Create();

  void OnLogin();
  void OnLogout();
  // The connect flow: 1 when connected (PhoneLink::Connect's result otherwise).
  int OnConnect();
  void OnDisconnect();
  // The connected phone's device went away: the disconnect flow, then one message.
  void OnPhoneUnplugged(Prompter& prompter);
  // Connect To Phone / Disconnect From Phone.
  void OnConnectToggle();
  // Refresh Phone Directory.
  void OnRefresh();
  // The feature bar reports a click on the item at this position.
  void OnFeatureClicked(int position);

  // Inserts the items the account may use (and "Download History" when showHistory), counting
  // positions from the top; removes the others.
  void UpdateFeatureItems(bool showHistory);
  void MarkHistoryStale() { historyStale_ = 1; }

  const std::string& userName() const { return userName_; }
  int phoneConnected() const { return phoneConnected_; }
  int historyStale() const { return historyStale_; }
  // The position in the folder of the item clicked last: it moves with that item when items
  // are inserted or removed above it.
  int currentFeature() const { return currentFeature_; }
  // The data of the view shown in the right pane.
  int shownView() const { return shownView_; }

 private:
  int positionOf(int data) const;  // -1 when no item holds the data
  void followClickedItem();
  void placeItem(bool wanted, int& position, const FeatureItem& item);
  void markShownView();

  FrameSurface& surface_;
  PhoneLink& link_;
  DownloadHistory& history_;
  AccountRights& rights_;
  HistoryFrame& historyFrame_;

  std::string userName_;
  int phoneConnected_ = 0;
  int historyStale_ = 0;
  int currentFeature_ = 0;
  int clickedData_ = kFeatureApplications;  // the data of the item clicked last
  int shownView_ = kFeatureApplications;
};

}  // namespace tarrowby
