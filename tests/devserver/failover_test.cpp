// A primary PostgreSQL with a synchronous standby, two servers on the multi-host URI, loaders
// reporting: the primary dies at once (immediate shutdown) and the standby is promoted. Every
// report answered VALID is in the promoted database, health says 503 only while no writable
// database answers, and both servers answer VALID again without a restart.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LoaderPeer.h"
#include "tests/support/postgres/PostgresServer.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string status(const HttpAnswer& answer) { return answerVar(answer.body, "status"); }

// The health address's status over TLS verified against caFile; 0 when no answer came.
long healthStatus(const DevServer& server, const std::string& caFile) {
  CURL* curl = curl_easy_init();
  const std::string url = server.siteUrl() + "/health";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION,
      +[](char*, size_t size, size_t count, void*) { return size * count; });
  long code = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(curl);
  return code;
}

// The health address's status once it is `wanted`, or the last one after 3 seconds: the server
// asks its database twice a second and answers from what it heard last.
long healthBecomes(const DevServer& server, const std::string& caFile, long wanted) {
  long got = 0;
  for (int i = 0; i < 30 && (got = healthStatus(server, caFile)) != wanted; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return got;
}

TEST(Failover, APromotedStandbyHoldsEveryValidReportAndTheServersCarryOn) {
  PostgresServer primary(Durability::Replicated);
  primary.createDatabase("tarrowby");
  PostgresServer standby(primary, "tarrowby_standby");
  primary.requireSynchronousStandby("tarrowby_standby");
  const std::string uri = "postgresql:///tarrowby?host=" + primary.socketDir() + "," +
                          standby.socketDir() + "&user=postgres&target_session_attrs=read-write";

  DevServer a;
  DevServer b;
  a.useDatabase(uri);
  b.useDatabase(uri);
  a.addUser("hana", "hana-pw", false, false, 10);
  a.start();
  b.start({"--cert", a.certFile(), "--key", a.keyFile()});
  const pid_t serverA = a.pid();
  const pid_t serverB = b.pid();

  std::mutex mutex;
  std::set<std::string> valid;
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int client = 0; client < 4; ++client) {
    clients.emplace_back([&, client] {
      DevServer& server = client % 2 ? b : a;
      LoaderPeer peer(server.siteUrl(), a.caFile());
      bool loggedIn = false;
      for (int n = 0; !stop; ++n) {
        if (!loggedIn) loggedIn = status(peer.login("hana", "hana-pw")) == "VALID";
        const std::string file = "f" + std::to_string(client) + "-" + std::to_string(n) + ".jar";
        if (loggedIn && status(peer.update("hana", "36000000000000" + std::to_string(client), file,
                                           n)) == "VALID") {
          std::lock_guard<std::mutex> lock(mutex);
          valid.insert(file);
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  primary.stopImmediately();
  // No writable database while the standby still follows the dead primary.
  EXPECT_EQ(healthBecomes(a, a.caFile(), 503), 503);
  EXPECT_EQ(healthBecomes(b, a.caFile(), 503), 503);
  standby.promote();
  const Clock::time_point promoted = Clock::now();

  // Each server, asked afresh, answers VALID again within 20 seconds.
  for (DevServer* server : {&a, &b}) {
    bool answered = false;
    while (!answered && Clock::now() - promoted < std::chrono::seconds(20)) {
      LoaderPeer peer(server->siteUrl(), a.caFile());
      answered = status(peer.login("hana", "hana-pw")) == "VALID" &&
                 status(peer.update("hana", "360000000000009", "after.jar", 1)) == "VALID";
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(answered) << server->log();
    EXPECT_EQ(healthBecomes(*server, a.caFile(), 200), 200);
  }
  EXPECT_LT(Clock::now() - promoted, std::chrono::seconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop = true;
  for (std::thread& client : clients) client.join();

  EXPECT_EQ(a.pid(), serverA) << "not restarted";
  EXPECT_EQ(b.pid(), serverB) << "not restarted";
  ASSERT_GT(valid.size(), 20u) << "the clients reported before and after";
  const std::string stored = standby.query("tarrowby", "SELECT filename FROM downloads");
  std::set<std::string> kept;
  std::size_t start = 0;
  for (std::size_t end; (end = stored.find('\n', start)) != std::string::npos; start = end + 1) {
    kept.insert(stored.substr(start, end - start));
  }
  for (const std::string& file : valid) EXPECT_TRUE(kept.count(file)) << file << " was lost";
}

TEST(Failover, AReportTheStandbyNeverConfirmedIsNotAnsweredValid) {
  PostgresServer primary(Durability::Replicated);
  primary.createDatabase("tarrowby");
  PostgresServer standby(primary, "tarrowby_standby");
  primary.requireSynchronousStandby("tarrowby_standby");
  DevServer server;
  server.useDatabase(primary.uri("tarrowby"));
  server.addUser("ivo", "ivo-pw", false, false, 3);
  server.start();
  LoaderPeer peer(server.siteUrl(), server.caFile());
  ASSERT_EQ(status(peer.login("ivo", "ivo-pw")), "VALID");
  ASSERT_EQ(status(peer.update("ivo", "361000000000001", "confirmed.jar", 1)), "VALID");

  // Without its standby the primary holds the commit; an administrator cancels the wait. The
  // row is then committed on the primary alone, and the report must not be answered VALID.
  standby.stop();
  HttpAnswer answer;
  std::thread report([&] { answer = peer.update("ivo", "361000000000001", "unconfirmed.jar", 2); });
  const std::string waiting =
      "SELECT pid FROM pg_stat_activity WHERE wait_event = 'SyncRep' LIMIT 1";
  auto deadline = Clock::now() + std::chrono::seconds(20);
  std::string pid;
  while (pid.empty() && Clock::now() < deadline) {
    pid = primary.query("postgres", waiting);
    if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(pid.empty()) << "the report's commit never waited for the standby";
  primary.query("postgres", "SELECT pg_cancel_backend(" + pid.substr(0, pid.size() - 1) + ")");
  report.join();
  EXPECT_EQ(answer.status, 503) << answer.body;
  EXPECT_NE(status(answer), "VALID");
  // The log is read from the server's output as it comes: stopping the server takes it all.
  server.stop();
  EXPECT_NE(server.log().find("did not confirm"), std::string::npos) << server.log();
}

}  // namespace
}  // namespace tarrowby::test
