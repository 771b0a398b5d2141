#pragma once
// The world a loader run meets in the tests: the real developer server (its own process, TLS
// on loopback) with a logged-in account, the real virtual phone on a pseudo-terminal reached
// through libvesk, a frame over a real PhoneLink and a real DownloadHistory, scripted answers,
// a wait display that records what it was told, and settings in a folder of the test's own.
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "history/DownloadHistory.h"
#include "loaders/LoaderFrame.h"
#include "phone/DirectoryList.h"
#include "phone/PhoneLink.h"
#include "siteclient/CookieJar.h"
#include "siteclient/ServerConnection.h"
#include "tests/support/common/ScopedEnv.h"
#include "tests/support/common/ScriptedPrompter.h"
#include "tests/support/common/SettingsSandbox.h"
#include "tests/support/phone/VirtualPhone.h"
#include "tests/support/server/DevServer.h"
#include "vesk/vesk_table.h"

namespace tarrowby::test {

// Counts like the frame's wait display and keeps every detail line it was given, with the
// depth of the wait at that moment.
class RecordingWaitHost : public CountingWaitHost {
 public:
  struct Detail {
    std::string text;
    int depth;
  };
  void setWaitDetail(const std::string& detail) override {
    CountingWaitHost::setWaitDetail(detail);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!detail.empty()) details_.push_back({detail, depth()});
  }
  std::vector<Detail> details() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return details_;
  }
  std::vector<std::string> detailTexts() const {
    std::vector<std::string> texts;
    for (const auto& d : details()) texts.push_back(d.text);
    return texts;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Detail> details_;
};

// The phone directory list as the frame's application view would show it.
class RecordingDirectory : public DirectoryList {
 public:
  void deleteAllRows() override { rows.clear(); }
  void insertRow(int row, const std::string& text, int) override {
    rows.insert(rows.begin() + row, {text, ""});
  }
  void setSizeText(int row, const std::string& text) override { rows.at(row).second = text; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.first);
    return out;
  }
  std::vector<std::pair<std::string, std::string>> rows;
};

class TestLoaderFrame : public LoaderFrame {
 public:
  TestLoaderFrame(ServerContext& context, int comPort)
      : context_(context), comPort_(comPort), link_(makeContext()) {}

  int OnConnect() override {
    ++connects;
    const int result = link_.Connect();
    if (result == 1 && afterConnect) afterConnect();
    return result;
  }
  void OnDisconnect() override {
    ++disconnects;
    link_.Disconnect();
    if (afterDisconnect) afterDisconnect();
  }
  // The logout runs after the handler; here the test sees when it was posted.
  void PostLogout() override { logoutPostedAfterPrompts.push_back(prompts.prompts().size()); }
  void MarkHistoryStale() override { ++staleMarks; }
  DownloadHistory& history() override { return downloads; }
  std::string userName() const override { return user; }
  PhoneLink& phoneLink() override { return link_; }
  ServerContext& serverContext() override { return context_; }
  WaitHost& waitHost() override { return wait; }
  Pump& pump() override { return *activePump; }
  Prompter& prompter() override { return prompts; }
  Clock& clock() override { return scaledClock; }

  ScriptedPrompter prompts;
  RecordingWaitHost wait;
  BlockingPump blockingPump;
  Pump* activePump = &blockingPump;
  ScaledClock scaledClock{0.0};
  DownloadHistory downloads;
  RecordingDirectory directory;
  std::string user;
  std::function<void()> afterConnect;
  std::function<void()> afterDisconnect;
  int connects = 0;
  int disconnects = 0;
  int staleMarks = 0;
  std::vector<std::size_t> logoutPostedAfterPrompts;

 private:
  PhoneLinkContext makeContext() {
    PhoneLinkContext c;
    c.libs = vesk_library_table();
    c.prompter = &prompts;
    c.wait = &wait;
    c.pump = &blockingPump;
    c.clock = &scaledClock;
    const int port = comPort_;
    c.settings = [port] { return LinkSettings{port, 8, 0}; };
    c.directory = &directory;
    return c;
  }

  ServerContext& context_;
  int comPort_;
  PhoneLink link_;
};

// One test's server account, phone, settings folder and frame. The account may load ring
// tones and wallpapers; its phone limit is given.
class LoaderSession {
 public:
  static constexpr const char* kPassword = "loader pass 42";

  explicit LoaderSession(int phoneLimit = 3, PhoneOptions phoneOptions = {},
                         const std::string& user = "dev1")
      : phone(std::move(phoneOptions)), frame(context, phone.port()) {
    settings.usePorts(phone.portsDir());
    server.addUser(user, kPassword, true, true, phoneLimit);
    server.start();
    phone.start();
    context.siteUrl = server.siteUrl();
    context.caFile = server.caFile();
    context.prompter = &frame.prompts;
    context.cookies = &cookies;
    frame.user = user;
  }

  // Logs the user in (the session cookie goes to the shared jar) and tells the phone link;
  // true when the server accepted the login.
  bool login() {
    frame.phoneLink().SetLoggedIn(1);
    ServerConnection connection(context);
    if (connection.Open() != 1) return false;
    AccountRights rights;
    return connection.Login(frame.user, kPassword, rights) == 1;
  }

  // The server's own listing of the account's downloads: one line per download,
  // "IMEI<TAB>name<TAB>size<TAB>date" with the texts quoted.
  std::vector<std::string> serverDownloads() {
    const std::string listing = server.runCommand({"history", frame.user});
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < listing.size()) {
      std::size_t end = listing.find('\n', start);
      if (end == std::string::npos) end = listing.size();
      const std::string line = listing.substr(start, end - start);
      if (line.find('\t') != std::string::npos) lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }
  // "name<TAB>size" of each download the server holds, in its order.
  std::vector<std::string> serverNamesAndSizes() {
    std::vector<std::string> out;
    for (const std::string& line : serverDownloads()) {
      const std::size_t a = line.find('\t');
      const std::size_t b = line.find('\t', a + 1);
      const std::size_t c = line.find('\t', b + 1);
      std::string name = line.substr(a + 1, b - a - 1);
      if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
      out.push_back(name + "\t" + line.substr(b + 1, c - b - 1));
    }
    return out;
  }
  std::string serverAccountState() {
    const std::string listing = server.runCommand({"history", frame.user});
    const std::size_t at = listing.find("state: ");
    return at == std::string::npos ? "" : listing.substr(at + 7, listing.find('\n', at) - at - 7);
  }

  // The downloads the frame's history holds for the connected phone: "name<TAB>size".
  std::vector<std::string> historyNamesAndSizes() const {
    std::vector<std::string> out;
    for (int i = 0; i < frame.downloads.GetPhoneCount(); ++i)
      for (const DownloadRecord& r : *frame.downloads.GetPhone(i).downloads)
        out.push_back(FieldText(r.filename) + "\t" + std::to_string(r.filesize));
    return out;
  }

  SettingsSandbox settings;
  TempFolder files;
  VirtualPhone phone;
  DevServer server;
  CookieJar cookies;
  ServerContext context;
  TestLoaderFrame frame;
};

// The texts a test expects, in one place.
inline std::string NameAndSize(const std::string& name, std::size_t size) {
  return name + "\t" + std::to_string(size);
}

}  // namespace tarrowby::test
