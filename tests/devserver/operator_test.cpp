// The operator's commands over the real server on both stores: the account list, an
// account's phones and their removal, the audit trail with client addresses and times, and
// the removal of old events by the running server.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LoaderPeer.h"
#include "tests/support/postgres/PostgresServer.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

// A function-local static starts one Postgres server on first use and keeps it for the whole test
// process; in this file only SetUp calls it, and only for the postgres parameter, so sqlite runs
// never start it.
PostgresServer& postgres() {
  static PostgresServer server;
  return server;
}

// One store the suite runs against: `name` becomes the test-name suffix through the generator
// passed to INSTANTIATE_TEST_SUITE_P, and `postgres` decides whether SetUp points the server at a
// new Postgres database.
struct StoreKind {
  const char* name;
  bool postgres;
};

const StoreKind kStores[] = {{"sqlite", false}, {"postgres", true}};

// Most protocol checks compare this "status" variable of an answer with strings such as "VALID",
// "DISABLED" or "ACCOUNT LOCKED".
std::string status(const HttpAnswer& answer) { return answerVar(answer.body, "status"); }

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The lines of a text that hold `part`.
std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  // Splits on '\n' only, and a last line without a newline still counts; an empty text gives no
  // lines. For "a\tb\nc\n" and part "\t" the result is {"a\tb"}, and after the final newline
  // `start` equals the size, so no empty trailing line is tested.
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (contains(line, part)) found.push_back(line);
    start = end + 1;
  }
  return found;
}

class OperatorTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  // The store is chosen first, then the three accounts are added, then the server starts, so every
  // account exists before any request arrives.
  void SetUp() override {
    if (GetParam().postgres) {
      // The static counter gives each Postgres test its own database, operator_1, operator_2 and
      // so on, so no test sees another's accounts, phones or events.
      static std::atomic<int> databases{0};
      const std::string name = "operator_" + std::to_string(++databases);
      postgres().createDatabase(name);
      server.useDatabase(postgres().uri(name));
    }
    // The list checks below show the two flags are ring tones and wallpaper and the number is the
    // phone limit: alice has both and 3, bob neither and 2, carol wallpaper only and 3.
    server.addUser("alice", "alice-pw", true, true, 3);
    server.addUser("bob", "bob-pw", false, false, 2);
    server.addUser("carol", "carol-pw", false, true, 3);
    server.start();
  }

  // A loader that logs in from this loopback address.
  std::unique_ptr<LoaderPeer> loggedIn(const std::string& user, const std::string& password,
                                       const std::string& from = "127.0.0.1") {
    // Each loader binds to its own source address, which is what the audit trail records for its
    // requests. A refused login is a non-fatal failure tagged with the user, and the peer is still
    // returned.
    auto peer = std::make_unique<LoaderPeer>(server.siteUrl(), server.caFile());
    peer->useSourceAddress(from);
    EXPECT_EQ(status(peer->login(user, password)), "VALID") << user;
    return peer;
  }
  // Five wrong passwords from one address; the audit test expects five login-failed events and a
  // lock of that address after the fifth. The answers are ignored because only the resulting lock
  // matters.
  void lockOut(const std::string& user, const std::string& from) {
    LoaderPeer peer(server.siteUrl(), server.caFile());
    peer.useSourceAddress(from);
    for (int i = 0; i < 5; ++i) peer.login(user, "wrong");
  }

  DevServer server;
};

