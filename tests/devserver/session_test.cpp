// Session lifetime, with the operations run directly over a real database file and a clock
// the test moves: a session works until its twelve hours are up, then no more.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "store/AccountStore.h"
#include "protocol/PasswordHash.h"
#include "protocol/RequestHandler.h"

namespace tarrowby::devserver {
namespace {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarrowby-session-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    store = openStore(dir + "/accounts.db");
    Account alice;
    alice.name = "alice";
    alice.passwordHash = hashPasswordPbkdf2("pw", kMinimumHashIterations);
    ASSERT_TRUE(store->addAccount(alice));
    handler = std::make_unique<RequestHandler>(*store, HandlerSettings{}, [this] { return now; });
  }
  void TearDown() override {
    handler.reset();
    store.reset();
    std::filesystem::remove_all(dir);
  }

  static RequestFields fields(std::initializer_list<std::pair<const char*, const char*>> list) {
    RequestFields result;
    for (const auto& [name, value] : list) result.add(name, value);
    return result;
  }
  static std::string status(const Answer& answer) {
    std::size_t start = answer.body.find("<var name='status'><string>");
    if (start == std::string::npos) return {};
    start += 27;
    return answer.body.substr(start, answer.body.find('<', start) - start);
  }

  std::string dir;
  std::int64_t now = 1'000'000'000;
  std::unique_ptr<AccountStore> store;
  std::unique_ptr<RequestHandler> handler;
};

TEST_F(SessionTest, ASessionLastsTwelveHours) {
  Answer login = handler->handle(
      fields({{"operation", "login"}, {"username", "alice"}, {"password", "pw"}}), {});
  ASSERT_EQ(status(login), "VALID");
  const std::string cookie = login.setCookie.substr(0, login.setCookie.find(';'));
  const RequestFields history = fields({{"operation", "history"}, {"username", "alice"}});

  struct Case {
    std::int64_t later;
    const char* status;
  } cases[] = {
      {0, "VALID"},
      {12 * 3600 - 1, "VALID"},
      {12 * 3600, "NOT LOGGED IN"},
      {40 * 3600, "NOT LOGGED IN"},
  };
  const std::int64_t start = now;
  for (const Case& c : cases) {
    now = start + c.later;
    EXPECT_EQ(status(handler->handle(history, {cookie})), c.status) << c.later;
  }
  // A new login starts a new session.
  Answer again = handler->handle(
      fields({{"operation", "login"}, {"username", "alice"}, {"password", "pw"}}), {});
  std::string fresh = again.setCookie.substr(0, again.setCookie.find(';'));
  EXPECT_EQ(status(handler->handle(history, {fresh})), "VALID");
  EXPECT_EQ(status(handler->handle(history, {cookie})), "NOT LOGGED IN");
}

}  // namespace
}  // namespace tarrowby::devserver
