// The account store's behaviour, one table of cases run against every store: the SQLite file
// and a real PostgreSQL server started for the tests. The same calls must give the same
// results, also when many threads race on one account.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devserver/store/AccountStore.h"
#include "devserver/store/StoreCopy.h"
#include "devserver/store/postgres/PgConnection.h"
#include "devserver/store/sqlite/Sqlite.h"
#include "tests/support/common/TempFolder.h"
#include "tests/support/postgres/PostgresServer.h"

namespace tarrowby::devserver {
namespace {

using test::PostgresServer;
using test::TempFolder;

// One PostgreSQL server for the whole program; each test gets a database of its own.
PostgresServer& postgres() {
  // A function-local static, so the server starts on the first call, which only the postgres
  // entries of kStores make, and every later test shares it; a run of SQLite tests alone never
  // starts it.
  static PostgresServer server;
  return server;
}

// One row per backend under test: the name labels the instantiated tests and prefixes each test's
// database name, and the two callbacks hide how that backend reaches its data.
struct StoreKind {
  const char* name;
  // Opens a fresh, empty store for one test.
  std::function<std::unique_ptr<AccountStore>(const TempFolder& folder, const std::string& test)>
      open;
  // Runs SQL on that store's database beside the store, as an operator would.
  std::function<void(const TempFolder& folder, const std::string& test, const char* sql)> exec;
  // A trigger that refuses to record the download of "refused.jar".
  const char* refusingTrigger;
};

// The SQLite entry ignores the test name, since each fixture's TempFolder gives it a file of its
// own; the PostgreSQL entry ignores the folder and keys everything on the test name, a database of
// its own on the shared server.
const StoreKind kStores[] = {
    {"sqlite",
     [](const TempFolder& folder, const std::string&) {
       return openStore(folder.path() + "/accounts.db");
     },
     [](const TempFolder& folder, const std::string&, const char* sql) {
       // A second connection to the same file, opened beside the store's own, so the SQL lands in
       // the database the store reads from.
       Database(folder.path() + "/accounts.db").exec(sql);
     },
     "CREATE TRIGGER refuse BEFORE INSERT ON downloads WHEN NEW.filename = 'refused.jar' "
     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"},
    {"postgres",
     [](const TempFolder&, const std::string& test) {
       // The database must exist before openStore connects to its URI, so it is created first.
       postgres().createDatabase(test);
       return openStore(postgres().uri(test));
     },
     [](const TempFolder&, const std::string& test, const char* sql) {
       PgConnection(postgres().uri(test)).exec(sql);
     },
     "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
     "IF NEW.filename = 'refused.jar' THEN RAISE EXCEPTION 'refused by the test'; END IF; "
     "RETURN NEW; END $$; "
     "CREATE TRIGGER refuse BEFORE INSERT ON downloads FOR EACH ROW EXECUTE FUNCTION refuse()"},
};

// Parameterised over kStores: every TEST_P below runs once for each backend, so both must give the
// same answers to the same calls.
class StoreBehaviour : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    // Shared by every test in the process and atomic, so each SetUp takes a number no other test
    // has, e.g. "store_postgres_3"; reused names would clash on the one PostgreSQL server.
    static std::atomic<int> databases{0};
    database = std::string("store_") + GetParam().name + "_" + std::to_string(++databases);
    // The name is set before open is called because the postgres open creates and connects to the
    // database of that name.
    store = GetParam().open(folder, database);
  }

  // Every account gets the stored hash "hash-of-" plus its name, which later tests compare
  // against; the id is read back by name, since addAccount answers only with success.
  std::int64_t add(const std::string& name, int phoneLimit = 3) {
    Account account;
    account.name = name;
    account.passwordHash = "hash-of-" + name;
    account.ringTones = true;
    account.phoneLimit = phoneLimit;
    EXPECT_TRUE(store->addAccount(account));
    return store->findAccount(name)->id;
  }
  // A good password for the account as it is stored now; whether a session began.
  bool beginSession(const std::string& name, const std::string& token,
                    const std::string& address = "192.0.2.1") {
    // The session's expiry is one hour past now, so a check at now + 7200 finds it expired while
    // one at now finds it live.
    std::optional<Account> account = store->findAccount(name);
    SessionStart start{account->id,           token, now,     now + 3600,
                       account->passwordHash, "",    address, policy};
    // The begin's own result is ignored: success is judged by whether the token finds an account
    // at now, which is false whenever the store refused the begin, e.g. for a locked address or a
    // disabled account.
    store->beginSession(start);
    return store->sessionAccount(token, now).has_value();
  }
  DownloadOutcome report(std::int64_t id, const std::string& imei, const std::string& file) {
    // Size 1234 and this date string reappear verbatim in the history lines later tests expect.
    DownloadReport download{id, imei, file, 1234, "12/13/2026 10:00", now, {}, "", ""};
    // Quotes, a backslash, white space and control bytes, letters beyond ASCII: all come back.
    download.identity = {{"imei", imei}, {"model", "V\"65\\{a,b}"}, {"sn", "ü-ß\t[1]\n\x01"}};
    return store->recordDownload(download);
  }

