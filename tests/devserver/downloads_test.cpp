// "update" and "history" against the real server: the session they need, downloads grouped
// by phone, the phone limit, and texts with markup and form characters kept unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "LoaderPeer.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

// Each test gets its own DevServer with two accounts: alice with a phone limit of 2, and bob with
// the default limit, which the history test expects to be 3.
class DownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.addUser("alice", "alice-pw", true, true, /*phoneLimit=*/2);
    server.addUser("bob", "bob-pw", true, true);
    server.start();
  }

  // A peer logged in as the user.
  std::unique_ptr<LoaderPeer> loggedIn(const std::string& user, const std::string& password) {
    // Each call makes a new peer, so each holds its own session cookie. A failed login is recorded
    // as a test failure, but the peer is still returned, so the test goes on with a peer that has
    // no session.
    auto peer = std::make_unique<LoaderPeer>(server.siteUrl(), server.caFile());
    HttpAnswer answer = peer->login(user, password);
    EXPECT_EQ(answerVar(answer.body, "status"), "VALID") << answer.body;
    return peer;
  }

  // Checks that the transfer worked and the HTTP status was 200 before reading the answer's
  // "status". Refusals such as "NOT LOGGED IN" and "DISABLED" also arrive as 200 answers and pass
  // through here.
  static std::string status(const HttpAnswer& answer) {
    EXPECT_EQ(answer.curlCode, 0);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answerVar(answer.body, "status");
  }

  DevServer server;
};

TEST_F(DownloadsTest, HistoryListsEachPhonesDownloadsTogether) {
  auto alice = loggedIn("alice", "alice-pw");
  // Even with no downloads, the history carries the phone limit and a count of zero.
  HttpAnswer empty = alice->history("alice");
  EXPECT_EQ(status(empty), "VALID");
  EXPECT_EQ(answerVar(empty.body, "phone_limit"), "2");
  EXPECT_EQ(answerVar(empty.body, "num_entries"), "0");
  EXPECT_TRUE(answerEntries(empty.body).empty());

  // Phones A, B, A, and A again with its IMEI in other letters: still phone A.
  EXPECT_EQ(status(alice->update("alice", "35a0000000000a1", "game.jar", 12345)), "VALID");
  EXPECT_EQ(status(alice->update("alice", "35a0000000000b2", "ring.mid", 321)), "VALID");
  EXPECT_EQ(status(alice->update("alice", "35a0000000000a1", "paper.gif", 0)), "VALID");
  // The name and IMEI differ from the first report only in letter case, and the entry still counts
  // as phone A. It is expected back in the lowercase form, with 2147483647, the largest 32-bit
  // signed value, as its size.
  EXPECT_EQ(status(alice->update("Alice", "35A0000000000A1", "big.jar", 2147483647)), "VALID");

  HttpAnswer history = alice->history("alice");
  EXPECT_EQ(status(history), "VALID");
  EXPECT_EQ(answerVar(history.body, "phone_limit"), "2");
  EXPECT_EQ(answerVar(history.body, "num_entries"), "4");
  std::vector<HistoryEntry> entries = answerEntries(history.body);
  ASSERT_EQ(entries.size(), 4u);
  // Expected order: phone A's three downloads in report order, then phone B's one.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"35a0000000000a1", "game.jar"},
      {"35a0000000000a1", "paper.gif"},
      {"35a0000000000a1", "big.jar"},
      {"35a0000000000b2", "ring.mid"}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].imei, expected[i].first);
    EXPECT_EQ(entries[i].filename, expected[i].second);
    // The server's local time: 16 characters, within the loader's 17-character field.
    EXPECT_TRUE(std::regex_match(entries[i].date, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d)")))
        << entries[i].date;
  }
  // Sizes come back as decimal text, including zero and the 32-bit maximum.
  EXPECT_EQ(entries[0].filesize, "12345");
  EXPECT_EQ(entries[1].filesize, "0");
  EXPECT_EQ(entries[2].filesize, "2147483647");
  EXPECT_EQ(entries[3].filesize, "321");
  // The array's length attribute has to match the number of entries.
  EXPECT_NE(history.body.find("<array length='4'>"), std::string::npos) << history.body;

  // Another account's history is its own.
  auto bob = loggedIn("bob", "bob-pw");
  HttpAnswer bobs = bob->history("bob");
  EXPECT_EQ(answerVar(bobs.body, "num_entries"), "0");
  EXPECT_EQ(answerVar(bobs.body, "phone_limit"), "3");
}

