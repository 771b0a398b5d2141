// The main frame's flows without the window: FrameFlows over a surface that keeps the bars,
// panes and views as plain values, against the real developer server (TLS on loopback), the
// real virtual phone through libvesk and a real PhoneLink and DownloadHistory. Checks the
// feature items by the account's rights, the logout while connected and the item that follows
// the user's last click; frame_test.cpp keeps what needs the real window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/FrameFlows.h"
#include "common/Clock.h"
#include "common/WaitHost.h"
#include "common/WorkerFlags.h"
#include "history/DownloadHistory.h"
#include "history/HistoryFrame.h"
#include "history/ServerHistoryFetch.h"
#include "phone/PhoneLink.h"
#include "session/LoginFlow.h"
#include "siteclient/CookieJar.h"
#include "siteclient/ServerConnection.h"
#include "tests/support/common/ScriptedPrompter.h"
#include "tests/support/common/SettingsSandbox.h"
#include "tests/support/phone/VirtualPhone.h"
#include "tests/support/server/DevServer.h"
#include "vesk/vesk_table.h"

namespace tarrowby::test {
namespace {

using Texts = std::vector<std::string>;

const Texts kLoggedOutFeatures{"Load J2ME Applications", "Preferences"};

// The frame's bars, panes and views as values. The login dialog logs in for real, as the
// window's does, with the credentials the test has put in.
class FakeSurface : public FrameSurface {
 public:
  explicit FakeSurface(ServerContext& server, AccountRights& rights, Prompter& dialogPrompter)
      : server_(server), rights_(rights), dialogPrompter_(dialogPrompter) {}

  void setCommandVisible(FrameCommand command, bool visible) override {
    for (std::size_t i = 0; i < kToolbarButtons.size(); ++i)
      if (kToolbarButtons[i].command == command) visible_[i] = visible;
  }
  void setLoginText(const std::string& text) override { loginText = text; }
  void setPhoneText(const std::string& text) override { phoneText = text; }
  int featureCount() const override { return static_cast<int>(features_.size()); }
  int featureData(int position) const override { return features_.at(position).data; }
  void insertFeature(int position, const FeatureItem& item) override {
    features_.insert(features_.begin() + std::min(position, featureCount()), item);
  }
  void removeFeature(int position) override { features_.erase(features_.begin() + position); }
  void markFeature(int position) override { markedItem = position; }
  void repaintBars() override {}
  bool runLoginDialog(std::string& userName) override {
    if (RunLogin(server_, user, password, rights_, dialogPrompter_) != 0) return false;
    userName = user;
    return true;
  }
  void showView(int featureData) override {
    made_.push_back(featureData);
    shownView = featureData;
  }
  bool viewExists(int featureData) const override {
    return featureData == kFeatureApplications ||
           std::find(made_.begin(), made_.end(), featureData) != made_.end();
  }
  void renderHistory() override {}
  void showPhoneFields() override { phoneFieldsShown = true; }
  void clearPhoneFields() override { phoneFieldsShown = false; }

  // The texts of the shown toolbar buttons, in the toolbar's order.
  Texts visibleCommands() const {
    Texts texts;
    for (std::size_t i = 0; i < kToolbarButtons.size(); ++i)
      if (visible_[i]) texts.push_back(kToolbarButtons[i].text);
    return texts;
  }
  // The texts of the feature bar's items, top to bottom.
  Texts featureTexts() const {
    Texts texts;
    for (const FeatureItem& item : features_) texts.push_back(item.text);
    return texts;
  }
  int featurePosition(const std::string& text) const {
    const Texts texts = featureTexts();
    const auto at = std::find(texts.begin(), texts.end(), text);
    return at == texts.end() ? -1 : static_cast<int>(at - texts.begin());
  }

  // What the login dialog is answered with.
  std::string user, password;

  std::string loginText, phoneText;
  int markedItem = -1;
  int shownView = kFeatureApplications;  // the application view is shown from the start
  bool phoneFieldsShown = false;