TEST_P(OperatorTest, TheAccountListShowsRightsUseAndStateAsTextAndJson) {
  auto alice = loggedIn("alice", "alice-pw");
  // Two reports on the first IMEI and one on a second, so the list must show phones 2 and
  // downloads 3, and the phone list downloads 2 and 1.
  ASSERT_EQ(status(alice->update("alice", "356000000000001", "a.jar", 1)), "VALID");
  ASSERT_EQ(status(alice->update("alice", "356000000000001", "b.jar", 2)), "VALID");
  ASSERT_EQ(status(alice->update("alice", "356000000000002", "c.jar", 3)), "VALID");
  server.runCommand({"user", "set", "bob", "--disable"});
  lockOut("carol", "127.0.0.4");

  const std::string list = server.runCommand({"user", "list"});
  // Only account lines hold tabs, so exactly three tabbed lines means one line per account and
  // nothing extra.
  ASSERT_EQ(linesWith(list, "\t").size(), 3u) << list;
  // The last login must be a UTC time to the second ending in Z; bob never logged in, so his line
  // says "never".
  const std::regex aliceLine(
      "alice\tring tones, wallpaper\tphone limit 3\tphones 2\tdownloads 3\tactive\t"
      "last login \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n");
  EXPECT_TRUE(std::regex_search(list, aliceLine)) << list;
  EXPECT_TRUE(contains(list,
                       "bob\tno rights\tphone limit 2\tphones 0\tdownloads 0\tdisabled\t"
                       "last login never\n"))
      << list;
  // carol's lock is per address, reported as a count of locked addresses and an end time; `.*`
  // skips her limit, phone and download fields.
  EXPECT_TRUE(std::regex_search(list, std::regex("carol\twallpaper\t.*\tlocked for 1 address until "
                                                 "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\t")))
      << list;

  // Each state filter must leave one tabbed line, and rfind(x, 0) == 0 checks that the output
  // starts with that account's name and a tab.
  struct Filter {
    const char* state;
    const char* only;
  } filters[] = {{"locked", "carol\t"}, {"disabled", "bob\t"}};
  for (const Filter& filter : filters) {
    const std::string filtered = server.runCommand({"user", "list", "--state", filter.state});
    EXPECT_EQ(linesWith(filtered, "\t").size(), 1u) << filtered;
    EXPECT_EQ(filtered.rfind(filter.only, 0), 0u) << filtered;
  }
  // An unknown filter value is a usage error: exit code 2 and the allowed values on stderr.
  CommandResult wrong = server.run({"user", "list", "--state", "asleep"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_TRUE(contains(wrong.err, "--state takes locked or disabled")) << wrong.err;

  // Timestamps in the JSON are matched only up to "20", which checks the year prefix without
  // depending on the clock.
  const std::string json = server.runCommand({"user", "list", "--json"});
  EXPECT_EQ(json.rfind("{\"accounts\": [", 0), 0u) << json;
  EXPECT_TRUE(contains(json,
                       "{\"name\": \"alice\", \"ringTones\": true, \"wallpaper\": true, "
                       "\"phoneLimit\": 3, \"phonesUsed\": 2, \"downloads\": 3, "
                       "\"state\": \"active\", \"lockedUntil\": null, \"lastLogin\": \"20"))
      << json;
  EXPECT_TRUE(contains(json, "\"name\": \"bob\"") &&
              contains(json, "\"state\": \"disabled\", \"lockedUntil\": null, \"lastLogin\": null"))
      << json;
  EXPECT_TRUE(std::regex_search(json, std::regex("\"state\": \"locked\", \"lockedUntil\": \"20")))
      << json;
  // The locked account also lists each locked address with its own end time.
  EXPECT_TRUE(contains(json, "\"lockedAddresses\": [{\"address\": \"127.0.0.4\", \"until\": \"20"))
      << json;

  const std::string phones = server.runCommand({"phone", "list", "alice"});
  ASSERT_EQ(linesWith(phones, "\t").size(), 2u) << phones;
  // The phone reported first, which also has two downloads, must be the first line, with its IMEI
  // in quotes.
  EXPECT_EQ(phones.rfind("\"356000000000001\"\tdownloads 2\tfirst 20", 0), 0u) << phones;
  EXPECT_TRUE(contains(phones, "\"356000000000002\"\tdownloads 1\t")) << phones;
  const std::string phonesJson = server.runCommand({"phone", "list", "alice", "--json"});
  EXPECT_TRUE(contains(phonesJson, "{\"user\": \"alice\", \"phoneLimit\": 3, \"phones\": ["))
      << phonesJson;
  EXPECT_TRUE(contains(phonesJson,
                       "{\"imei\": \"356000000000001\", \"downloads\": 2, "
                       "\"firstReport\": \"20"))
      << phonesJson;
  // A phone still in use carries "removed": null.
  EXPECT_TRUE(contains(phonesJson, "\"removed\": null}")) << phonesJson;
  // An account with no phones gets an empty array; the whole output, trailing newline included, is
  // compared.
  EXPECT_EQ(server.runCommand({"phone", "list", "bob", "--json"}),
            "{\"user\": \"bob\", \"phoneLimit\": 2, \"phones\": []}\n");
}

TEST_P(OperatorTest, RemovingAPhoneFreesItsSlotAndKeepsItsDownloads) {
  auto bob = loggedIn("bob", "bob-pw");
  ASSERT_EQ(status(bob->update("bob", "357000000000001", "one.jar", 1)), "VALID");
  ASSERT_EQ(status(bob->update("bob", "357000000000002", "two.jar", 2)), "VALID");

  // run returns the exit code, stdout and stderr; runCommand is used where only stdout matters.
  CommandResult removed = server.run({"phone", "remove", "bob", "357000000000001"});
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_TRUE(contains(removed.out, "removed phone 357000000000001 from user bob")) << removed.out;
  // A third phone on the limit-2 account is within the limit now.
  EXPECT_EQ(status(bob->update("bob", "357000000000003", "three.jar", 3)), "VALID");
  // The account must stay active: the third phone stays within the limit, unlike the fourth report
  // at the end, which answers DISABLED.
  EXPECT_TRUE(contains(server.runCommand({"user", "show", "bob"}), "state: active"));

  // The loader counts the phones it is sent: the removed one is not among them.
  HttpAnswer history = bob->history("bob");
  // The two entries are the phones still in use, ...002 and ...003.
  EXPECT_EQ(answerVar(history.body, "num_entries"), "2");
  for (const HistoryEntry& entry : answerEntries(history.body)) {
    EXPECT_NE(entry.imei, "357000000000001") << history.body;
  }
  const std::string shown = server.runCommand({"history", "bob"});
  EXPECT_FALSE(contains(shown, "one.jar")) << shown;
  EXPECT_TRUE(contains(shown, "phones used: 2")) << shown;
  // With --all the removed phone's download returns, as quoted IMEI, quoted file and the 1 passed
  // to update.
  const std::string all = server.runCommand({"history", "bob", "--all"});
  EXPECT_TRUE(contains(all, "\"357000000000001\"\t\"one.jar\"\t1\t")) << all;
  // The last eight characters must be exactly a tab and "removed", so the removal mark is the
  // line's final field.
  EXPECT_EQ(linesWith(all, "one.jar")[0].substr(linesWith(all, "one.jar")[0].size() - 8),
            "\tremoved")
      << all;
  EXPECT_FALSE(contains(server.runCommand({"phone", "list", "bob"}), "357000000000001"));
  EXPECT_TRUE(std::regex_search(server.runCommand({"phone", "list", "bob", "--all"}),
                                std::regex("\"357000000000001\"\tdownloads 1\t.*\tremoved 20")));

  // Exit 1 is for well-formed commands about a user or phone that is not there, and 2 for usage
  // errors. The first row repeats the removal just done, so removing a phone twice is refused.
  struct Refusal {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } refusals[] = {
      {{"phone", "remove", "bob", "357000000000001"}, 1, "has no phone 357000000000001 in use"},
      {{"phone", "remove", "nobody", "357000000000002"}, 1, "no user nobody"},
      {{"phone", "remove", "bob"}, 2, "usage"},
      {{"phone", "forget", "bob"}, 2, "usage"},
      {{"phone", "list", "bob", "--colour"}, 2, "unknown option --colour"},
  };
  for (const Refusal& refusal : refusals) {
    CommandResult result = server.run(refusal.args);
    // args[1] names the subcommand, tagging which row failed.
    EXPECT_EQ(result.exitCode, refusal.exitCode) << refusal.args[1];
    EXPECT_TRUE(contains(result.err, refusal.message)) << result.err;
  }
  // Removing does not enable a disabled account.
  ASSERT_EQ(status(bob->update("bob", "357000000000004", "four.jar", 4)), "DISABLED");
  // Removing the phone that pushed bob over his limit must leave him disabled; only the operator's
  // user command changes that state.
  server.runCommand({"phone", "remove", "bob", "357000000000004"});
  EXPECT_TRUE(contains(server.runCommand({"user", "show", "bob"}), "state: disabled"));
}

TEST_P(OperatorTest, TheAuditTrailHoldsWhoDidWhatFromWhereAndWhen) {
  {
    LoaderPeer stranger(server.siteUrl(), server.caFile());
    stranger.useSourceAddress("127.0.0.2");
    ASSERT_EQ(status(stranger.login("alice", "guess")), "INVALID PASSWORD");
  }
  auto alice = loggedIn("alice", "alice-pw", "127.0.0.3");
  ASSERT_EQ(status(alice->update("alice", "358000000000001", "a.jar", 1)), "VALID");
  server.runCommand({"phone", "remove", "alice", "358000000000001"});
  server.runCommand({"user", "set", "alice", "--phone-limit", "5", "--no-ringtones"});
  lockOut("carol", "127.0.0.4");

  const std::string time = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ";
  const std::string trail = server.runCommand({"audit", "alice"});
  // Operator actions carry "-" as address and a detail starting "by the operator". The pattern is
  // anchored by ^ and $, so the trail must be exactly these seven lines in this order, each
  // preceded by a time and a tab.
  const std::vector<std::string> expected = {
      "account-added\t-\t\"by the operator: ring tones yes, wallpaper yes, phone limit 3\"",
      "login-failed\t127.0.0.2\t\"wrong password\"",
      "login\t127.0.0.3\t\"session began\"",
      "phone-added\t127.0.0.3\t\"IMEI 358000000000001, first report a.jar\"",
      "phone-removed\t-\t\"by the operator: IMEI 358000000000001\"",
      "rights-changed\t-\t\"by the operator: ring tones yes, wallpaper yes -> ring tones no, "
      "wallpaper yes\"",
      "limit-changed\t-\t\"by the operator: 3 -> 5\"",
  };
  std::string pattern = "^";
  for (const std::string& line : expected)
    pattern += time + "\t" +
               std::regex_replace(line, std::regex("[.^$|()\\[\\]{}*+?\\\\]"), "\\$&") + "\n";
  EXPECT_TRUE(std::regex_search(trail, std::regex(pattern + "$"))) << trail;

  const std::string carol = server.runCommand({"audit", "carol"});
  // One login-failed event for each of lockOut's five attempts.
  EXPECT_EQ(linesWith(carol, "\tlogin-failed\t127.0.0.4\t").size(), 5u) << carol;
  EXPECT_TRUE(std::regex_search(
      carol, std::regex("\tlocked\t127\\.0\\.0\\.4\t\"this address, after 5 wrong "
                        "passwords, until " +
                        time + "\"")))
      << carol;
  // The lock-out of an address also ends sessions from that address.
  EXPECT_TRUE(contains(carol, "\tsessions-ended\t127.0.0.4\t\"lock-out of this address\""))
      << carol;
  // Its lock-out lifted by the operator, a login from the locked address refused while it
  // lasted, and one from elsewhere let in.
  {
    // Both logins run before the unlock, so the refusal is in the trail ahead of the unlocked
    // event.
    LoaderPeer locked(server.siteUrl(), server.caFile());
    locked.useSourceAddress("127.0.0.4");
    EXPECT_EQ(status(locked.login("carol", "carol-pw")), "ACCOUNT LOCKED");
    LoaderPeer elsewhere(server.siteUrl(), server.caFile());
    elsewhere.useSourceAddress("127.0.0.5");
    EXPECT_EQ(status(elsewhere.login("carol", "carol-pw")), "VALID");
  }
  server.runCommand({"user", "set", "carol", "--unlock"});
  const std::string after = server.runCommand({"audit", "carol"});
  EXPECT_TRUE(contains(after, "\tlogin-refused\t127.0.0.4\t\"this address is locked out until 20"))
      << after;
  EXPECT_TRUE(contains(after, "\tlogin\t127.0.0.5\t\"session began\"")) << after;
  EXPECT_TRUE(contains(
      after, "\tunlocked\t-\t\"by the operator: lock-out of 127.0.0.4 ended (it ran until 20"))
      << after;

  const std::string json = server.runCommand({"audit", "alice", "--json"});
  EXPECT_TRUE(
      std::regex_search(json, std::regex("\\{\"time\": \"" + time +
                                         "\", \"kind\": \"login-failed\", \"address\": "
                                         "\"127.0.0.2\", \"detail\": \"wrong password\"\\}")))
      << json;
  // Operator events have a JSON null address instead of the text form's "-".
  EXPECT_TRUE(contains(json, "\"address\": null")) << json;
  // A --since after every event gives empty output, while an early one gives all seven events, so
  // the count equals expected.size().
  EXPECT_EQ(server.runCommand({"audit", "alice", "--since", "9999-01-01"}), "");
  EXPECT_EQ(
      linesWith(server.runCommand({"audit", "alice", "--since", "2000-01-01T00:00:00Z"}), "\t")
          .size(),
      expected.size());
  // A --since that is not a UTC time is a usage error with exit code 2.
  CommandResult badTime = server.run({"audit", "alice", "--since", "yesterday"});
  EXPECT_EQ(badTime.exitCode, 2);
  EXPECT_TRUE(contains(badTime.err, "--since takes a UTC time")) << badTime.err;
}

// Tests get names such as Stores/OperatorTest.Name/sqlite and .../postgres.
INSTANTIATE_TEST_SUITE_P(Stores, OperatorTest, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.name); });

