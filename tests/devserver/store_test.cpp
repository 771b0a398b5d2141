// The SQLite store on its own, over a real database file: a session begins only while the
// account is still as its password was checked against, and user set changes only what it
// is asked to.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <sqlite3.h>

#include "devserver/store/AccountStore.h"
#include "tests/support/common/TempFolder.h"

namespace tarrowby::devserver {
namespace {

// Each test gets a new database file in its own temp folder, holding one account, alice, with hash
// "old-hash" and ring tones on; `id` keeps her row id for the calls that take an id.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = openStore(folder.file("accounts.db"));
    Account alice;
    alice.name = "alice";
    alice.passwordHash = "old-hash";
    alice.ringTones = true;
    ASSERT_TRUE(store->addAccount(alice));
    // The lookup uses "ALICE" for the account added as "alice", so every test relies on names
    // being found whatever their letter case.
    id = store->findAccount("ALICE")->id;
  }
  // Builds a request to begin a session for alice that ends 100 after `now`: `verifiedHash` is the
  // hash her password was checked against and `upgradedHash` is the one to store if the session
  // begins.
  SessionStart start(const char* token) const {
    SessionStart s;
    s.accountId = id;
    s.tokenHash = token;
    s.now = now;
    s.expires = now + 100;
    s.verifiedHash = "old-hash";
    s.upgradedHash = "new-form-hash";
    s.address = kAddress;
    return s;
  }

  static constexpr const char* kAddress = "192.0.2.7";
  test::TempFolder folder{"tarrowby-store"};
  std::unique_ptr<AccountStore> store;
  std::int64_t id = 0;
  std::int64_t now = 1'000'000;
};

// Between the password check and beginSession, each case changes the account in one way. The
// session and the hash upgrade must either both happen or neither.
TEST_F(StoreTest, ASessionBeginsOnlyForTheAccountAsItWasChecked) {
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    bool begins;
  } cases[] = {
      {"nothing changed", [] {}, true},
      {"disabled",
       [&] {
         AccountChange c;
         c.disabled = true;
         store->changeAccount("alice", c);
       },
       false},
      {"locked for its address",
       [&] {
         // Five failures from kAddress under the default policy lock that address, so the session
         // from kAddress is refused.
         for (int i = 0; i < 5; ++i) store->recordFailedLogin(id, kAddress, now, LockoutPolicy{});
       },
       false},
      {"locked for another address",
       [&] {
         for (int i = 0; i < 5; ++i) {
           // Only another address is locked, so a session from kAddress still begins.
           store->recordFailedLogin(id, "198.51.100.1", now, LockoutPolicy{});
         }
       },
       true},
      {"a new password",
       [&] {
         // The stored hash no longer equals `verifiedHash`, so the password checked is out of
         // date.
         AccountChange c;
         c.passwordHash = "other-hash";
         store->changeAccount("alice", c);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one account, so each starts from the same hash, enabled and unlocked, and no
    // case carries over into the next.
    AccountChange reset;
    reset.passwordHash = "old-hash";
    reset.disabled = false;
    reset.unlock = true;
    ASSERT_TRUE(store->changeAccount("alice", reset));
    c.meanwhile();
    // The case name is also the token hash, so each case looks up only its own session. An account
    // comes back even when the session is refused.
    std::optional<Account> after = store->beginSession(start(c.what)).account;
    ASSERT_TRUE(after);
    EXPECT_EQ(store->sessionAccount(c.what, now).has_value(), c.begins);
    // The hash is upgraded only with the session.
    EXPECT_EQ(after->passwordHash == "new-form-hash", c.begins);
    EXPECT_EQ(store->findAccount("alice")->passwordHash == "new-form-hash", c.begins);
  }
}

// Five failures lock kAddress first. A change that holds only the phone limit and wallpaper must
// leave ring tones, the hash and that lock as they were.
TEST_F(StoreTest, AChangeTouchesOnlyTheFieldsItHolds) {
  for (int i = 0; i < 5; ++i) store->recordFailedLogin(id, kAddress, now, LockoutPolicy{});
  AccountChange change;
  change.phoneLimit = 9;
  change.wallpaper = true;
  std::optional<Account> after = store->changeAccount("alice", change);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->phoneLimit, 9);
  EXPECT_TRUE(after->wallpaper);
  EXPECT_TRUE(after->ringTones);
  EXPECT_EQ(after->passwordHash, "old-hash");
  EXPECT_EQ(store->loginGate(id, kAddress, now, LockoutPolicy{}), LoginGate::AddressLocked);
  ASSERT_EQ(store->addressLocks(id).size(), 1u);
  // The five failures made one lock on one address, counted as a single lockout.
  EXPECT_EQ(store->addressLocks(id)[0].lockouts, 1);
  // A name with no account gives an empty result, not a new account.
  EXPECT_FALSE(store->changeAccount("nobody", change));
}

// Writes by hand a database in the older layout, which has only a failed_logins count and a locked
// flag, then checks how openStore carries it over.
TEST(StoreUpgradeTest, AFileFromBeforeTemporaryLockOutsKeepsItsLocks) {
  const test::TempFolder folder{"tarrowby-old"};
  const std::string file = folder.file("old.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE "
                         "COLLATE NOCASE, password_hash TEXT NOT NULL, ring_tones INTEGER NOT NULL "
                         "DEFAULT 0, wallpaper INTEGER NOT NULL DEFAULT 0, phone_limit INTEGER NOT "
                         "NULL DEFAULT 3, failed_logins INTEGER NOT NULL DEFAULT 0, locked INTEGER "
                         "NOT NULL DEFAULT 0, disabled INTEGER NOT NULL DEFAULT 0);"
                         "INSERT INTO accounts (name, password_hash, failed_logins, locked) VALUES "
                         "('locked', 'h', 5, 1), ('open', 'h', 2, 0);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closed before openStore, so the store opens a complete file.
  sqlite3_close(db);
  {
    std::unique_ptr<AccountStore> store = openStore(file);
    std::optional<Account> locked = store->findAccount("locked");
    ASSERT_TRUE(locked);
    // The old locked flag becomes a lock with no end: lockedUntil is the largest int64.
    EXPECT_EQ(locked->lockedUntil, std::numeric_limits<std::int64_t>::max());
    std::optional<Account> open = store->findAccount("open");
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->lockedAt(0));
    EXPECT_EQ(open->failedLogins, 2);
    AccountChange unlock;
    unlock.unlock = true;
    // Unlocking clears even a lock with no end.
    EXPECT_FALSE(store->changeAccount("locked", unlock)->lockedAt(0));
  }
  // Opening it again changes nothing more.
  EXPECT_FALSE(openStore(file)->findAccount("locked")->lockedAt(0));
}

}  // namespace
}  // namespace tarrowby::devserver
