// Several tarrowby-server processes on one PostgreSQL database behave as one server: a
// session begun at one works at the other, the phone limit and the lock-out hold across them,
// and when PostgreSQL stops under them they answer 503 (health and requests alike), write
// nothing half-way, and serve again once it is back, without a restart.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>
#include <vector>

#include "LoaderPeer.h"
#include "tests/support/haproxy/HaProxy.h"
#include "tests/support/postgres/PostgresServer.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

// GET over TLS verified against the CA (or plain HTTP); the status, 0 when no answer came.
long getStatus(const std::string& url, const std::string& caFile, std::string* body = nullptr) {
  // An empty caFile skips CAINFO, which lets the same helper fetch the plain-HTTP metrics address;
  // the body is collected only when the caller asks for it.
  CURL* curl = curl_easy_init();
  std::string text;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // The unary plus turns the capture-free lambda into a plain function pointer, which
  // curl_easy_setopt's variadic argument requires.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &text);
  long status = 0;
  // The status stays 0 on refusal, on a TLS failure or after the 10-second timeout, so callers can
  // tell "no answer" apart from any HTTP status.
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (body) *body = text;
  return status;
}

class InstancesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter gives each test in the process its own database name, so a test never sees rows
    // left behind by another.
    static int databases = 0;
    database = "instances_" + std::to_string(++databases);
    postgres.createDatabase(database);
    // Both servers use the same database URI, which must be set before either one starts.
    for (DevServer* server : {&a, &b}) server->useDatabase(postgres.uri(database));
    // The phone limit of 3 is the number that RacingReportsOverBothHoldThePhoneLimit counts
    // against.
    a.addUser("alice", "alice-pw", true, true, /*phoneLimit=*/3);
    // Port 0 lets the system choose the metrics port; metrics() later finds the real address in
    // a's log.
    a.start({"--metrics-listen", "127.0.0.1:0"});
    // One certificate for both (a's, from a's CA), as behind a balancer that passes TLS
    // through.
    b.start({"--cert", a.certFile(), "--key", a.keyFile()});
  }

  std::string health(DevServer& server) { return server.siteUrl() + "/health"; }
  // If no metrics address is found, the returned text contains the whole log, so a failing check
  // on it prints that log.
  std::string metrics() {
    std::smatch found;
    std::string log = a.log();
    if (!std::regex_search(log, found,
                           std::regex("metrics on (http://127\\.0\\.0\\.1:[0-9]+/metrics)"))) {
      return "no metrics address in the log: " + log;
    }
    std::string text;
    getStatus(found[1], "", &text);
    return text;
  }
  static std::string status(const HttpAnswer& answer) { return answerVar(answer.body, "status"); }

  PostgresServer postgres;
  std::string database;
  DevServer a;
  DevServer b;
};

TEST_F(InstancesTest, ASessionBegunAtOneWorksAtTheOther) {
  LoaderPeer atA(a.siteUrl(), a.caFile());
  ASSERT_EQ(status(atA.login("alice", "alice-pw")), "VALID");
  LoaderPeer atB(b.siteUrl(), a.caFile());
  // The cookie is carried from a to b, so b must recognise a session it did not create.
  atB.useCookie(atA.sessionCookie());
  EXPECT_EQ(status(atB.update("alice", "352000000000001", "game.jar", 100)), "VALID");
  HttpAnswer history = atA.history("alice");
  EXPECT_EQ(status(history), "VALID");
  ASSERT_EQ(answerEntries(history.body).size(), 1u);
  EXPECT_EQ(answerEntries(history.body)[0].filename, "game.jar");
  // A session neither instance began is refused by both.
  atB.useCookie("tarrowby_session=0123456789abcdef0123456789abcdef");
  EXPECT_NE(status(atB.history("alice")), "VALID");
}

