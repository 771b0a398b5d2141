// "login" against the real server over TLS: each status word, the rights, the session
// cookie, lock-out after wrong passwords.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "LoaderPeer.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

class LoginTest : public ::testing::Test {
 protected:
  // Four users cover the four combinations of the two rights, and the server is running when each
  // test begins.
  void SetUp() override {
    server.addUser("alice", "right-pw", /*ringTones=*/true, /*wallpaper=*/false);
    server.addUser("bob", "bob-pw", /*ringTones=*/false, /*wallpaper=*/true);
    server.addUser("carol", "carol-pw", /*ringTones=*/true, /*wallpaper=*/true);
    server.addUser("dave", "dave-pw", /*ringTones=*/false, /*wallpaper=*/false);
    server.start();
  }

  LoaderPeer peer() { return LoaderPeer(server.siteUrl(), server.caFile()); }
  // Failed logins also answer HTTP 200, so the outcome is told only by the status word in the
  // body.
  std::string loginStatus(const std::string& user, const std::string& password) {
    LoaderPeer loader(server.siteUrl(), server.caFile());
    HttpAnswer answer = loader.login(user, password);
    EXPECT_EQ(answer.curlCode, 0);
    EXPECT_EQ(answer.status, 200);
    return answerVar(answer.body, "status");
  }

  DevServer server;
};

TEST_F(LoginTest, RightsFollowTheAccount) {
  struct Case {
    const char* user;
    const char* password;
    const char* wp;
    const char* rt;
  } cases[] = {
      {"alice", "right-pw", "0", "1"}, {"bob", "bob-pw", "1", "0"},
      {"carol", "carol-pw", "1", "1"}, {"dave", "dave-pw", "0", "0"},
      {"ALICE", "right-pw", "0", "1"},  // user names ignore letter case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    LoaderPeer loader(server.siteUrl(), server.caFile());
    HttpAnswer answer = loader.login(c.user, c.password);
    ASSERT_EQ(answer.curlCode, 0);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "text/xml");
    EXPECT_EQ(answerVar(answer.body, "status"), "VALID");
    // WP follows the wallpaper flag and RT the ringTones flag: bob, added with wallpaper only,
    // gets WP "1" and RT "0".
    EXPECT_EQ(answerVar(answer.body, "WP"), c.wp);
    EXPECT_EQ(answerVar(answer.body, "RT"), c.rt);
  }
}

TEST_F(LoginTest, FailuresAnswerTheirStatusWord) {
  // Bob is disabled before the cases, and a disabled account answers DISABLED whether or not the
  // password is right.
  server.runCommand({"user", "set", "bob", "--disable"});
  struct Case {
    const char* user;
    const char* password;
    const char* status;
  } cases[] = {
      {"nobody", "x", "UNKNOWN USERNAME"},
      {"", "x", "UNKNOWN USERNAME"},
      {"alice", "wrong", "INVALID PASSWORD"},
      {"alice", "", "INVALID PASSWORD"},
      {"alice", "RIGHT-PW", "INVALID PASSWORD"},  // passwords keep their letter case
      {"alice", "right-pw ", "INVALID PASSWORD"},
      {"bob", "bob-pw", "DISABLED"},
      {"bob", "wrong", "DISABLED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    EXPECT_EQ(loginStatus(c.user, c.password), c.status);
  }
  // A disabled account works again once enabled.
  server.runCommand({"user", "set", "bob", "--enable"});
  EXPECT_EQ(loginStatus("bob", "bob-pw"), "VALID");
}

TEST_F(LoginTest, SuccessSetsASecureSessionCookieKeptOnlyHashed) {
  // An account made with the server's default hashing.
  server.runCommand({"user", "add", "erin", "--password-stdin"}, "erins-pw\n");
  EXPECT_EQ(loginStatus("erin", "erins-pw"), "VALID");
  LoaderPeer loader(server.siteUrl(), server.caFile());
  HttpAnswer answer = loader.login("alice", "right-pw");
  ASSERT_EQ(answer.setCookies.size(), 1u);
  std::smatch match;
  const std::string cookie = answer.setCookies[0];
  // regex_match must match the whole header: a 32-digit hex token, then Secure, HttpOnly and
  // Path=/ in this order.
  ASSERT_TRUE(std::regex_match(
      cookie, match, std::regex("tarrowby_session=([0-9a-f]{32}); Secure; HttpOnly; Path=/")))
      << cookie;
  const std::string token = match[1];

  // A second login gets a different session.
  LoaderPeer again(server.siteUrl(), server.caFile());
  again.login("alice", "right-pw");
  EXPECT_NE(again.sessionCookie(), loader.sessionCookie());

  // Failed logins set no cookie.
  LoaderPeer failed(server.siteUrl(), server.caFile());
  EXPECT_TRUE(failed.login("alice", "wrong").setCookies.empty());

  // Neither the token nor the password is in the database files or the log.
  server.stop();
  std::string stored;
  // Both the database file and its -wal file are read, because written pages may still be in the
  // WAL; a missing file adds nothing.
  for (const char* suffix : {"", "-wal"}) {
    std::ifstream file(server.dbPath() + suffix, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    stored += bytes.str();
  }
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.find(token), std::string::npos);
  for (const char* password : {"right-pw", "erins-pw", "bob-pw"}) {
    EXPECT_EQ(stored.find(password), std::string::npos) << password;
  }
  // The stored hash carries its parameters in this prefix, which pins the default hashing to
  // Argon2id with 65536 KiB of memory, 2 passes and 1 lane.
  EXPECT_NE(stored.find("$argon2id$v=19$m=65536,t=2,p=1$"), std::string::npos);
  EXPECT_EQ(server.log().find(token), std::string::npos);
  EXPECT_EQ(server.log().find("right-pw"), std::string::npos);
  // "wrong" is the password of the failed login above.
  EXPECT_EQ(server.log().find("wrong"), std::string::npos);
}

TEST_F(LoginTest, FiveWrongPasswordsInARowLockTheAccount) {
  // A right password between wrong ones starts the count again.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(loginStatus("alice", "wrong"), "INVALID PASSWORD");
  // The right password here resets the count, so the next four wrong ones do not lock.
  EXPECT_EQ(loginStatus("alice", "right-pw"), "VALID");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(loginStatus("alice", "wrong"), "INVALID PASSWORD");
  // The fifth in a row locks, and says so.
  EXPECT_EQ(loginStatus("alice", "wrong"), "ACCOUNT LOCKED");
  EXPECT_EQ(loginStatus("alice", "right-pw"), "ACCOUNT LOCKED");
  EXPECT_NE(server.runCommand({"user", "show", "alice"}).find("\"127.0.0.1\": locked until"),
            std::string::npos);
  // Other accounts are untouched.
  EXPECT_EQ(loginStatus("carol", "carol-pw"), "VALID");

  server.runCommand({"user", "set", "alice", "--unlock"});
  EXPECT_EQ(loginStatus("alice", "right-pw"), "VALID");
  EXPECT_NE(server.runCommand({"user", "show", "alice"}).find("locked addresses: none"),
            std::string::npos);
}

TEST_F(LoginTest, ANewPasswordReplacesTheOld) {
  // The new password, which contains a space, is read from stdin up to the newline.
  server.runCommand({"user", "set", "dave", "--password-stdin"}, "new secret\n");
  EXPECT_EQ(loginStatus("dave", "dave-pw"), "INVALID PASSWORD");
  EXPECT_EQ(loginStatus("dave", "new secret"), "VALID");
}

}  // namespace
}  // namespace tarrowby::test
