// Lock-outs after wrong passwords, with the operations run over a real database file and a
// clock the test moves: each lock ends by itself, lasts twice as long as the one before, and
// never longer than a day.
#include <gtest/gtest.h>

#include "HandlerFixture.h"

namespace tarrowby::devserver {
namespace {

TEST(LockoutTest, EachLockOutIsTwiceTheLastUpToADay) {
  const LockoutPolicy policy;
  const std::int64_t minutes = 60;
  struct Case {
    int earlier;
    std::int64_t seconds;
  } cases[] = {{0, 15 * minutes},  {1, 30 * minutes},   {2, 60 * minutes},   {3, 120 * minutes},
               {6, 960 * minutes}, {7, 1440 * minutes}, {8, 1440 * minutes}, {60, 1440 * minutes}};
  for (const Case& c : cases) EXPECT_EQ(lockoutSeconds(policy, c.earlier), c.seconds) << c.earlier;
}

class LockoutFlowTest : public HandlerFixture {
 protected:
  std::string login(const char* password) { return HandlerFixture::login(password).outcome; }
};

TEST_F(LockoutFlowTest, ALockEndsByItselfAndTheNextLastsTwiceAsLong) {
  const std::int64_t start = now;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(login("wrong"), "INVALID PASSWORD");
  EXPECT_EQ(login("wrong"), "ACCOUNT LOCKED");
  EXPECT_EQ(store->findAccount("alice")->lockedUntil, start + 15 * 60);
  now = start + 15 * 60 - 1;
  EXPECT_EQ(login("pw"), "ACCOUNT LOCKED");
  EXPECT_EQ(login("wrong"), "ACCOUNT LOCKED");  // counts nothing while locked

  // Over: five more wrong passwords lock it again, for twice as long.
  now = start + 15 * 60;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(login("wrong"), "INVALID PASSWORD");
  EXPECT_EQ(login("wrong"), "ACCOUNT LOCKED");
  EXPECT_EQ(store->findAccount("alice")->lockedUntil, now + 30 * 60);
  now += 30 * 60;
  // A good login forgets the lock-outs: the next one is 15 minutes again.
  EXPECT_EQ(login("pw"), "VALID");
  EXPECT_EQ(store->findAccount("alice")->lockouts, 0);
  for (int i = 0; i < 5; ++i) login("wrong");
  EXPECT_EQ(store->findAccount("alice")->lockedUntil, now + 15 * 60);

  // unlock ends a lock at once.
  AccountChange unlock;
  unlock.unlock = true;
  std::optional<Account> after = store->changeAccount("alice", unlock);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->lockedAt(now));
  EXPECT_EQ(login("pw"), "VALID");
}

TEST_F(LockoutFlowTest, LockOutsInARowGrowToADayAndNoFurther) {
  std::int64_t expected = 15 * 60;
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 5; ++i) login("wrong");
    const std::int64_t until = store->findAccount("alice")->lockedUntil;
    EXPECT_EQ(until - now, expected) << round;
    now = until;
    expected = std::min<std::int64_t>(expected * 2, 24 * 3600);
  }
}

TEST_F(LockoutFlowTest, TheAuditTrailHoldsTheLockOutAndItsEnd) {
  const std::int64_t start = now;
  for (int i = 0; i < 5; ++i) login("wrong");
  now = start + 60;
  EXPECT_EQ(login("pw"), "ACCOUNT LOCKED");
  now = start + 20 * 60;
  EXPECT_EQ(login("pw"), "VALID");
  std::vector<std::string> trail;
  for (const AuditEvent& event : store->events(store->findAccount("alice")->id, 0)) {
    trail.push_back(std::to_string(event.at - start) + " " + event.kind + " " + event.detail);
  }
  const std::vector<std::string> expected = {
      "0 login-failed wrong password",
      "0 login-failed wrong password",
      "0 login-failed wrong password",
      "0 login-failed wrong password",
      "0 login-failed wrong password",
      "0 locked after 5 wrong passwords, until " + isoTime(start + 15 * 60),
      "0 sessions-ended lock-out",
      "60 login-refused locked out until " + isoTime(start + 15 * 60),
      "900 unlocked the lock-out ran out",
      "1200 login session began",
  };
  EXPECT_EQ(trail, expected);
}

}  // namespace
}  // namespace tarrowby::devserver