TEST_F(InstancesTest, RacingReportsOverBothHoldThePhoneLimit) {
  LoaderPeer login(a.siteUrl(), a.caFile());
  ASSERT_EQ(status(login.login("alice", "alice-pw")), "VALID");
  const std::string cookie = login.sessionCookie();
  std::vector<std::string> statuses(16);
  std::vector<std::thread> clients;
  // Sixteen reports alternate between a and b, each with its own phone: i = 0 gives
  // 353000000000010 and i = 15 gives 353000000000025, all 15 digits long.
  for (int i = 0; i < 16; ++i) {
    clients.emplace_back([&, i] {
      DevServer& server = i % 2 ? b : a;
      LoaderPeer peer(server.siteUrl(), a.caFile());
      peer.useCookie(cookie);
      statuses[i] =
          status(peer.update("alice", "3530000000000" + std::to_string(10 + i), "x.jar", 1));
    });
  }
  for (std::thread& client : clients) client.join();
  int valid = 0;
  for (const std::string& answer : statuses) valid += answer == "VALID";
  // Exactly three may pass: one more would mean the two servers raced past the limit.
  EXPECT_EQ(valid, 3);
  EXPECT_NE(a.runCommand({"user", "show", "alice"}).find("disabled"), std::string::npos);
  // The phones table ends with 4 rows.
  EXPECT_EQ(postgres.query(database, "SELECT count(*) FROM phones"), "4\n")
      << "the three within the limit and the one that disabled the account";
}

TEST_F(InstancesTest, WrongPasswordsSpreadOverBothLockTheAccount) {
  // With i = 0..4 the attempts go to a, b, a, b, a, so the lock-out count has to be shared to
  // reach five.
  for (int i = 0; i < 5; ++i) {
    DevServer& server = i % 2 ? b : a;
    LoaderPeer peer(server.siteUrl(), a.caFile());
    // The fifth, which locks the account, already says so.
    EXPECT_EQ(status(peer.login("alice", "wrong")), i < 4 ? "INVALID PASSWORD" : "ACCOUNT LOCKED")
        << i;
  }
  // The correct password is then refused at both servers.
  for (DevServer* server : {&a, &b}) {
    LoaderPeer peer(server->siteUrl(), a.caFile());
    EXPECT_EQ(status(peer.login("alice", "alice-pw")), "ACCOUNT LOCKED");
  }
}

