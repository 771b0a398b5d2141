// Moving the server's records: a backup of the live SQLite file while clients report, and a
// migration from SQLite to PostgreSQL and back, over the real server and real databases.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LoaderPeer.h"
#include "tests/support/common/TempFolder.h"
#include "tests/support/postgres/PostgresServer.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

using Clock = std::chrono::steady_clock;

// The answer body's "status" variable, which the loader operations send back.
std::string status(const HttpAnswer& answer) { return answerVar(answer.body, "status"); }

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One line of SQL's answer in an SQLite file, or the error.
std::string sqliteAnswer(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // Read-only, so the check never alters the copy it inspects.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed here too; closing
    // a null handle does nothing.
    sqlite3_close(db);
    return "cannot open " + path;
  }
  sqlite3_stmt* statement = nullptr;
  std::string answer = "no answer";
  // Only the first column of the first row is read; a prepare failure or a statement yielding no
  // row gives SQLite's error message instead.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    // A NULL column reads as an empty string.
    answer = text ? reinterpret_cast<const char*>(text) : "";
  } else {
    answer = sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return answer;
}

TEST(Backup, ALiveFileIsCopiedWithEveryReportAnsweredBeforeItBegan) {
  DevServer server;
  server.addUser("erik", "erik-pw", false, false, 10);
  server.start();
  TempFolder folder("tarrowby-backup");
  const std::string copy = folder.path() + "/copy.db";

  struct Answered {
    std::string file;
    Clock::time_point at;
  };
  std::mutex mutex;
  std::vector<Answered> answered;
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int client = 0; client < 3; ++client) {
    // Each client reports from its own phone, within erik's limit of ten, and notes each answered
    // file with its time.
    clients.emplace_back([&, client] {
      LoaderPeer peer(server.siteUrl(), server.caFile());
      // A client that cannot log in just stops, adding no reports.
      if (status(peer.login("erik", "erik-pw")) != "VALID") return;
      for (int n = 0; !stop; ++n) {
        const std::string file = "c" + std::to_string(client) + "-" + std::to_string(n) + ".jar";
        if (status(peer.update("erik", "35900000000000" + std::to_string(client), file, n)) ==
            "VALID") {
          std::lock_guard<std::mutex> lock(mutex);
          answered.push_back({file, Clock::now()});
        }
      }
    });
  }
  // The backup begins once the clients are well under way.
  auto deadline = Clock::now() + std::chrono::seconds(60);
  // Waits for 20 answered reports, or at most 60 seconds, before starting the backup.
  for (bool underWay = false; !underWay && Clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> lock(mutex);
    underWay = answered.size() >= 20;
  }
  const Clock::time_point began = Clock::now();
  CommandResult backup = server.run({"backup", copy});
  // Lets the clients keep reporting a little after the backup, so reports go on around it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  for (std::thread& client : clients) client.join();
  ASSERT_EQ(backup.exitCode, 0) << backup.err;
  EXPECT_TRUE(contains(backup.out, "integrity check: ok")) << backup.out;

  EXPECT_EQ(sqliteAnswer(copy, "PRAGMA integrity_check"), "ok");
  // Usable at once: the history command reads it like the server's own file.
  CommandResult history = DevServer::runProgram({"history", "erik", "--db", copy});
  ASSERT_EQ(history.exitCode, 0) << history.err;
  int before = 0;
  for (const Answered& report : answered) {
    // A report answered after the backup began may or may not be in the copy; only earlier ones
    // are checked.
    if (report.at >= began) continue;
    ++before;
    EXPECT_TRUE(contains(history.out, "\"" + report.file + "\"")) << report.file;
  }
  EXPECT_GT(before, 10) << "the clients reported before the backup began";
  EXPECT_GT(answered.size(), static_cast<std::size_t>(before)) << "and went on during it";

  struct Refusal {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } refusals[] = {
      {{"backup", "--db", server.dbPath(), copy}, 1, "exists already"},
      {{"backup", "--db", folder.path() + "/none.db", folder.path() + "/x.db"},
       1,
       "no database file"},
      {{"backup", "--db", server.dbPath()}, 2, "usage: backup"},
      {{"backup", "--db", "postgresql:///tarrowby?host=/run/pg", "/backups/it's.dump"},
       1,
       "pg_dump"},
  };
  for (const Refusal& refusal : refusals) {
    CommandResult result = DevServer::runProgram(refusal.args);
    EXPECT_EQ(result.exitCode, refusal.exitCode) << refusal.args.back();
    EXPECT_TRUE(contains(result.err, refusal.message)) << result.err;
  }
  CommandResult dump = DevServer::runProgram(refusals[3].args);
  // Each argument is single-quoted for the shell; the quote inside the file name becomes '\'' so
  // the path stays one word.
  EXPECT_EQ(dump.out,
            "pg_dump --format=custom --file='/backups/it'\\''s.dump' "
            "--dbname='postgresql:///tarrowby?host=/run/pg'\n");
  // The refusal for a missing source created no destination file.
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/x.db"));
}

// The "name: N -> M" lines of a migration, which must all agree.
void expectSameCounts(const std::string& out) {
  // Matches "name: N -> M" lines; each pair must be equal and there must be six.
  const std::regex count("([a-z ]+): (\\d+) -> (\\d+)\n");
  int lines = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), count); it != std::sregex_iterator();
       ++it) {
    ++lines;
    EXPECT_EQ((*it)[2], (*it)[3]) << (*it)[1];
  }
  EXPECT_EQ(lines, 6) << out;
}

