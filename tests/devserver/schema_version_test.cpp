// Schema versions of both stores: a database of the first schema (as the server wrote it
// before lock-outs ended by themselves) is upgraded in place, keeping its accounts and their
// state; a database newer than the program knows is refused with a clear message, by the
// store and by the server's commands.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <limits>
#include <string>

#include "devserver/store/AccountStore.h"
#include "devserver/store/SchemaVersion.h"
#include "devserver/store/StoreCopy.h"
#include "devserver/store/postgres/PgConnection.h"
#include "devserver/store/postgres/PostgresSchema.h"
#include "devserver/store/sqlite/SqliteStore.h"
#include "tests/support/common/TempFolder.h"
#include "tests/support/postgres/PostgresServer.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::devserver {
namespace {

using test::PostgresServer;
using test::TempFolder;

// The first schema of the SQLite file, with one locked and one usable account.
constexpr const char* kFirstSqliteSchema = R"sql(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL, ring_tones INTEGER NOT NULL DEFAULT 0,
  wallpaper INTEGER NOT NULL DEFAULT 0, phone_limit INTEGER NOT NULL DEFAULT 3,
  failed_logins INTEGER NOT NULL DEFAULT 0, locked INTEGER NOT NULL DEFAULT 0,
  disabled INTEGER NOT NULL DEFAULT 0);
CREATE TABLE sessions (token_hash TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, expires INTEGER NOT NULL);
CREATE TABLE phones (id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  imei TEXT NOT NULL COLLATE NOCASE, UNIQUE (account_id, imei));
CREATE TABLE downloads (id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  phone_id INTEGER NOT NULL REFERENCES phones(id) ON DELETE CASCADE,
  filename TEXT NOT NULL, filesize INTEGER NOT NULL, date_text TEXT NOT NULL,
  recorded_at INTEGER NOT NULL);
CREATE TABLE download_identity (
  download_id INTEGER NOT NULL REFERENCES downloads(id) ON DELETE CASCADE,
  position INTEGER NOT NULL, name TEXT NOT NULL, value TEXT NOT NULL,
  PRIMARY KEY (download_id, position));
CREATE INDEX downloads_by_account ON downloads(account_id, phone_id, id);
)sql";

constexpr const char* kFirstAccounts =
    "INSERT INTO accounts (name, password_hash, phone_limit, failed_logins, locked) "
    "VALUES ('locked', 'h1', 2, 5, 1), ('usable', 'h2', 4, 2, 0);";

// A phone of "usable" with one download, which every later step must keep.
constexpr const char* kFirstDownload =
    "INSERT INTO phones (account_id, imei) VALUES (2, '351000000000001');"
    "INSERT INTO downloads (account_id, phone_id, filename, filesize, date_text, recorded_at) "
    "VALUES (2, 1, 'kept.jar', 5, '12/13/2026 10:00', 1);"
    "INSERT INTO download_identity (download_id, position, name, value) VALUES (1, 0, 'imei', "
    "'351000000000001');";

void sqliteExec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

int sqliteVersion(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
  sqlite3_step(statement);
  int version = sqlite3_column_int(statement, 0);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return version;
}