  // The downloads of the phones the account uses, as its history announces them.
  std::int64_t downloadCount(std::int64_t id) {
    // The -1 start tells a history that never called begin apart from one announcing zero
    // downloads; rows are not needed, only the announced count.
    struct Count : HistorySink {
      std::int64_t downloads = -1;
      void begin(std::int64_t n) override { downloads = n; }
      void row(const DownloadView&) override {}
    } count;
    // PhonesInUse leaves out the downloads of removed phones, so removed ones never add to this
    // count.
    store->history(id, count, HistoryScope::PhonesInUse);
    return count.downloads;
  }

  // Declared before store, and members are destroyed in reverse order, so the store is gone before
  // its folder is.
  TempFolder folder{"tarrowby-store"};
  std::string database;  // the test's own
  std::unique_ptr<AccountStore> store;
  // A fixed clock in seconds that tests move by hand; the store reads time only from what is
  // passed in.
  std::int64_t now = 2'000'000'000;
  // Default limits; tests read maxFailures, firstLockSeconds, dailyFailures and daySeconds from
  // here rather than repeating numbers.
  LockoutPolicy policy;
};

TEST_P(StoreBehaviour, AccountsAreFoundIgnoringCaseAndAddedOnce) {
  add("Alice");
  // Lookup ignores letter case, yet the stored name keeps the case it was added with.
  ASSERT_TRUE(store->findAccount("alice"));
  EXPECT_EQ(store->findAccount("ALICE")->name, "Alice");
  EXPECT_FALSE(store->findAccount("bob"));
  Account again;
  again.name = "aLICE";
  again.passwordHash = "x";
  // A name differing only in case is a duplicate: the add fails and the first account's fields,
  // checked below, stay as they were.
  EXPECT_FALSE(store->addAccount(again));
  Account fields = *store->findAccount("alice");
  EXPECT_EQ(fields.passwordHash, "hash-of-Alice");
  EXPECT_TRUE(fields.ringTones);
  // add never sets wallpaper or disabled, so false here is the store's default.
  EXPECT_FALSE(fields.wallpaper);
  EXPECT_EQ(fields.phoneLimit, 3);
  EXPECT_FALSE(fields.disabled);
}

TEST_P(StoreBehaviour, ChangeTouchesOnlyTheNamedFieldsAndEndsSessionsWhenItMust) {
  add("carol");
  struct Case {
    const char* what;
    AccountChange change;
    bool sessionSurvives;
  } cases[] = {
      {"rights", {std::nullopt, false, true, std::nullopt, std::nullopt, false}, true},
      {"limit", {std::nullopt, std::nullopt, std::nullopt, 7, std::nullopt, false}, true},
      {"password",
       {std::string("new-hash"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
       false},
      {"disable", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, false}, false},
      {"enable", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Account before = *store->findAccount("carol");
    // A disabled account cannot begin a session, so none is attempted for it rather than asserting
    // a refusal.
    bool began = !before.disabled;
    if (began) {
      // The case name doubles as the token, so each case checks only its own session.
      ASSERT_TRUE(beginSession("carol", c.what));
    }
    // The name in upper case shows that a change finds its account ignoring case.
    std::optional<Account> after = store->changeAccount("CAROL", c.change);
    ASSERT_TRUE(after);
    // Each field takes the change's value when one is named, otherwise the value from before.
    EXPECT_EQ(after->passwordHash, c.change.passwordHash.value_or(before.passwordHash));
    EXPECT_EQ(after->ringTones, c.change.ringTones.value_or(before.ringTones));
    EXPECT_EQ(after->wallpaper, c.change.wallpaper.value_or(before.wallpaper));
    EXPECT_EQ(after->phoneLimit, c.change.phoneLimit.value_or(before.phoneLimit));
    EXPECT_EQ(after->disabled, c.change.disabled.value_or(before.disabled));
    // A session survives only if it was begun, the kind of change keeps sessions, and the account
    // is not disabled afterwards; a password change or disabling ends it.
    EXPECT_EQ(store->sessionAccount(c.what, now).has_value(),
              began && c.sessionSurvives && !after->disabled);
  }
  // An empty change to an unknown name gives no account rather than creating one.
  EXPECT_FALSE(store->changeAccount("nobody", {}));
}

TEST_P(StoreBehaviour, WrongPasswordsLockTheirAddressForAWhileEachLockOutLonger) {
  std::int64_t id = add("dave");
  const std::string guesser = "203.0.113.5";
  // Two sessions from two addresses, so the lock can be seen to end only the guesser's.
  ASSERT_TRUE(beginSession("dave", "dave-guesser", guesser));
  ASSERT_TRUE(beginSession("dave", "dave-developer", "192.0.2.1"));
  // An address with no row yet reads as a default AddressLock, with zero counts.
  auto lockOf = [&](const std::string& address) {
    for (const AddressLock& lock : store->addressLocks(id)) {
      if (lock.address == address) return lock;
    }
    return AddressLock{};
  };
  // With five as the limit, failures one to four leave the address open and count up 1, 2, 3, 4;
  // the fifth locks it.
  for (int i = 1; i < policy.maxFailures; ++i) {
    EXPECT_EQ(store->recordFailedLogin(id, guesser, now, policy), LoginGate::Open);
    EXPECT_EQ(lockOf(guesser).failedLogins, i);
  }
  EXPECT_EQ(store->recordFailedLogin(id, guesser, now, policy), LoginGate::AddressLocked);
  EXPECT_EQ(lockOf(guesser).lockedUntil, now + policy.firstLockSeconds);
  EXPECT_EQ(lockOf(guesser).lockouts, 1);
  EXPECT_FALSE(store->sessionAccount("dave-guesser", now))
      << "the lock ends its address's sessions";
  EXPECT_TRUE(store->sessionAccount("dave-developer", now)) << "and no other";
  EXPECT_EQ(store->loginGate(id, guesser, now, policy), LoginGate::AddressLocked);
  EXPECT_EQ(store->loginGate(id, "192.0.2.1", now, policy), LoginGate::Open);
  // Failures while locked count nothing; a login while locked begins no session; another
  // address begins one.
  EXPECT_EQ(store->recordFailedLogin(id, guesser, now + 1, policy), LoginGate::AddressLocked);
  // The failure while locked leaves lockedUntil where it was: a lock is not extended by further
  // guesses.
  EXPECT_EQ(lockOf(guesser).lockedUntil, now + policy.firstLockSeconds);
  EXPECT_FALSE(beginSession("dave", "while-locked", guesser));
  EXPECT_TRUE(beginSession("dave", "elsewhere", "192.0.2.2"));

  // The lock is over at exactly its lockedUntil second, so a new run of failures may begin at
  // once.
  now = lockOf(guesser).lockedUntil;  // over
  for (int i = 0; i < policy.maxFailures; ++i) store->recordFailedLogin(id, guesser, now, policy);
  // The second lock-out lasts twice the first, firstLockSeconds times two.
  EXPECT_EQ(lockOf(guesser).lockedUntil, now + 2 * policy.firstLockSeconds);
  EXPECT_EQ(lockOf(guesser).lockouts, 2);
  // Two runs of maxFailures count, e.g. 5 + 5 = 10; the failure made while locked is not among
  // them.
  EXPECT_EQ(store->findAccount("dave")->dayFailures, 2 * policy.maxFailures);

  Account unlocked = *store->changeAccount(
      "dave", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true});
  EXPECT_EQ(unlocked.dayFailures, 0);
  EXPECT_FALSE(lockOf(guesser).lockedAt(now));
  EXPECT_EQ(lockOf(guesser).failedLogins, 0);
  EXPECT_EQ(lockOf(guesser).lockouts, 0);
  // The developer's address keeps its lastGoodLogin, set when its session began.
  EXPECT_GT(lockOf("192.0.2.1").lastGoodLogin, 0) << "an unlock keeps what good logins earned";
}

TEST_P(StoreBehaviour, PastTheDaysWrongPasswordsOnlyKnownAddressesMayTry) {
  std::int64_t id = add("ivan");
  policy.dailyFailures = 7;
  ASSERT_TRUE(beginSession("ivan", "known", "192.0.2.1"));
  for (int i = 0; i < policy.dailyFailures; ++i) {
    // Each failure comes from a different address, so no address reaches its own lock limit, yet
    // the account's day count reaches seven.
    store->recordFailedLogin(id, "203.0.113." + std::to_string(i), now, policy);
  }
  EXPECT_EQ(store->loginGate(id, "198.51.100.1", now, policy), LoginGate::DailyLimitReached);
  // A failure refused by the daily limit is not counted: dayFailures stays at seven.
  EXPECT_EQ(store->recordFailedLogin(id, "198.51.100.1", now, policy),
            LoginGate::DailyLimitReached);
  EXPECT_EQ(store->findAccount("ivan")->dayFailures, policy.dailyFailures);
  EXPECT_FALSE(beginSession("ivan", "stranger", "198.51.100.1"));
  // The address with an earlier good login stays open past the daily limit.
  EXPECT_EQ(store->loginGate(id, "192.0.2.1", now, policy), LoginGate::Open);
  EXPECT_TRUE(beginSession("ivan", "known-again", "192.0.2.1"));
  // A full day later the daily count no longer bars a new address.
  now += policy.daySeconds;
  EXPECT_EQ(store->loginGate(id, "198.51.100.1", now, policy), LoginGate::Open);
}

TEST_P(StoreBehaviour, SessionsAreSharedUntilTheyExpireOrEnd) {
  std::int64_t id = add("erin");
  // Checked against the stored hash with an upgraded hash supplied: the begin stores the upgrade.
  SessionStart start{id, "token-1", now, now + 60, "hash-of-erin", "upgraded-hash", "", policy};
  ASSERT_TRUE(store->beginSession(start).begun);
  EXPECT_EQ(store->findAccount("erin")->passwordHash, "upgraded-hash");
  EXPECT_EQ(store->sessionAccount("token-1", now + 59)->name, "erin");
  // Expiry is exclusive: live at one second before it, gone at it.
  EXPECT_FALSE(store->sessionAccount("token-1", now + 60));
  EXPECT_FALSE(store->sessionAccount("token-2", now));
  // A password checked against a hash changed meanwhile begins nothing and upgrades nothing.
  SessionStart stale{id, "token-2", now, now + 60, "hash-of-erin", "other-upgrade", "", policy};
  // The result still names the account even though no session began.
  ASSERT_TRUE(store->beginSession(stale).account);
  EXPECT_EQ(store->findAccount("erin")->passwordHash, "upgraded-hash");
  EXPECT_FALSE(store->sessionAccount("token-2", now));
  ASSERT_TRUE(beginSession("erin", "token-3"));
  // Ends every session of the account, whatever its token.
  store->endSessions(id);
  EXPECT_FALSE(store->sessionAccount("token-3", now));
}

TEST_P(StoreBehaviour, DownloadsPastThePhoneLimitDisableTheAccount) {
  // Limit of two phones, traced: 001 and A make two; lower-case a is A again; 001 is known; 003 is
  // the third, recorded but it disables the account; after that even the known 001 is refused.
  std::int64_t id = add("frank", 2);
  struct Step {
    const char* imei;
    DownloadOutcome outcome;
  } steps[] = {
      {"350000000000001", DownloadOutcome::Recorded},
      {"35000000000000A", DownloadOutcome::Recorded},
      {"35000000000000a", DownloadOutcome::Recorded},  // the same phone, other letter case
      {"350000000000001", DownloadOutcome::Recorded},
      {"350000000000003", DownloadOutcome::Disabled},
      {"350000000000004", DownloadOutcome::Refused},
      {"350000000000001", DownloadOutcome::Refused},
  };
  int file = 0;
  for (const Step& step : steps) {
    EXPECT_EQ(report(id, step.imei, "file" + std::to_string(++file) + ".jar"), step.outcome)
        << step.imei;
  }
  EXPECT_TRUE(store->findAccount("frank")->disabled);
  // Three phones: the one past the limit is recorded before the account is disabled.
  EXPECT_EQ(store->phoneCount(id), 3);

  struct Rows : HistorySink {
    std::int64_t announced = -1;
    std::vector<std::string> lines;
    void begin(std::int64_t downloads) override { announced = downloads; }
    void row(const DownloadView& d) override {
      lines.push_back(std::string(d.imei) + " " + std::string(d.filename) + " " +
                      std::to_string(d.filesize) + " " + std::string(d.date));
    }
  } rows;
  // Rows come grouped by phone in the order each phone first reported, each phone's downloads in
  // order, and the IMEI keeps the case it was first reported with.
  store->history(id, rows, HistoryScope::PhonesInUse);
  // Five downloads: the two refused reports recorded nothing.
  EXPECT_EQ(rows.announced, 5);
  const std::vector<std::string> expected = {
      "350000000000001 file1.jar 1234 12/13/2026 10:00",
      "350000000000001 file4.jar 1234 12/13/2026 10:00",
      "35000000000000A file2.jar 1234 12/13/2026 10:00",
      "35000000000000A file3.jar 1234 12/13/2026 10:00",
      "350000000000003 file5.jar 1234 12/13/2026 10:00",
  };
  EXPECT_EQ(rows.lines, expected);
}

// The loader's way in: the report names no account, only its session; the store finds the
// account, and records nothing when the session is not live or not the named user's.
TEST_P(StoreBehaviour, AReportUnderASessionIsRecordedForTheSessionsAccount) {
  std::int64_t judy = add("judy");
  std::int64_t other = add("other");
  ASSERT_TRUE(beginSession("judy", "judy-session"));
  ASSERT_TRUE(beginSession("other", "other-session"));
  auto report = [&](const std::string& session, const std::string& name, std::int64_t at) {
    // accountId names the other account: the session, not the report, says whose it is.
    DownloadReport download{other, "350000000000009", "a.jar", 1, "12/13/2026 10:00", at,
                            {},    "127.0.0.2",       session};
    // The predicate stands for the name the loader sent; the store runs it on the session's
    // account, and a false answer records nothing.
    return store->recordSessionDownload(
        download, [&](const Account& account) { return account.name == name; });
  };
  const struct {
    const char* what;
    std::string session;
    std::string name;
    std::int64_t at;
    DownloadOutcome outcome;
  } cases[] = {
      {"the session's own user", "judy-session", "judy", now, DownloadOutcome::Recorded},
      {"another user's name", "judy-session", "other", now, DownloadOutcome::SessionEnded},
      {"no such session", "nobody-session", "judy", now, DownloadOutcome::SessionEnded},
      {"an expired session", "judy-session", "judy", now + 7200, DownloadOutcome::SessionEnded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(report(c.session, c.name, c.at), c.outcome);
  }
  // Only the first case was recorded, and for judy, although every report named other's id.
  EXPECT_EQ(downloadCount(judy), 1);
  EXPECT_EQ(downloadCount(other), 0);

  // Disabling the account ends its session: nothing more is recorded under it.
  AccountChange disable;
  disable.disabled = true;
  ASSERT_TRUE(store->changeAccount("judy", disable));
  EXPECT_EQ(report("judy-session", "judy", now), DownloadOutcome::SessionEnded);
  EXPECT_EQ(downloadCount(judy), 1);
}

// Reports that arrive together are recorded together, yet as if one came after another: each
// sees what the ones before it did, and a fault of one report's own leaves the rest recorded.
TEST_P(StoreBehaviour, ReportsRecordedTogetherBehaveAsOneAfterAnother) {
  std::int64_t kate = add("kate", 2);
  std::int64_t liam = add("liam");
  ASSERT_TRUE(beginSession("kate", "kate-session"));
  ASSERT_TRUE(beginSession("liam", "liam-session"));
  // Installs the refusing trigger through a second connection, after the sessions began, so only
  // the refused.jar insert fails.
  GetParam().exec(folder, database, GetParam().refusingTrigger);
  const struct {
    const char* what;
    const char* session;
    const char* name;
    const char* imei;
    const char* file;
    DownloadOutcome outcome;  // when the report has no fault
    bool fault;
  } cases[] = {
      {"kate's first phone", "kate-session", "kate", "350000000000001", "a.jar",
       DownloadOutcome::Recorded, false},
      {"liam's report between", "liam-session", "liam", "350000000000009", "b.jar",
       DownloadOutcome::Recorded, false},
      {"a report the database refuses, from a new phone", "kate-session", "kate", "350000000000002",
       "refused.jar", DownloadOutcome::Refused, true},
      {"kate's second phone: the refused one took no slot", "kate-session", "kate",
       "350000000000003", "c.jar", DownloadOutcome::Recorded, false},
      {"the wrong user's name", "kate-session", "liam", "350000000000001", "d.jar",
       DownloadOutcome::SessionEnded, false},
      {"a third phone, past the limit", "kate-session", "kate", "350000000000004", "e.jar",
       DownloadOutcome::Disabled, false},
      {"after the account was disabled", "kate-session", "kate", "350000000000001", "f.jar",
       DownloadOutcome::SessionEnded, false},
      {"liam's report after", "liam-session", "liam", "350000000000009", "g.jar",
       DownloadOutcome::Recorded, false},
  };
  std::vector<SessionDownload> reports;
  for (const auto& c : cases) {
    // Account id zero: the session alone says whose report it is.
    DownloadReport report{0,   c.imei, c.file,      1,        "12/13/2026 10:00",
                          now, {},     "127.0.0.2", c.session};
    std::string name = c.name;
    // The name is copied into the lambda, which is stored with the report and runs later, inside
    // recordSessionDownloads.
    reports.push_back({report, [name](const Account& account) { return account.name == name; }});
  }
  std::vector<RecordedDownload> recorded = store->recordSessionDownloads(std::move(reports));
  // One result per report, in the order given, so each index matches its case.
  ASSERT_EQ(recorded.size(), std::size(cases));
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(recorded[i].fault != nullptr, cases[i].fault);
    // A faulted report's outcome is not checked; only its fault is.
    if (!cases[i].fault) {
      EXPECT_EQ(recorded[i].outcome, cases[i].outcome);
    }
  }
  // Phones 001, 003 and 004; downloads a.jar, c.jar and e.jar.
  EXPECT_EQ(store->phoneCount(kate), 3);
  EXPECT_EQ(downloadCount(kate), 3);
  EXPECT_TRUE(store->findAccount("kate")->disabled);
  EXPECT_EQ(downloadCount(liam), 2);
}

TEST_P(StoreBehaviour, ADownloadIsRecordedOnlyWhileItsSessionLasts) {
  std::int64_t id = add("judy");
  ASSERT_TRUE(beginSession("judy", "judy-session"));
  DownloadReport download{id, "350000000000009", "a.jar",       1, "12/13/2026 10:00", now,
                          {}, "127.0.0.2",       "judy-session"};
  EXPECT_EQ(store->recordDownload(download), DownloadOutcome::Recorded);
  store->endSessions(id);
  download.filename = "b.jar";
  // With the session ended, even a known phone's report is refused as SessionEnded.
  EXPECT_EQ(store->recordDownload(download), DownloadOutcome::SessionEnded);
  download.imei = "350000000000010";  // a new phone takes the other way through the store
  EXPECT_EQ(store->recordDownload(download), DownloadOutcome::SessionEnded);
  // The new phone's refused report added no phone.
  EXPECT_EQ(store->phoneCount(id), 1);
  EXPECT_EQ(downloadCount(id), 1);
}

TEST_P(StoreBehaviour, RacingReportsAndFailuresBehaveAsOneAfterAnother) {
  std::int64_t id = add("grace", 3);
  std::int64_t other = add("heidi");
  // Pre-sized, so each thread writes only its own slot and no vector is resized while threads run.
  std::vector<DownloadOutcome> outcomes(16);
  std::vector<LoginGate> failures(12);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
      threads.emplace_back([&, i] {
        // Sixteen different phones, IMEIs ending 10 to 25, all racing on one account with a limit
        // of three.
        outcomes[i] = report(id, "3510000000000" + std::to_string(10 + i), "race.jar");
      });
    }
    for (int i = 0; i < 12; ++i) {
      threads.emplace_back(
          [&, i] { failures[i] = store->recordFailedLogin(other, "203.0.113.1", now, policy); });
    }
    for (std::thread& thread : threads) thread.join();
  }
  int recorded = 0, disabled = 0, refused = 0;
  for (DownloadOutcome outcome : outcomes) {
    recorded += outcome == DownloadOutcome::Recorded;
    disabled += outcome == DownloadOutcome::Disabled;
    refused += outcome == DownloadOutcome::Refused;
  }
  // As if in sequence: phones one to three recorded, the fourth recorded and disabling, the other
  // twelve refused.
  EXPECT_EQ(recorded, 3);
  EXPECT_EQ(disabled, 1);
  EXPECT_EQ(refused, 12);
  EXPECT_EQ(store->phoneCount(id), 4);
  EXPECT_TRUE(store->findAccount("grace")->disabled);
  // Twelve failures at once from one address: the fifth locks it, the rest find it locked.
  std::vector<AddressLock> locks = store->addressLocks(other);
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].lockouts, 1);
  EXPECT_EQ(locks[0].lockedUntil, now + policy.firstLockSeconds);
  // With five as the limit: four failures open, the fifth locks, seven more find it locked, eight
  // in all.
  EXPECT_EQ(std::count(failures.begin(), failures.end(), LoginGate::AddressLocked), 8);
  // Only the failures before the lock count, five here.
  EXPECT_EQ(store->findAccount("heidi")->dayFailures, policy.maxFailures);
}

