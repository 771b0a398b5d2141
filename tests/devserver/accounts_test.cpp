// Account changes against the real server: what ends a session, what "user set" keeps, and
// the password hash forms.
#include <gtest/gtest.h>

#include <functional>

#include "LoaderPeer.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

// Fixture: each test gets its own DevServer, started before the test body runs, with one account
// "alice" whose password is "alice-pw".
class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.addUser("alice", "alice-pw", true, true);
    server.start();
  }
  // A new peer for each call, so no session cookie carries over from an earlier login; gives the
  // "status" variable of the answer, or empty when there is none.
  std::string loginStatus(const std::string& user, const std::string& password) {
    LoaderPeer peer(server.siteUrl(), server.caFile());
    return answerVar(peer.login(user, password).body, "status");
  }
  void lockAlice() {
    for (int i = 0; i < 5; ++i) loginStatus("alice", "wrong");
  }
  // The tests search this text for whole lines such as "state: disabled\n", so the trailing
  // newline in a pattern keeps "phone limit: 5" from also matching "phone limit: 50".
  std::string show(const std::string& user) { return server.runCommand({"user", "show", user}); }

  DevServer server;
};

TEST_F(AccountsTest, PasswordChangeLockOutAndDisableEndTheSessions) {
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"a new password",
       [&] {
         // The password is set to the same value it had, so the session ends because a password
         // was set, not because the old one stopped matching.
         server.runCommand({"user", "set", "alice", "--password-stdin"}, "alice-pw\n");
       }},
      {"a lock-out", [&] { lockAlice(); }},
      {"a disable",
       [&] {
         server.runCommand({"user", "set", "alice", "--disable"});
       }},
  };
  // Each case starts with unlock and enable, so the lock-out or disable left by the case before
  // does not refuse the fresh login.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.runCommand({"user", "set", "alice", "--unlock", "--enable"});
    LoaderPeer peer(server.siteUrl(), server.caFile());
    ASSERT_EQ(answerVar(peer.login("alice", "alice-pw").body, "status"), "VALID");
    ASSERT_EQ(answerVar(peer.history("alice").body, "status"), "VALID");
    // Runs only after the session is shown to work; both a history and an update must then refuse
    // it.
    c.act();
    EXPECT_EQ(answerVar(peer.history("alice").body, "status"), "NOT LOGGED IN");
    EXPECT_EQ(answerVar(peer.update("alice", "35a0000000000a1", "x.jar", 1).body, "status"),
              "NOT LOGGED IN");
  }
  // Changing only rights keeps the session.
  server.runCommand({"user", "set", "alice", "--unlock", "--enable"});
  LoaderPeer peer(server.siteUrl(), server.caFile());
  ASSERT_EQ(answerVar(peer.login("alice", "alice-pw").body, "status"), "VALID");
  // Rights and the phone limit change, but no password, lock or state, and the cookie from the
  // login above still works.
  server.runCommand({"user", "set", "alice", "--no-ringtones", "--phone-limit", "7"});
  EXPECT_EQ(answerVar(peer.history("alice").body, "status"), "VALID");
}

TEST_F(AccountsTest, UserSetKeepsALockItWasNotAskedToLift) {
  lockAlice();
  ASSERT_NE(show("alice").find("\"127.0.0.1\": locked until "), std::string::npos);
  server.runCommand({"user", "set", "alice", "--no-wallpaper", "--phone-limit", "5"});
  // A new password neither lifts the lock nor undoes the rights set just before it.
  server.runCommand({"user", "set", "alice", "--password-stdin"}, "new-pw\n");
  const std::string shown = show("alice");
  EXPECT_NE(shown.find("\"127.0.0.1\": locked until "), std::string::npos) << shown;
  EXPECT_NE(shown.find("wallpaper: no\n"), std::string::npos) << shown;
  // Ring tones were not named in either command and keep the fixture's value.
  EXPECT_NE(shown.find("ring tones: yes\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("phone limit: 5\n"), std::string::npos) << shown;
  // The correct new password is still refused while the address is locked.
  EXPECT_EQ(loginStatus("alice", "new-pw"), "ACCOUNT LOCKED");

  // --unlock ends it at once; a disable set meanwhile is kept by an unlock too.
  server.runCommand({"user", "set", "alice", "--disable"});
  server.runCommand({"user", "set", "alice", "--unlock"});
  // Unlocking leaves the account disabled, so login must wait for the enable below.
  EXPECT_NE(show("alice").find("state: disabled\n"), std::string::npos);
  server.runCommand({"user", "set", "alice", "--enable"});
  EXPECT_EQ(loginStatus("alice", "new-pw"), "VALID");
  EXPECT_NE(show("alice").find("locked addresses: none\n"), std::string::npos);
}

TEST_F(AccountsTest, AnOlderHashIsUpgradedAtTheNextLogin) {
  // The fixture makes accounts with the older PBKDF2 form.
  ASSERT_NE(show("alice").find("password hash: older form"), std::string::npos);
  // A failed login leaves the hash in its older form.
  EXPECT_EQ(loginStatus("alice", "wrong"), "INVALID PASSWORD");
  ASSERT_NE(show("alice").find("password hash: older form"), std::string::npos);
  EXPECT_EQ(loginStatus("alice", "alice-pw"), "VALID");
  // Only a successful login rewrites the hash in the newer form.
  EXPECT_NE(show("alice").find("password hash: Argon2id\n"), std::string::npos);
  EXPECT_EQ(loginStatus("alice", "alice-pw"), "VALID");
  // The rewritten hash still tells the right password from a wrong one.
  EXPECT_EQ(loginStatus("alice", "alice-pw2"), "INVALID PASSWORD");
}

TEST_F(AccountsTest, AnArgon2idAccountLogsIn) {
  // An account added from the command line gets the newer hash at once, with no login first.
  server.runCommand({"user", "add", "bob", "--password-stdin"}, "bob-pw\n");
  EXPECT_NE(show("bob").find("password hash: Argon2id\n"), std::string::npos);
  EXPECT_EQ(loginStatus("bob", "bob-pw"), "VALID");
  // Passwords differ only in letter case here, and that is enough to refuse the login.
  EXPECT_EQ(loginStatus("bob", "bob-pW"), "INVALID PASSWORD");
  EXPECT_EQ(loginStatus("bobby", "bob-pw"), "UNKNOWN USERNAME");
}

}  // namespace
}  // namespace tarrowby::test