// The rows a query gives, their columns joined by '|', each row ended by a line feed.
std::string sqliteRows(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  std::string rows;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) rows = sqlite3_errmsg(db);
  while (statement && sqlite3_step(statement) == SQLITE_ROW) {
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      if (column > 0) rows += '|';
      const unsigned char* text = sqlite3_column_text(statement, column);
      rows.append(reinterpret_cast<const char*>(text),
                  static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    rows += '\n';
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

PostgresServer& postgres() {
  static PostgresServer server;
  return server;
}

// What the upgraded first schema must hold, whichever store.
void expectUpgradedAccounts(AccountStore& store) {
  std::optional<Account> locked = store.findAccount("LOCKED");
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->lockedUntil, std::numeric_limits<std::int64_t>::max())
      << "locked under the lasting rule: stays locked until unlocked by hand";
  EXPECT_EQ(locked->phoneLimit, 2);
  std::optional<Account> usable = store.findAccount("usable");
  ASSERT_TRUE(usable);
  EXPECT_EQ(usable->lockedUntil, 0);
  EXPECT_EQ(usable->failedLogins, 2);
  EXPECT_EQ(usable->phoneLimit, 4);
  // And the upgraded store works as a new one.
  std::optional<Account> unlocked = store.changeAccount(
      "locked",
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, /*unlock=*/true});
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(unlocked->lockedUntil, 0);
  // The phones' rebuild kept the phone and its download; a removed phone's IMEI comes back as
  // a new phone.
  struct Rows : HistorySink {
    std::vector<std::string> files;
    void begin(std::int64_t) override {}
    void row(const DownloadView& download) override { files.emplace_back(download.filename); }
  } rows;
  store.history(usable->id, rows, HistoryScope::PhonesInUse);
  EXPECT_EQ(rows.files, std::vector<std::string>{"kept.jar"});
  EXPECT_EQ(store.phoneCount(usable->id), 1);
  ASSERT_TRUE(store.removePhone(usable->id, "351000000000001", 2));
  DownloadReport again{usable->id, "351000000000001", "again.jar", 1, "d", 3, {}, "", ""};
  EXPECT_EQ(store.recordDownload(again), DownloadOutcome::Recorded);
  EXPECT_EQ(store.phones(usable->id, HistoryScope::AllPhones).size(), 2u);
  EXPECT_EQ(store.counts().identityFields, 1);
  // Wrong passwords are counted per client address and for the day (version 3's tables).
  const LockoutPolicy policy;
  for (int i = 0; i < policy.maxFailures; ++i) {
    store.recordFailedLogin(usable->id, "192.0.2.7", 100, policy);
  }
  EXPECT_EQ(store.loginGate(usable->id, "192.0.2.7", 101, policy), LoginGate::AddressLocked);
  EXPECT_EQ(store.loginGate(usable->id, "192.0.2.8", 101, policy), LoginGate::Open);
  EXPECT_EQ(store.findAccount("usable")->dayFailures, policy.maxFailures);
  EXPECT_EQ(store.counts().loginAddresses, 1);
}

TEST(SchemaVersion, AFirstSchemaSqliteFileIsUpgradedInPlace) {
  TempFolder folder("tarrowby-schema");
  const std::string path = folder.path() + "/old.db";
  sqliteExec(path, std::string(kFirstSqliteSchema) + kFirstAccounts + kFirstDownload);
  ASSERT_EQ(sqliteVersion(path), 0);
  {
    std::unique_ptr<AccountStore> store = openStore(path);
    expectUpgradedAccounts(*store);
  }
  EXPECT_EQ(sqliteVersion(path), kSqliteSchemaVersion);
  // Opening it again changes nothing.
  EXPECT_EQ(openStore(path)->findAccount("usable")->failedLogins, 2);
}