// The history as "IMEI file [removed]" lines, and the count it announced.
struct HistoryLines : HistorySink {
  std::int64_t announced = -1;
  std::vector<std::string> lines;
  void begin(std::int64_t downloads) override { announced = downloads; }
  void row(const DownloadView& d) override {
    lines.push_back(std::string(d.imei) + " " + std::string(d.filename) +
                    (d.removed ? " removed" : ""));
  }
};

TEST_P(StoreBehaviour, ARemovedPhoneFreesItsSlotAndKeepsItsDownloads) {
  std::int64_t id = add("ivan", 2);
  ASSERT_EQ(report(id, "35200000000000A", "a1.jar"), DownloadOutcome::Recorded);
  ASSERT_EQ(report(id, "352000000000002", "b1.jar"), DownloadOutcome::Recorded);
  // An IMEI the account never reported removes nothing.
  EXPECT_FALSE(store->removePhone(id, "352000000000009", now)) << "no such phone";
  // Removal matches the IMEI ignoring case, at a time later than the report.
  ASSERT_TRUE(store->removePhone(id, "35200000000000a", now + 5)) << "letter case ignored";
  EXPECT_FALSE(store->removePhone(id, "35200000000000A", now + 6)) << "removed already";
  EXPECT_EQ(store->phoneCount(id), 1);

  // The slot is free: a third phone is within the limit; the removed one, reporting again,
  // is a new phone, past the limit now.
  EXPECT_EQ(report(id, "352000000000003", "c1.jar"), DownloadOutcome::Recorded);
  EXPECT_FALSE(store->findAccount("ivan")->disabled);
  // The removed phone comes back as a new phone, the third in use, and disables the account.
  EXPECT_EQ(report(id, "35200000000000A", "a2.jar"), DownloadOutcome::Disabled);

  HistoryLines inUse;
  store->history(id, inUse, HistoryScope::PhonesInUse);
  EXPECT_EQ(inUse.announced, 3);
  // PhonesInUse leaves out the removed phone's download, a1.jar; its later a2.jar counts as the
  // new phone's.
  EXPECT_EQ(inUse.lines,
            (std::vector<std::string>{"352000000000002 b1.jar", "352000000000003 c1.jar",
                                      "35200000000000A a2.jar"}));
  HistoryLines all;
  store->history(id, all, HistoryScope::AllPhones);
  EXPECT_EQ(all.announced, 4);
  // AllPhones keeps the removed phone's downloads, marked, in the order the phones first reported.
  EXPECT_EQ(all.lines,
            (std::vector<std::string>{"35200000000000A a1.jar removed", "352000000000002 b1.jar",
                                      "352000000000003 c1.jar", "35200000000000A a2.jar"}));

  std::vector<PhoneSummary> phones = store->phones(id, HistoryScope::AllPhones);
  ASSERT_EQ(phones.size(), 4u);
  EXPECT_EQ(phones[0].imei, "35200000000000A");
  // removedAt holds the removal time; it is 0 for a phone still in use, as for the last phone.
  EXPECT_EQ(phones[0].removedAt, now + 5);
  EXPECT_EQ(phones[0].downloads, 1);
  EXPECT_EQ(phones[0].firstReport, now);
  EXPECT_EQ(phones[3].removedAt, 0);
  EXPECT_EQ(store->phones(id, HistoryScope::PhonesInUse).size(), 3u);
}

