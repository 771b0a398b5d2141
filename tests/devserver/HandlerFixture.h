#pragma once
// The server's operations run directly over a real database file in a temporary folder, with
// a clock the test moves, and the account "alice" (password "pw", in the older hash form).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "devserver/protocol/PasswordHash.h"
#include "devserver/protocol/RequestHandler.h"
#include "devserver/store/AccountStore.h"
#include "tests/support/common/TempFolder.h"

namespace tarrowby::devserver {

class HandlerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    store = openStore(folder.file("accounts.db"));
    Account alice;
    alice.name = "alice";
    alice.passwordHash = hashPasswordPbkdf2("pw", kMinimumHashIterations);
    ASSERT_TRUE(store->addAccount(alice));
    handler = std::make_unique<RequestHandler>(*store, HandlerSettings{}, [this] { return now; });
  }
  void TearDown() override {
    handler.reset();
    store.reset();
  }

  static RequestFields fields(std::initializer_list<std::pair<const char*, const char*>> list) {
    RequestFields result;
    for (const auto& [name, value] : list) result.add(name, value);
    return result;
  }
  // The status word of an answer packet, or empty.
  static std::string status(const Answer& answer) {
    const std::string body = wholeBody(answer);
    std::size_t start = body.find("<var name='status'><string>");
    if (start == std::string::npos) return {};
    start += 27;
    return body.substr(start, body.find('<', start) - start);
  }
  // A login from a client address (the loopback one unless said).
  Answer login(const char* password, const std::string& peer = "127.0.0.1") {
    return handler->handle(
        fields({{"operation", "login"}, {"username", "alice"}, {"password", password}}), {}, peer);
  }
  Answer handle(const RequestFields& request, const std::vector<std::string>& cookies) {
    return handler->handle(request, cookies, "127.0.0.1");
  }
  // The "name=value" of the answer's Set-Cookie, or empty.
  static std::string sessionCookie(const Answer& answer) {
    for (const auto& [name, value] : answer.headers) {
      if (name == "Set-Cookie") return value.substr(0, value.find(';'));
    }
    return {};
  }

  test::TempFolder folder{"tarrowby-handler"};
  std::int64_t now = 1'000'000'000;
  std::unique_ptr<AccountStore> store;
  std::unique_ptr<RequestHandler> handler;
};

}  // namespace tarrowby::devserver