TEST(Migrate, SqliteToPostgresAndBackKeepsEverythingAndPasswords) {
  PostgresServer postgres;
  postgres.createDatabase("moved");
  const std::string uri = postgres.uri("moved");
  DevServer source;
  source.addUser("fay", "fay-pw", true, false, 3);
  source.addUser("gus", "gus-pw", false, false, 3);
  source.start();
  {
    LoaderPeer fay(source.siteUrl(), source.caFile());
    ASSERT_EQ(status(fay.login("fay", "fay-pw")), "VALID");
    ASSERT_EQ(status(fay.update("fay", "351100000000001", "kept.jar", 11)), "VALID");
    ASSERT_EQ(status(fay.update("fay", "351100000000002", "gone.jar", 12)), "VALID");
    LoaderPeer gus(source.siteUrl(), source.caFile());
    // Five wrong passwords from the loader's address, enough to lock it.
    for (int i = 0; i < 5; ++i) gus.login("gus", "wrong");
  }
  source.runCommand({"phone", "remove", "fay", "351100000000002"});
  // Taken before the migration, so the target's audit can be checked to start with it.
  const std::string sourceAudit = source.runCommand({"audit", "fay"});

  CommandResult moved = source.run({"migrate", "--to", uri});
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  expectSameCounts(moved.out);
  EXPECT_TRUE(contains(moved.out, "accounts: 2 -> 2")) << moved.out;
  // fay's good login and gus's lock-out, both from the loader's address.
  EXPECT_TRUE(contains(moved.out, "client addresses: 2 -> 2")) << moved.out;
  EXPECT_TRUE(contains(moved.out, "sessions are not moved")) << moved.out;
  // No session was moved, so the target's sessions table is empty.
  EXPECT_EQ(postgres.query("moved", "SELECT count(*) FROM sessions"), "0\n");

  // A server on the new store: the old password works, the history is the same, the removed
  // phone is still removed, the lock-out still holds, the audit trail came along.
  DevServer target;
  target.useDatabase(uri);
  // The source's certificate and key, so the source's CA file still verifies the target.
  target.start({"--cert", source.certFile(), "--key", source.keyFile()});
  LoaderPeer fay(target.siteUrl(), source.caFile());
  ASSERT_EQ(status(fay.login("fay", "fay-pw")), "VALID");
  std::vector<HistoryEntry> entries = answerEntries(fay.history("fay").body);
  // The loader's history shows only phones in use: gone.jar's phone was removed.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].filename, "kept.jar");
  EXPECT_TRUE(contains(target.runCommand({"history", "fay", "--all"}), "gone.jar"));
  // "gus" is the first line of the locked list, tab-separated.
  EXPECT_EQ(target.runCommand({"user", "list", "--state", "locked"}).rfind("gus\t", 0), 0u);
  {
    // The lock holds for the address the wrong passwords came from, and for it only.
    LoaderPeer guesser(target.siteUrl(), source.caFile());
    EXPECT_EQ(status(guesser.login("gus", "gus-pw")), "ACCOUNT LOCKED");
    LoaderPeer elsewhere(target.siteUrl(), source.caFile());
    // Another source address is not under the lock the guesser's address carries.
    elsewhere.useSourceAddress("127.0.0.2");
    EXPECT_EQ(status(elsewhere.login("gus", "gus-pw")), "VALID");
  }
  // The target's audit starts with exactly the source's events.
  EXPECT_EQ(target.runCommand({"audit", "fay"}).rfind(sourceAudit, 0), 0u)
      << "the source's events first, then the new login";
  ASSERT_EQ(status(fay.update("fay", "351100000000001", "new.jar", 13)), "VALID");

  // A second migration into the filled target is refused and changes nothing.
  const std::string countsBefore =
      postgres.query("moved",
                     "SELECT (SELECT count(*) FROM accounts), (SELECT count(*) FROM "
                     "downloads), (SELECT count(*) FROM audit_events)");
  CommandResult again = source.run({"migrate", "--to", uri});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_TRUE(contains(again.err, "holds accounts already")) << again.err;
  EXPECT_EQ(postgres.query("moved",
                           "SELECT (SELECT count(*) FROM accounts), (SELECT count(*) "
                           "FROM downloads), (SELECT count(*) FROM audit_events)"),
            countsBefore);

  // And back into a new SQLite file.
  TempFolder folder("tarrowby-migrate");
  const std::string file = folder.path() + "/back.db";
  CommandResult back = DevServer::runProgram({"migrate", "--db", uri, "--to", file});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  expectSameCounts(back.out);
  // kept.jar, gone.jar and the new.jar reported on the target.
  EXPECT_TRUE(contains(back.out, "downloads: 3 -> 3")) << back.out;
  DevServer returned;
  returned.useDatabase(file);
  returned.start({"--cert", source.certFile(), "--key", source.keyFile()});
  LoaderPeer home(returned.siteUrl(), source.caFile());
  ASSERT_EQ(status(home.login("fay", "fay-pw")), "VALID");
  // Both downloads of the phone still in use, kept.jar and new.jar.
  EXPECT_EQ(answerEntries(home.history("fay").body).size(), 2u);

  // Migrating a file into itself is a usage error, exit 2.
  CommandResult same = DevServer::runProgram({"migrate", "--db", file, "--to", file});
  EXPECT_EQ(same.exitCode, 2);
  EXPECT_TRUE(contains(same.err, "the same database")) << same.err;
}

}  // namespace
}  // namespace tarrowby::test