TEST_P(StoreBehaviour, TheAccountListCountsPhonesInUseAndShowsTheLastLogin) {
  std::int64_t zoe = add("zoe", 5);
  std::int64_t amy = add("Amy");
  ASSERT_EQ(report(zoe, "353000000000001", "z1.jar"), DownloadOutcome::Recorded);
  ASSERT_EQ(report(zoe, "353000000000001", "z2.jar"), DownloadOutcome::Recorded);
  ASSERT_EQ(report(zoe, "353000000000002", "z3.jar"), DownloadOutcome::Recorded);
  ASSERT_TRUE(store->removePhone(zoe, "353000000000002", now));
  // The lower-case name finds "Amy", and the begun session sets her lastLogin to now.
  ASSERT_TRUE(beginSession("amy", "amy-session"));
  std::vector<AccountSummary> list = store->listAccounts();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].account.name, "Amy") << "by name, letter case ignored";
  EXPECT_EQ(list[0].account.id, amy);
  EXPECT_EQ(list[0].account.lastLogin, now);
  // phones counts only phones in use: zoe had two, one removed.
  EXPECT_EQ(list[0].phones, 0);
  EXPECT_EQ(list[1].account.name, "zoe");
  EXPECT_EQ(list[1].account.lastLogin, 0);
  EXPECT_EQ(list[1].phones, 1);
  // Downloads of phones in use only: z1 and z2 on the kept phone, not z3 on the removed one.
  EXPECT_EQ(list[1].downloads, 2);
  EXPECT_EQ(list[1].account.phoneLimit, 5);
}