// Version 5 keeps a download's identity fields in one row: a file of version 4 keeps every
// field, its bytes and its place, and what reads them as rows reads on.
TEST(SchemaVersion, IdentityFieldsKeepTheirOrderAndBytesWhenPackedIntoOneRow) {
  TempFolder folder("tarrowby-schema");
  const std::string path = folder.path() + "/v4.db";
  {
    SqliteStore store(path, 2, 4);
    Account account;
    account.name = "kept";
    account.passwordHash = "h";
    ASSERT_TRUE(store.addAccount(account));
  }
  ASSERT_EQ(sqliteVersion(path), 4);
  // Two downloads: the first with its fields stored out of order, the second with none.
  sqliteExec(path, R"sql(
INSERT INTO phones (account_id, imei) VALUES (1, '351000000000001');
INSERT INTO downloads (account_id, phone_id, filename, filesize, date_text, recorded_at)
  VALUES (1, 1, 'a.jar', 1, 'd', 1), (1, 1, 'b.jar', 2, 'd', 2);
INSERT INTO download_identity (download_id, position, name, value) VALUES
  (1, 2, 'sn', 'tab' || char(9) || 'line' || char(10) || 'x' || char(1)),
  (1, 0, 'imei', '351000000000001'),
  (1, 1, 'model', 'V"65\{a,b} ü'),
  (1, 3, 'plmn', '');
)sql");
  {
    // The step says what it does while it runs: on a large file it takes a while.
    testing::internal::CaptureStderr();
    SqliteStore store(path);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("moving the identity fields of " + path +
                                                          " into one row a download"),
              std::string::npos);
    EXPECT_EQ(store.counts().identityFields, 4);
  }
  EXPECT_EQ(sqliteVersion(path), kSqliteSchemaVersion);
  // A new file has no fields to move, and nothing to say.
  testing::internal::CaptureStderr();
  SqliteStore fresh(folder.path() + "/new.db");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sqliteRows(path,
                       "SELECT download_id, position, name, value FROM download_identity "
                       "ORDER BY download_id, position"),
            "1|0|imei|351000000000001\n"
            "1|1|model|V\"65\\{a,b} ü\n"
            "1|2|sn|tab\tline\nx\x01\n"
            "1|3|plmn|\n");
  EXPECT_EQ(sqliteRows(path, "SELECT count(*) FROM download_fields"), "1\n");
}

TEST(SchemaVersion, AFirstSchemaPostgresDatabaseIsUpgradedInPlace) {
  postgres().createDatabase("first_schema");
  {
    PgConnection connection(postgres().uri("first_schema"));
    upgradePostgresSchema(connection, 1);
  }
  postgres().query("first_schema",
                   "INSERT INTO accounts (name, password_hash, phone_limit, failed_logins, locked) "
                   "VALUES ('locked', 'h1', 2, 5, true), ('usable', 'h2', 4, 2, false)");
  postgres().query("first_schema", kFirstDownload);
  std::unique_ptr<AccountStore> store = openStore(postgres().uri("first_schema"));
  expectUpgradedAccounts(*store);
  EXPECT_EQ(postgres().query("first_schema", "SELECT version FROM schema_version"),
            std::to_string(kPostgresSchemaVersion) + "\n");
}

TEST(SchemaVersion, ANewerDatabaseIsRefusedWithAClearMessage) {
  TempFolder folder("tarrowby-schema");
  const std::string path = folder.path() + "/newer.db";
  openStore(path).reset();
  sqliteExec(path, "PRAGMA user_version = 7");
  postgres().createDatabase("newer_schema");
  openStore(postgres().uri("newer_schema")).reset();
  postgres().query("newer_schema", "UPDATE schema_version SET version = 7");

  for (const std::string& location : {path, postgres().uri("newer_schema")}) {
    SCOPED_TRACE(location);
    try {
      openStore(location);
      ADD_FAILURE() << "a newer schema was opened";
    } catch (const SchemaTooNew& refused) {
      EXPECT_NE(std::string(refused.what()).find("schema is version 7, newer than this"),
                std::string::npos)
          << refused.what();
    }
    // The server's commands say so and change nothing.
    test::CommandResult shown =
        test::DevServer::runProgram({"user", "show", "x", "--db", location});
    EXPECT_EQ(shown.exitCode, 1);
    const int known = location == path ? kSqliteSchemaVersion : kPostgresSchemaVersion;
    EXPECT_NE(shown.err.find("newer than this tarrowby-server knows (version " +
                             std::to_string(known) + ")"),
              std::string::npos)
        << shown.err;
  }
  EXPECT_EQ(sqliteVersion(path), 7);
  EXPECT_EQ(postgres().query("newer_schema", "SELECT version FROM schema_version"), "7\n");
}

}  // namespace
}  // namespace tarrowby::devserver