TEST_F(InstancesTest, AStoppedDatabaseIs503UntilItIsBack) {
  LoaderPeer peer(b.siteUrl(), a.caFile());
  ASSERT_EQ(status(peer.login("alice", "alice-pw")), "VALID");
  ASSERT_EQ(status(peer.update("alice", "354000000000001", "before.jar", 1)), "VALID");
  EXPECT_EQ(getStatus(health(a), a.caFile()), 200);

  // Health answers from a check made twice a second: within a second or so it tells.
  auto healthBecomes = [&](DevServer& server, long wanted) {
    long got = 0;
    // Up to 30 tries 100 ms apart, about 3 seconds, which covers a check made twice a second.
    for (int i = 0; i < 30 && (got = getStatus(health(server), a.caFile())) != wanted; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return got;
  };
  postgres.stop();
  for (DevServer* server : {&a, &b}) EXPECT_EQ(healthBecomes(*server, 503), 503);
  // The session began at b before the stop, so this update fails on the database, not on the
  // login.
  HttpAnswer during = peer.update("alice", "354000000000001", "during.jar", 1);
  EXPECT_EQ(during.status, 503) << during.body;
  EXPECT_NE(status(during), "VALID");
  EXPECT_NE(during.body.find("the database does not answer"), std::string::npos) << during.body;
  // A fresh login at a is refused with 503 as well, not only requests on an existing session.
  HttpAnswer login = LoaderPeer(a.siteUrl(), a.caFile()).login("alice", "alice-pw");
  EXPECT_EQ(login.status, 503);
  EXPECT_NE(b.log().find("database unavailable"), std::string::npos) << b.log();

  // The same server processes must recover by themselves once PostgreSQL is back.
  postgres.start();
  for (DevServer* server : {&a, &b}) EXPECT_EQ(healthBecomes(*server, 200), 200);
  EXPECT_EQ(status(peer.update("alice", "354000000000001", "after.jar", 1)), "VALID");
  std::vector<HistoryEntry> entries = answerEntries(peer.history("alice").body);
  ASSERT_EQ(entries.size(), 2u) << "nothing of the failed report was kept";
  EXPECT_EQ(entries[0].filename, "before.jar");
  EXPECT_EQ(entries[1].filename, "after.jar");

  // The operator sees it all in the metrics.
  std::string text = metrics();
  // Exactly one login got a 503, the one at a above; health gets no fixed count because it was
  // polled a varying number of times.
  EXPECT_NE(text.find("tarrowby_requests_total{operation=\"login\",outcome=\"503\"} 1"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("tarrowby_requests_total{operation=\"health\",outcome=\"503\"} "),
            std::string::npos)
      << text;
  // A database error counter still at 0 would mean the outage went uncounted.
  EXPECT_EQ(text.find("tarrowby_database_errors_total 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("tarrowby_database_up 1"), std::string::npos) << text;
  EXPECT_NE(text.find("tarrowby_request_duration_seconds_count{operation=\"health\"} "),
            std::string::npos)
      << text;
}

TEST_F(InstancesTest, ABalancerChecksHealthAndSendsAroundWhatIsDown) {
  // The balancer checks each server's health address, verified against a's CA, which also signed
  // the certificate b uses.
  HaProxy balancer({a.port(), b.port()}, a.path() + "/health", a.caFile());
  ASSERT_TRUE(balancer.waitForBackendsUp(2)) << balancer.log();
  const std::string site = "https://127.0.0.1:" + std::to_string(balancer.port()) + a.path();
  LoaderPeer loader(site, a.caFile());
  ASSERT_EQ(status(loader.login("alice", "alice-pw")), "VALID");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(status(loader.update("alice", "357000000000001", "round.jar", i)), "VALID") << i;
  }
  // One server gone: the balancer's checks take it out and every request still succeeds.
  a.stop();
  // After a stops, only b should still pass the balancer's checks.
  ASSERT_TRUE(balancer.waitForBackendsUp(1)) << balancer.log();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(status(loader.update("alice", "357000000000001", "one.jar", i)), "VALID") << i;
  }
  // The database gone: the health address says so and the balancer takes the server out too.
  postgres.stop();
  // With the database down, b's health answers 503, so no backend stays up.
  EXPECT_TRUE(balancer.waitForBackendsUp(0)) << balancer.log();
  postgres.start();
  // Only b comes back, since a is still stopped.
  EXPECT_TRUE(balancer.waitForBackendsUp(1)) << balancer.log();
  // Four reports before a stopped and four after make 8 entries.
  EXPECT_EQ(answerEntries(loader.history("alice").body).size(), 8u);
}

TEST_F(InstancesTest, TheAdministratorsCommandsWorkOnTheSharedDatabase) {
  a.addUser("bob", "bob-pw", false, false, 2);
  struct Case {
    std::vector<std::string> options;
    std::vector<const char*> shown;
  } cases[] = {
      {{"--ringtones", "--phone-limit", "5"},
       {"ring tones: yes", "wallpaper: no", "phone limit: 5"}},
      {{"--disable"}, {"state: disabled", "phone limit: 5"}},
      {{"--enable", "--wallpaper"}, {"state: active", "wallpaper: yes"}},
  };
  for (const Case& c : cases) {
    // The command names BOB while the checks show bob, so the test expects user names to match
    // regardless of case.
    std::vector<std::string> args{"user", "set", "BOB"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    b.runCommand(args);
    // The cases build on each other: the phone limit of 5 set by the first case must still show
    // after the disable.
    std::string shown = a.runCommand({"user", "show", "bob"});
    for (const char* text : c.shown)
      EXPECT_NE(shown.find(text), std::string::npos) << text << shown;
  }
  // A new password set at one machine is the one every instance checks.
  b.runCommand({"user", "set", "bob", "--password-stdin"}, "new-pw\n");
  LoaderPeer peer(a.siteUrl(), a.caFile());
  EXPECT_EQ(status(peer.login("bob", "bob-pw")), "INVALID PASSWORD");
  ASSERT_EQ(status(peer.login("bob", "new-pw")), "VALID");
  ASSERT_EQ(status(peer.update("bob", "356000000000001", "tiles.jar", 4321)), "VALID");
  std::string history = b.runCommand({"history", "bob"});
  // The history command prints the quoted phone, the quoted file name and the size, separated by
  // tabs.
  EXPECT_NE(history.find("\"356000000000001\"\t\"tiles.jar\"\t4321"), std::string::npos) << history;
}

}  // namespace
}  // namespace tarrowby::test