TEST_P(StoreBehaviour, EventsComeOldestFirstAndGoByAge) {
  std::int64_t id = add("judy", 1);
  std::int64_t other = add("karl");
  // Recorded out of time order: the list below comes sorted by time, not by insertion.
  store->recordEvent({id, now + 20, "login", "127.0.0.3", "session began"});
  store->recordEvent({id, now + 10, "login-failed", "127.0.0.2", "wrong password"});
  store->recordEvent({other, now + 25, "login", "127.0.0.4", "session began"});
  // A report's new phone, and the one past the limit that disables the account, are events
  // of the report's own transaction, with its client's address.
  DownloadReport first{id, "354000000000001", "x.jar", 1, "d", now + 30, {}, "127.0.0.5", ""};
  ASSERT_EQ(store->recordDownload(first), DownloadOutcome::Recorded);
  DownloadReport second{id, "354000000000002", "y.jar", 1, "d", now + 40, {}, "127.0.0.6", ""};
  // The account's limit is one, so this second phone disables it, giving three events at one time,
  // each with this report's address.
  ASSERT_EQ(store->recordDownload(second), DownloadOutcome::Disabled);

  std::vector<std::string> seen;
  for (const AuditEvent& event : store->events(id, 0)) {
    seen.push_back(std::to_string(event.at - now) + " " + event.kind + " " + event.address);
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"10 login-failed 127.0.0.2", "20 login 127.0.0.3",
                                      "30 phone-added 127.0.0.5", "40 phone-added 127.0.0.6",
                                      "40 disabled 127.0.0.6", "40 sessions-ended 127.0.0.6"}));
  // The lower bound is inclusive: from now + 20 on, five of the six events remain.
  EXPECT_EQ(store->events(id, now + 20).size(), 5u);
  // The second event at now + 40 is the disable, and its detail names the limit.
  EXPECT_NE(store->events(id, now + 40)[1].detail.find("past the limit of 1"), std::string::npos);

  // Only events strictly older go, across every account: the one at now + 10, not karl's at now +
  // 25.
  EXPECT_EQ(store->removeEventsBefore(now + 20), 1);
  EXPECT_EQ(store->events(id, 0).front().kind, "login");
  EXPECT_EQ(store->events(other, 0).size(), 1u) << "only what is older goes";
}