// A history larger than one piece (64 KiB) is written as the store reads it and sent chunked:
// no length is announced, every entry arrives in order, and the request is logged once the
// answer has gone, with its number of entries.
TEST_F(DownloadsTest, ALargeHistoryArrivesWholeInChunks) {
  auto alice = loggedIn("alice", "alice-pw");
  constexpr int kReports = 300;
  // Each filename is about 235 characters, so 300 of them already come to about 70,500 bytes. That
  // is more than 65,536, which guarantees the body exceeds 64 KiB.
  const std::string padding(230, 'x');
  for (int i = 0; i < kReports; ++i) {
    // Even reports go to phone A and odd ones to phone B.
    const std::string imei = i % 2 ? "35a0000000000b2" : "35a0000000000a1";
    ASSERT_EQ(status(alice->update("alice", imei, std::to_string(i) + padding + ".jar", i)),
              "VALID")
        << i;
  }
  HttpAnswer history = alice->history("alice");
  EXPECT_EQ(status(history), "VALID");
  EXPECT_GT(history.body.size(), 64u * 1024u);
  EXPECT_EQ(history.contentLength, -1) << "sent chunked, without a length";
  EXPECT_EQ(answerVar(history.body, "num_entries"), std::to_string(kReports));
  std::vector<HistoryEntry> entries = answerEntries(history.body);
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kReports));
  // Phone A's downloads (the even ones) first, then phone B's, each in the order reported.
  for (int i = 0; i < kReports; ++i) {
    // Maps list position to report number, with kReports / 2 = 150. For example, i = 0 gives 0, i
    // = 149 gives 298, i = 150 gives 1 and i = 299 gives 299.
    const int n = i < kReports / 2 ? 2 * i : 2 * (i - kReports / 2) + 1;
    EXPECT_EQ(entries[i].filename, std::to_string(n) + padding + ".jar") << i;
  }
  // The log line is written only after the answer has gone out, so it may not be there yet when
  // history() returns. The loop polls every 20 ms for up to 5 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const std::string logged = "user=\"alice\" -> \"VALID " + std::to_string(kReports) + " entries\"";
  while (server.log().find(logged) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(server.log().find(logged), std::string::npos) << server.log();
}

