#pragma once
// The server's operations run directly over a real database file in a temporary folder, with
// a clock the test moves, and the account "alice" (password "pw", in the older hash form).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "devserver/protocol/PasswordHash.h"
#include "devserver/protocol/RequestHandler.h"
#include "devserver/store/AccountStore.h"

namespace tarrowby::devserver {

class HandlerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarrowby-handler-XXXXXX").string();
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
  // The status word of an answer packet, or empty.
  static std::string status(const Answer& answer) {
    const std::string body = wholeBody(answer);
    std::size_t start = body.find("<var name='status'><string>");
    if (start == std::string::npos) return {};
    start += 27;
    return body.substr(start, body.find('<', start) - start);
  }
  Answer login(const char* password) {
    return handler->handle(
        fields({{"operation", "login"}, {"username", "alice"}, {"password", password}}), {});
  }

  std::string dir;
  std::int64_t now = 1'000'000'000;
  std::unique_ptr<AccountStore> store;
  std::unique_ptr<RequestHandler> handler;
};

}  // namespace tarrowby::devserver