// Records that a test reads back in order.
struct Collected : StoreSink {
  // The counts are those announced before the records, compared with counts() and the copy's.
  StoreCounts counts;
  std::vector<std::string> lines;
  void begin(const StoreCounts& c) override { counts = c; }
  void account(const Account& a) override {
    lines.push_back("account " + a.name + " " + a.passwordHash + " day " +
                    std::to_string(a.dayFailures) + " since " + std::to_string(a.dayStarted));
  }
  void address(const StoredAddress& a) override {
    lines.push_back("address " + a.lock.address + " " + std::to_string(a.lock.failedLogins) + " " +
                    std::to_string(a.lock.lockouts) + " " + std::to_string(a.lock.lockedUntil) +
                    " " + std::to_string(a.lock.lastGoodLogin) + " " +
                    std::to_string(a.lastFailure));
  }
  void phone(const StoredPhone& p) override {
    lines.push_back("phone " + p.imei + (p.removedAt ? " removed" : ""));
  }
  void download(const StoredDownload& d) override {
    std::string line = "download " + d.filename;
    // Identity fields are joined in the order the store hands them back, so the test also sees
    // their order.
    for (const IdentityField& field : d.identity) line += " " + field.name + "=" + field.value;
    lines.push_back(line);
  }
  void event(const AuditEvent& e) override { lines.push_back("event " + e.kind); }
};

