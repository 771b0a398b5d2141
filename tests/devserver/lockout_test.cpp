// Lock-outs after wrong passwords, with the operations run over a real database file and a
// clock the test moves: a lock holds for the client address the wrong passwords came from
// only, ends by itself, lasts twice as long as the one before (never longer than a day), and
// an account's wrong passwords of a day are bounded, past which only addresses with a recent
// good login may still try.
#include <gtest/gtest.h>

#include "HandlerFixture.h"

namespace tarrowby::devserver {
namespace {

constexpr const char* kGuesser = "203.0.113.9";
constexpr const char* kDeveloper = "198.51.100.20";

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
  std::string login(const char* password, const char* peer = kGuesser) {
    return HandlerFixture::login(password, peer).outcome;
  }
  AddressLock lockOf(const std::string& address) {
    for (const AddressLock& lock : store->addressLocks(store->findAccount("alice")->id)) {
      if (lock.address == address) return lock;
    }
    return {};
  }
};

TEST_F(LockoutFlowTest, ALockHoldsForItsAddressEndsByItselfAndTheNextLastsTwiceAsLong) {
  const std::int64_t start = now;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(login("wrong"), "INVALID PASSWORD");
  EXPECT_EQ(login("wrong"), "ACCOUNT LOCKED");
  EXPECT_EQ(lockOf(kGuesser).lockedUntil, start + 15 * 60);
  // The developer, elsewhere, is not kept out.
  EXPECT_EQ(login("pw", kDeveloper), "VALID");
  now = start + 15 * 60 - 1;
  EXPECT_EQ(login("pw"), "ACCOUNT LOCKED");
  EXPECT_EQ(login("wrong"), "ACCOUNT LOCKED");  // counts nothing while locked
  EXPECT_EQ(lockOf(kGuesser).failedLogins, 0);

  // Over: five more wrong passwords lock that address again, for twice as long.
  now = start + 15 * 60;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(login("wrong"), "INVALID PASSWORD");
  EXPECT_EQ(login("wrong"), "ACCOUNT LOCKED");
  EXPECT_EQ(lockOf(kGuesser).lockedUntil, now + 30 * 60);
  now += 30 * 60;
  // A good login from that address forgets its lock-outs: the next one is 15 minutes again.
  EXPECT_EQ(login("pw"), "VALID");
  EXPECT_EQ(lockOf(kGuesser).lockouts, 0);
  for (int i = 0; i < 5; ++i) login("wrong");
  EXPECT_EQ(lockOf(kGuesser).lockedUntil, now + 15 * 60);

  // unlock ends every lock at once.
  AccountChange unlock;
  unlock.unlock = true;
  ASSERT_TRUE(store->changeAccount("alice", unlock));
  EXPECT_FALSE(lockOf(kGuesser).lockedAt(now));
  EXPECT_EQ(login("pw"), "VALID");
}

TEST_F(LockoutFlowTest, LockOutsInARowGrowToADayAndNoFurther) {
  std::int64_t expected = 15 * 60;
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 5; ++i) login("wrong");
    const std::int64_t until = lockOf(kGuesser).lockedUntil;
    EXPECT_EQ(until - now, expected) << round;
    now = until;
    expected = std::min<std::int64_t>(expected * 2, 24 * 3600);
  }
}

TEST_F(LockoutFlowTest, TheAuditTrailHoldsTheAddressLockOutAndItsEnd) {
  const std::int64_t start = now;
  for (int i = 0; i < 5; ++i) login("wrong");
  now = start + 60;
  EXPECT_EQ(login("pw"), "ACCOUNT LOCKED");
  now = start + 20 * 60;
  EXPECT_EQ(login("pw"), "VALID");
  std::vector<std::string> trail;
  for (const AuditEvent& event : store->events(store->findAccount("alice")->id, 0)) {
    trail.push_back(std::to_string(event.at - start) + " " + event.address + " " + event.kind +
                    " " + event.detail);
  }
  const std::string until = isoTime(start + 15 * 60);
  const std::string guesser = std::string("0 ") + kGuesser;
  const std::vector<std::string> expected = {
      guesser + " login-failed wrong password",
      guesser + " login-failed wrong password",
      guesser + " login-failed wrong password",
      guesser + " login-failed wrong password",
      guesser + " login-failed wrong password",
      guesser + " locked this address, after 5 wrong passwords, until " + until,
      guesser + " sessions-ended lock-out of this address",
      std::string("60 ") + kGuesser + " login-refused this address is locked out until " + until,
      std::string("900 ") + kGuesser + " unlocked the lock-out of this address ran out",
      std::string("1200 ") + kGuesser + " login session began",
  };
  EXPECT_EQ(trail, expected);
}

TEST_F(LockoutFlowTest, ALockEndsOnlyTheSessionsBegunFromItsAddress) {
  const RequestFields history = fields({{"operation", "history"}, {"username", "alice"}});
  const std::string developer = sessionCookie(HandlerFixture::login("pw", kDeveloper));
  const std::string guesser = sessionCookie(HandlerFixture::login("pw", kGuesser));
  ASSERT_FALSE(developer.empty());
  ASSERT_FALSE(guesser.empty());
  for (int i = 0; i < 5; ++i) login("wrong", kGuesser);
  EXPECT_EQ(status(handle(history, {developer})), "VALID");
  EXPECT_EQ(status(handle(history, {guesser})), "NOT LOGGED IN");
}

TEST_F(LockoutFlowTest, PastTheDaysWrongPasswordsOnlyRecentlyGoodAddressesMayTry) {
  const LockoutPolicy policy;
  ASSERT_EQ(login("pw", kDeveloper), "VALID");  // a good login: this address is known
  now += 3600;
  // Guessers from many addresses use up the day's wrong passwords, five each.
  int used = 0;
  for (int address = 0; used < policy.dailyFailures; ++address) {
    const std::string peer = "203.0.113." + std::to_string(address);
    for (int i = 0; i < policy.maxFailures && used < policy.dailyFailures; ++i, ++used) {
      login("wrong", peer.c_str());
    }
  }
  EXPECT_EQ(store->findAccount("alice")->dayFailures, policy.dailyFailures);
  // A new address may not even try, with the right password or not, and counts nothing.
  EXPECT_EQ(login("pw", "192.0.2.1"), "ACCOUNT LOCKED");
  EXPECT_EQ(login("wrong", "192.0.2.1"), "ACCOUNT LOCKED");
  EXPECT_EQ(store->findAccount("alice")->dayFailures, policy.dailyFailures);
  // The developer's own address still logs in.
  EXPECT_EQ(login("pw", kDeveloper), "VALID");
  // A day later any address may try again.
  now += policy.daySeconds;
  EXPECT_EQ(login("pw", "192.0.2.1"), "VALID");

  // Within a day, an unlock makes room again.
  for (int address = 0, i = 0; i < policy.dailyFailures; ++i) {
    if (i % policy.maxFailures == 0) ++address;
    login("wrong", ("203.0.113." + std::to_string(address)).c_str());
  }
  EXPECT_EQ(login("pw", "192.0.2.2"), "ACCOUNT LOCKED");
  AccountChange unlock;
  unlock.unlock = true;
  ASSERT_TRUE(store->changeAccount("alice", unlock));
  EXPECT_EQ(login("pw", "192.0.2.2"), "VALID");
}

}  // namespace
}  // namespace tarrowby::devserver
