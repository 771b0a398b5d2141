// Requests that race: reports of new phones against the phone limit and wrong passwords
// against the lock-out behave as if they came one after another.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "LoaderPeer.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

// Runs body(i) for i in [0, count) on threads of their own, released together.
template <typename Body>
void race(int count, Body body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < count) std::this_thread::yield();
      body(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(RaceTest, NewPhonesRacingPastTheLimitAreAcceptedOnlyUpToIt) {
  DevServer server;
  server.addUser("alice", "alice-pw", true, true, /*phoneLimit=*/3);
  server.start();
  LoaderPeer first(server.siteUrl(), server.caFile());
  ASSERT_EQ(answerVar(first.login("alice", "alice-pw").body, "status"), "VALID");

  constexpr int kClients = 16;
  std::vector<std::string> statuses(kClients);
  race(kClients, [&](int i) {
    LoaderPeer peer(server.siteUrl(), server.caFile());
    peer.useCookie(first.sessionCookie());
    char imei[16];
    std::snprintf(imei, sizeof imei, "35a00000000%04d", i);
    statuses[i] = answerVar(peer.update("alice", imei, "game.jar", 10).body, "status");
  });
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "VALID"), 3);
  // The report that passed the limit disabled the account; those after it were refused
  // (or found their session ended with it).
  EXPECT_GE(std::count(statuses.begin(), statuses.end(), "DISABLED"), 1);
  for (const std::string& status : statuses) {
    EXPECT_TRUE(status == "VALID" || status == "DISABLED" || status == "NOT LOGGED IN") << status;
  }
  const std::string history = server.runCommand({"history", "alice"});
  EXPECT_NE(history.find("phones used: 4\n"), std::string::npos) << history;
  EXPECT_NE(history.find("downloads: 4\n"), std::string::npos) << history;
  EXPECT_NE(history.find("state: disabled\n"), std::string::npos) << history;
}

TEST(RaceTest, WrongPasswordsRacingLockTheAccountOnce) {
  DevServer server;
  server.addUser("alice", "alice-pw", true, true);
  server.start();
  constexpr int kClients = 12;
  std::vector<std::string> statuses(kClients);
  race(kClients, [&](int i) {
    LoaderPeer peer(server.siteUrl(), server.caFile());
    statuses[i] = answerVar(peer.login("alice", "wrong-" + std::to_string(i)).body, "status");
  });
  // Four counted, the fifth locked, the rest found it locked.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "INVALID PASSWORD"), 4);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "ACCOUNT LOCKED"), kClients - 4);
  const std::string shown = server.runCommand({"user", "show", "alice"});
  EXPECT_NE(shown.find("address \"127.0.0.1\": locked until "), std::string::npos) << shown;
  EXPECT_NE(shown.find(", lock-outs 1\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("state: active\n"), std::string::npos) << shown;
}

}  // namespace
}  // namespace tarrowby::test