// Adds an event of the account straight into the server's SQLite file, `days` old.
void addOldEvent(const std::string& path, const std::string& user, int days) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Time is now in seconds minus days × 86400, so 40 days is 3456000 seconds back; the detail "40
  // days ago" is what the retention test searches for. If no account has that name, the SELECT
  // gives no row and nothing is inserted, still with SQLITE_OK.
  const std::string sql =
      "INSERT INTO audit_events (account_id, at, kind, address, detail) SELECT id, "
      "CAST(strftime('%s', 'now') AS INTEGER) - " +
      std::to_string(days) + " * 86400, 'login', '127.0.0.9', '" + std::to_string(days) +
      " days ago' FROM accounts "
      "WHERE name = '" +
      user + "'";
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The message is copied before sqlite3_free, and the handle is closed before ASSERT_EQ, which
  // returns from the function when it fails.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

TEST(AuditRetention, TheServerRemovesEventsPastTheRetention) {
  DevServer server;
  // The events are written before start, so the file is changed while the server is not running.
  server.addUser("dora", "dora-pw", false, false);
  addOldEvent(server.dbPath(), "dora", 400);
  addOldEvent(server.dbPath(), "dora", 40);
  addOldEvent(server.dbPath(), "dora", 10);
  // The audit command reads the store before the server starts and sees all three events.
  ASSERT_EQ(linesWith(server.runCommand({"audit", "dora"}), "days ago").size(), 3u);
  // With 30 days kept, the 400- and 40-day events are past it and the 10-day one is not, hence
  // "removed 2 events" in the log.
  server.start({"--audit-days", "30"});
  // Removed at start; the server's own log says how many.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string trail;
  do {
    trail = server.runCommand({"audit", "dora"});
    if (!contains(trail, "40 days ago")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_FALSE(contains(trail, "400 days ago")) << trail;
  EXPECT_FALSE(contains(trail, "40 days ago")) << trail;
  EXPECT_TRUE(contains(trail, "10 days ago")) << trail;
  EXPECT_TRUE(contains(server.log(), "audit: removed 2 events older than 30 days")) << server.log();

  // Started with its own arguments and --audit-days 0, below the range 1 to 36500, the program
  // must stop with exit code 2.
  CommandResult wrong =
      DevServer::runProgram({"serve", "--db", server.dbPath(), "--cert", server.certFile(), "--key",
                             server.keyFile(), "--audit-days", "0"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_TRUE(contains(wrong.err, "--audit-days must be a number from 1 to 36500")) << wrong.err;
}

}  // namespace
}  // namespace tarrowby::test