TEST_F(DownloadsTest, HistoryAndUpdateNeedTheUsersOwnSession) {
  auto alice = loggedIn("alice", "alice-pw");
  auto bob = loggedIn("bob", "bob-pw");
  const std::string aliceCookie = alice->sessionCookie();
  ASSERT_FALSE(aliceCookie.empty());

  LoaderPeer stranger(server.siteUrl(), server.caFile());
  // Each case pairs a cookie with the user named in the request. The stranger never logs in, and
  // its cookie is replaced for every case.
  struct Case {
    const char* what;
    std::string cookie;
    std::string user;
  } cases[] = {
      {"no cookie", "", "alice"},
      {"another user's cookie", bob->sessionCookie(), "alice"},
      {"own cookie, another user's name", aliceCookie, "bob"},
      {"a made-up session", "tarrowby_session=0123456789abcdef0123456789abcdef", "alice"},
      {"a malformed session", "tarrowby_session=../../etc", "alice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stranger.useCookie(c.cookie);
    EXPECT_EQ(status(stranger.history(c.user)), "NOT LOGGED IN");
    // The same session check has to hold for update as well as history.
    EXPECT_EQ(status(stranger.update(c.user, "35a0000000000c3", "x.jar", 1)), "NOT LOGGED IN");
  }
  // Nothing was recorded for either account.
  EXPECT_EQ(answerVar(alice->history("alice").body, "num_entries"), "0");
  EXPECT_EQ(answerVar(bob->history("bob").body, "num_entries"), "0");

  // The session is the user's whatever the letter case of the name, and among other cookies.
  stranger.useCookie("other=1; " + aliceCookie + "; more=2");
  EXPECT_EQ(status(stranger.update("ALICE", "35a0000000000c3", "x.jar", 1)), "VALID");
  EXPECT_EQ(answerVar(alice->history("alice").body, "num_entries"), "1");
}

TEST_F(DownloadsTest, ANewPhonePastTheLimitIsRecordedAndDisablesTheAccount) {
  auto alice = loggedIn("alice", "alice-pw");
  // With a limit of 2, two distinct phones are accepted.
  EXPECT_EQ(status(alice->update("alice", "111111111111111", "a.jar", 10)), "VALID");
  EXPECT_EQ(status(alice->update("alice", "222222222222222", "b.jar", 20)), "VALID");
  // A known phone is fine at the limit.
  EXPECT_EQ(status(alice->update("alice", "111111111111111", "c.jar", 30)), "VALID");
  // A third phone is past the limit of 2.
  EXPECT_EQ(status(alice->update("alice", "333333333333333", "d.jar", 40)), "DISABLED");

  // The session ends and the account stays disabled.
  EXPECT_EQ(status(alice->history("alice")), "NOT LOGGED IN");
  EXPECT_EQ(status(alice->update("alice", "111111111111111", "e.jar", 50)), "NOT LOGGED IN");
  LoaderPeer again(server.siteUrl(), server.caFile());
  // A login to the disabled account reports DISABLED and sets no cookie.
  EXPECT_EQ(status(again.login("alice", "alice-pw")), "DISABLED");
  EXPECT_TRUE(again.sessionCookie().empty());

  // The download and the phone were recorded all the same.
  std::string listing = server.runCommand({"history", "alice"});
  EXPECT_NE(listing.find("phones used: 3"), std::string::npos) << listing;
  EXPECT_NE(listing.find("downloads: 4"), std::string::npos) << listing;
  EXPECT_NE(listing.find("state: disabled"), std::string::npos) << listing;
  EXPECT_NE(listing.find("\"333333333333333\"\t\"d.jar\"\t40\t"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("e.jar"), std::string::npos) << listing;

  // Raising the limit and enabling the account lets the developer go on.
  server.runCommand({"user", "set", "alice", "--phone-limit", "3", "--enable"});
  auto back = loggedIn("alice", "alice-pw");
  EXPECT_EQ(status(back->update("alice", "333333333333333", "f.jar", 60)), "VALID");
  HttpAnswer history = back->history("alice");
  EXPECT_EQ(answerVar(history.body, "phone_limit"), "3");
  EXPECT_EQ(answerVar(history.body, "num_entries"), "5");
}

TEST_F(DownloadsTest, ALimitOfZeroRefusesTheFirstPhone) {
  // A limit of 0 makes even the first phone exceed it, yet that download is still counted.
  server.runCommand({"user", "set", "bob", "--phone-limit", "0"});
  auto bob = loggedIn("bob", "bob-pw");
  EXPECT_EQ(status(bob->update("bob", "444444444444444", "a.jar", 1)), "DISABLED");
  EXPECT_NE(server.runCommand({"history", "bob"}).find("downloads: 1"), std::string::npos);
}

TEST_F(DownloadsTest, NamesWithMarkupAndFormCharactersComeBackUnchanged) {
  // Both the name and the password mix markup, form-encoding and quote characters. The user is
  // added while the server is already running.
  const std::string user = "a<b&c'd+e%f=g \"h>i";
  const std::string password = "p&w<'+%= \"x";
  server.addUser(user, password, true, false);
  auto peer = loggedIn(user, password);

  const std::vector<std::string> names = {
      "<tag>&amp;.jar",  "it's+100%=done.mid", "a&b=c%20d+e.gif",
      "  two  spaces  ", "line\rend\ttab.jar", "%41%",
  };
  for (const std::string& name : names) {
    // The IMEI itself also carries such characters and is returned unchanged.
    EXPECT_EQ(status(peer->update(user, "35&<'+%=000001", name, 7)), "VALID") << name;
  }
  HttpAnswer history = peer->history(user);
  std::vector<HistoryEntry> entries = answerEntries(history.body);
  ASSERT_EQ(entries.size(), names.size()) << history.body;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(entries[i].filename, names[i]);
    EXPECT_EQ(entries[i].imei, "35&<'+%=000001");
  }
  std::string listing = server.runCommand({"history", user});
  EXPECT_NE(listing.find("user: " + user + "\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("\"it's+100%=done.mid\""), std::string::npos) << listing;
  // In the command-line listing, carriage return and tab inside a quoted name are shown as \x0d
  // and \x09, while the other characters appear as they are.
  EXPECT_NE(listing.find("\"line\\x0dend\\x09tab.jar\""), std::string::npos) << listing;
}

TEST_F(DownloadsTest, ConcurrentReportsAreAllRecorded) {
  // 4 peers × 5 reports = 20 entries. p % 2 chooses between two IMEIs, so peers 0 and 2 share one
  // phone and peers 1 and 3 the other.
  constexpr int kPeers = 4;
  constexpr int kReports = 5;
  std::vector<std::thread> threads;
  // Each thread increments only its own slot, so the threads share no counter.
  std::vector<int> accepted(kPeers, 0);
  for (int p = 0; p < kPeers; ++p) {
    threads.emplace_back([&, p] {
      LoaderPeer peer(server.siteUrl(), server.caFile());
      if (answerVar(peer.login("bob", "bob-pw").body, "status") != "VALID") return;
      for (int r = 0; r < kReports; ++r) {
        HttpAnswer answer = peer.update("bob", "55555555555555" + std::to_string(p % 2),
                                        "f" + std::to_string(p) + "-" + std::to_string(r), r);
        if (answerVar(answer.body, "status") == "VALID") ++accepted[p];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int p = 0; p < kPeers; ++p) EXPECT_EQ(accepted[p], kReports) << p;
  auto bob = loggedIn("bob", "bob-pw");
  HttpAnswer history = bob->history("bob");
  EXPECT_EQ(answerVar(history.body, "num_entries"), std::to_string(kPeers * kReports));
  std::vector<HistoryEntry> entries = answerEntries(history.body);
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kPeers * kReports));
  // Two phones, each listed in one run.
  int runs = 1;
  for (std::size_t i = 1; i < entries.size(); ++i) runs += entries[i].imei != entries[i - 1].imei;
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace tarrowby::test