TEST_P(StoreBehaviour, AnImportFillsOnlyAnEmptyStoreAndOnlyWhenCommitted) {
  std::int64_t id = add("lena", 2);
  ASSERT_EQ(report(id, "355000000000001", "l1.jar"), DownloadOutcome::Recorded);
  ASSERT_EQ(report(id, "355000000000002", "l2.jar"), DownloadOutcome::Recorded);
  ASSERT_TRUE(store->removePhone(id, "355000000000001", now));
  store->recordEvent({id, now, "login", "127.0.0.2", "session began"});
  // A client address locked out, another counting, and the day's wrong passwords: all moved.
  const LockoutPolicy policy;
  for (int i = 0; i < policy.maxFailures; ++i)
    store->recordFailedLogin(id, "192.0.2.9", now, policy);
  store->recordFailedLogin(id, "192.0.2.10", now, policy);
  Collected original;
  store->exportRecords(original);
  EXPECT_EQ(original.counts, (StoreCounts{1, 2, 2, 6, 3, 2}));
  // A download's identity fields come back as they were sent, in their order.
  const std::string l1 =
      "download l1.jar imei=355000000000001 model=V\"65\\{a,b} sn=ü-ß\t[1]\n\x01";
  // The report of l1.jar sent these identity fields, quotes, backslash, tab, newline, control byte
  // and non-ASCII letters alike; they must come back unchanged.
  EXPECT_NE(std::find(original.lines.begin(), original.lines.end(), l1), original.lines.end());
  EXPECT_EQ(original.counts, store->counts());

  // Into a second, empty store of the same kind: rolled back without commit, whole with it.
  TempFolder otherFolder{"tarrowby-store"};
  // A counter of its own, so the copies' database names never clash with the tests' own.
  static std::atomic<int> copies{0};
  std::unique_ptr<AccountStore> copy = GetParam().open(
      otherFolder, std::string("copy_") + GetParam().name + "_" + std::to_string(++copies));
  // Passes every exported record to the import; begin is dropped since the import counts for
  // itself.
  struct Forward : StoreSink {
    StoreImport& to;
    explicit Forward(StoreImport& i) : to(i) {}
    void begin(const StoreCounts&) override {}
    void account(const Account& a) override { to.account(a); }
    void address(const StoredAddress& a) override { to.address(a); }
    void phone(const StoredPhone& p) override { to.phone(p); }
    void download(const StoredDownload& d) override { to.download(d); }
    void event(const AuditEvent& e) override { to.event(e); }
  };
  {
    std::unique_ptr<StoreImport> abandoned = copy->beginImport();
    Forward forward(*abandoned);
    store->exportRecords(forward);
    // The import counts what it was fed, though nothing is committed.
    EXPECT_EQ(abandoned->counts(), original.counts);
  }
  // Without commit, destroying the import leaves the copy empty.
  EXPECT_EQ(copy->counts(), StoreCounts{});
  {
    std::unique_ptr<StoreImport> import = copy->beginImport();
    Forward forward(*import);
    store->exportRecords(forward);
    import->commit();
  }
  Collected copied;
  copy->exportRecords(copied);
  // Same records in the same order, so the export order is stable across stores.
  EXPECT_EQ(copied.lines, original.lines);
  EXPECT_EQ(copied.counts, original.counts);
  EXPECT_EQ(copy->phoneCount(copy->findAccount("lena")->id), 1);
  const std::int64_t copiedId = copy->findAccount("lena")->id;
  // The lock travels with the records: still locked a second later on the copy.
  EXPECT_EQ(copy->loginGate(copiedId, "192.0.2.9", now + 1, policy), LoginGate::AddressLocked);
  EXPECT_EQ(copy->loginGate(copiedId, "192.0.2.10", now + 1, policy), LoginGate::Open);
  // The day's count is moved too: five failures plus one, maxFailures + 1.
  EXPECT_EQ(copy->findAccount("lena")->dayFailures, policy.maxFailures + 1);
  // Once filled, the copy refuses another import.
  EXPECT_THROW(copy->beginImport(), StoreNotEmpty);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreBehaviour, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarrowby::devserver
