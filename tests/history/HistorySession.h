#pragma once
// A developer account on the real developer server (its own process, TLS on loopback) and a
// frame that retrieves that account's history from it, with a counting wait, a blocking pump
// and scripted message boxes.
#include <atomic>
#include <string>
#include <thread>

#include "history/HistoryFrame.h"
#include "history/ServerHistoryFetch.h"
#include "phone/PhoneIdentity.h"
#include "siteclient/ServerConnection.h"
#include "tests/support/common/ScriptedPrompter.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {

class TestHistoryFrame : public HistoryFrame {
 public:
  explicit TestHistoryFrame(ServerContext& context) : context_(context) {}

  WaitHost& waitHost() override { return wait; }
  Pump& pump() override { return blockingPump; }
  Prompter& prompter() override { return prompts; }
  std::string userName() const override { return user; }
  HistoryFetch fetchHistory(const std::string& name, HistoryRecords& records) override {
    fetchThread = std::this_thread::get_id();
    waitDepthDuringFetch = wait.depth();
    ++fetches;
    return FetchHistoryFromServer(context_, name, records);
  }

  CountingWaitHost wait;
  BlockingPump blockingPump;
  ScriptedPrompter prompts;
  std::string user;
  std::thread::id fetchThread;
  std::atomic<int> waitDepthDuringFetch{-1};
  std::atomic<int> fetches{0};

 private:
  ServerContext& context_;
};

class HistorySession {
 public:
  explicit HistorySession(const std::string& user = "dev1", int phoneLimit = 3) : frame(context) {
    server.addUser(user, kPassword, true, true, phoneLimit);
    server.start();
    context.siteUrl = server.siteUrl();
    context.caFile = server.caFile();
    context.prompter = &frame.prompts;
    context.cookies = &cookies;
    frame.user = user;
  }

  // Logs the frame's user in on a connection of its own; the session cookie is shared.
  int login() {
    ServerConnection connection(context);
    if (connection.Open() != 1) return 0;
    AccountRights rights;
    return connection.Login(frame.user, kPassword, rights);
  }

  // Reports one download to the phone with this IMEI, as a loader does after installing.
  int report(const std::string& imei, const std::string& file, int size) {
    PhoneIdentity phone{};
    setSlot(phone.imei, imei);
    ServerConnection connection(context);
    if (connection.Open() != 1) return 0;
    return connection.ReportUpdate(phone, frame.user, file, size);
  }

  static constexpr const char* kPassword = "correct horse 7";

  DevServer server;
  CookieJar cookies;
  ServerContext context;
  TestHistoryFrame frame;
};

}  // namespace tarrowby::test
