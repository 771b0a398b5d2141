// Session lifetime, with the operations run directly over a real database file and a clock
// the test moves: a session works until its twelve hours are up, then no more.
#include <gtest/gtest.h>

#include "HandlerFixture.h"

namespace tarrowby::devserver {
namespace {

using SessionTest = HandlerFixture;

TEST_F(SessionTest, ASessionLastsTwelveHours) {
  Answer first = login("pw");
  ASSERT_EQ(status(first), "VALID");
  const std::string cookie = sessionCookie(first);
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
    EXPECT_EQ(status(handle(history, {cookie})), c.status) << c.later;
  }
  // A new login starts a new session.
  Answer again = login("pw");
  std::string fresh = sessionCookie(again);
  EXPECT_EQ(status(handle(history, {fresh})), "VALID");
  EXPECT_EQ(status(handle(history, {cookie})), "NOT LOGGED IN");
}

}  // namespace
}  // namespace tarrowby::devserver