 private:
  ServerContext& server_;
  AccountRights& rights_;
  Prompter& dialogPrompter_;
  bool visible_[kToolbarButtons.size()] = {};
  std::vector<FeatureItem> features_;
  std::vector<int> made_;
};

// The history retrieval as the frame runs it: its own connection, a counted wait, a pump that
// blocks until the worker is done.
class TestHistoryFrame : public HistoryFrame {
 public:
  TestHistoryFrame(ServerContext& server, Prompter& prompter)
      : server_(server), prompter_(prompter) {}
  WaitHost& waitHost() override { return wait; }
  Pump& pump() override { return pump_; }
  Prompter& prompter() override { return prompter_; }
  std::string userName() const override { return {}; }
  HistoryFetch fetchHistory(const std::string& user, HistoryRecords& records) override {
    return FetchHistoryFromServer(server_, user, records);
  }

  CountingWaitHost wait;

 private:
  ServerContext& server_;
  Prompter& prompter_;
  BlockingPump pump_;
};

// How many times the server's log names this operation (and user, when given).
int ServerRequests(const DevServer& server, const std::string& op, const std::string& user = "") {
  const std::string log = server.log();
  const std::string needle = "op=\"" + op + "\"" + (user.empty() ? "" : " user=\"" + user + "\"");
  int n = 0;
  for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
    ++n;
  return n;
}

// The server writes its log line as it answers; gives its output a moment to arrive.
bool WaitForRequests(const DevServer& server, const std::string& op, int count,
                     const std::string& user = "") {
  for (int i = 0; i < 500 && ServerRequests(server, op, user) < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ServerRequests(server, op, user) == count;
}

class FrameFlowsTest : public ::testing::Test {
 protected:
  static constexpr const char* kPassword = "flows pass 17";
  static constexpr int kPhonePort = 3;

  FrameFlowsTest() : phone(phoneOptions()) { settings.usePorts(phone.portsDir()); }

  // The server with the accounts added so far and the phone, then the frame's first state.
  void startServices() {
    server.start();
    phone.start();
    context.siteUrl = server.siteUrl();
    context.caFile = server.caFile();
    context.cookies = &cookies;
    context.prompter = &prompts;
    flows.Create();
  }

  // The Login command, the dialog answered with these credentials.
  void login(const std::string& user, const std::string& password = kPassword) {
    surface.user = user;
    surface.password = password;
    flows.OnLogin();
  }

  static PhoneOptions phoneOptions() {
    PhoneOptions options;
    options.port = kPhonePort;
    return options;
  }

  PhoneLinkContext linkContext() {
    PhoneLinkContext c;
    c.libs = vesk_library_table();
    c.prompter = &prompts;
    c.wait = &linkWait;
    c.pump = &linkPump;
    c.clock = &clock;
    c.settings = [] { return LinkSettings{kPhonePort, 8, 0}; };
    c.account = &history;
    return c;
  }

  SettingsSandbox settings{"tarrowby-flows"};
  DevServer server;
  VirtualPhone phone;
  CookieJar cookies;
  ServerContext context;
  ScriptedPrompter prompts;        // the program's message boxes
  ScriptedPrompter dialogPrompts;  // the login dialog's own messages
  CountingWaitHost linkWait;
  BlockingPump linkPump;
  ScaledClock clock{0.0};
  AccountRights rights;
  DownloadHistory history;
  TestHistoryFrame historyFrame{context, prompts};
  PhoneLink link{linkContext()};
  FakeSurface surface{context, rights, dialogPrompts};
  FrameFlows flows{surface, link, history, rights, historyFrame};
};

TEST_F(FrameFlowsTest, LoginFillsTheFeaturesByTheAccountsRights) {
  struct Case {
    const char* user;
    bool ringTones, wallpaper;
    Texts features;
  };
  const Case cases[] = {
      {"both",
       true,
       true,
       {"Load Ring Tones", "Load Wallpaper", "Download History", "Load J2ME Applications",
        "Preferences"}},
      {"none", false, false, {"Download History", "Load J2ME Applications", "Preferences"}},
      {"tones",
       true,
       false,
       {"Load Ring Tones", "Download History", "Load J2ME Applications", "Preferences"}},
      {"walls",
       false,
       true,
       {"Load Wallpaper", "Download History", "Load J2ME Applications", "Preferences"}},
  };
  for (const Case& c : cases) server.addUser(c.user, kPassword, c.ringTones, c.wallpaper);
  startServices();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    login(c.user);
    EXPECT_EQ(surface.featureTexts(), c.features);
    EXPECT_EQ(surface.loginText, std::string("Logged in as:  ") + c.user);
    EXPECT_EQ(surface.visibleCommands(), (Texts{"Logout", "Connect To Phone", "About", "Exit"}));
    EXPECT_EQ(rights.ringTones != 0, c.ringTones);
    EXPECT_EQ(rights.wallpaper != 0, c.wallpaper);
    EXPECT_EQ(flows.userName(), c.user);
    EXPECT_EQ(flows.historyStale(), 1);
    // The account's history was fetched behind the wait display, which is down again.
    EXPECT_TRUE(WaitForRequests(server, "history", 1, c.user));
    EXPECT_EQ(history.GetPhoneLimit(), 3);
    EXPECT_EQ(historyFrame.wait.depth(), 0);

    flows.OnLogout();
    EXPECT_EQ(surface.featureTexts(), kLoggedOutFeatures);
    EXPECT_EQ(surface.loginText, "Logged in as:  not logged in");
    EXPECT_EQ(surface.visibleCommands(), (Texts{"Login", "Connect To Phone", "About", "Exit"}));
    EXPECT_EQ(rights.ringTones, 0);
    EXPECT_EQ(rights.wallpaper, 0);
    EXPECT_EQ(flows.userName(), "");
  }
  // No login or history message on any of these paths.
  EXPECT_EQ(prompts.messages(), Texts{});
  EXPECT_EQ(dialogPrompts.messages(), Texts{});
}

TEST_F(FrameFlowsTest, LogoutWhileConnectedDisconnectsAndReturnsToTheApplicationView) {
  server.addUser("dev1", kPassword, true, true);
  startServices();
  login("dev1");
  ASSERT_EQ(flows.OnConnect(), 1);
  EXPECT_TRUE(link.IsConnected());
  flows.OnFeatureClicked(surface.featurePosition("Load Wallpaper"));
  EXPECT_EQ(surface.shownView, kFeatureWallpaper);
  EXPECT_NE(flows.currentFeature(), 0);

  flows.OnLogout();
  EXPECT_FALSE(link.IsConnected());
  EXPECT_TRUE(phone.waitForLog("request end -> 0"));
  EXPECT_EQ(surface.phoneText, "Phone:  Not connected");
  EXPECT_EQ(surface.shownView, kFeatureApplications);
  EXPECT_EQ(flows.currentFeature(), 0);
  EXPECT_EQ(surface.featureTexts(), kLoggedOutFeatures);
  EXPECT_EQ(surface.markedItem, 0);
  EXPECT_EQ(surface.visibleCommands(), (Texts{"Login", "Connect To Phone", "About", "Exit"}));
  EXPECT_EQ(history.GetPhoneCount(), 0);
  // The views' phone fields are cleared.
  EXPECT_FALSE(surface.phoneFieldsShown);
}

TEST_F(FrameFlowsTest, AClickedItemStaysMarkedAndMovesWithTheItemsAboveIt) {
  server.addUser("dev1", kPassword, true, true);
  startServices();

  // The item at the position clicked last: nothing happens.
  EXPECT_EQ(flows.currentFeature(), 0);
  flows.OnFeatureClicked(0);
  EXPECT_EQ(surface.shownView, kFeatureApplications);
  EXPECT_EQ(surface.markedItem, 0);

  flows.OnFeatureClicked(1);
  EXPECT_EQ(surface.shownView, kFeaturePreferences);
  EXPECT_EQ(flows.currentFeature(), 1);
  flows.OnFeatureClicked(0);
  EXPECT_EQ(surface.shownView, kFeatureApplications);
  flows.OnFeatureClicked(1);
  EXPECT_EQ(surface.shownView, kFeaturePreferences);

  // A login inserts the account's items at the top; the position of the item clicked last
  // moves down with it.
  login("dev1");
  EXPECT_EQ(flows.currentFeature(), surface.featurePosition("Preferences"));
  EXPECT_EQ(surface.markedItem, surface.featurePosition("Preferences"));
  flows.OnFeatureClicked(0);
  EXPECT_EQ(surface.shownView, kFeatureRingTones);
  flows.OnFeatureClicked(1);
  EXPECT_EQ(surface.shownView, kFeatureWallpaper);
  EXPECT_EQ(flows.currentFeature(), 1);
  EXPECT_EQ(surface.markedItem, 1);
  flows.OnFeatureClicked(1);
  EXPECT_EQ(surface.shownView, kFeatureWallpaper);
  flows.OnFeatureClicked(surface.featurePosition("Preferences"));
  EXPECT_EQ(surface.shownView, kFeaturePreferences);
}

}  // namespace
}  // namespace tarrowby::test
