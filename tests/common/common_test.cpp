/*
 * Checks the shared helpers: each protected text reveals to a fixed length, a result posted
 * through WorkerFlags is seen by a pump waiting on them (whether it arrives from another thread or
 * is already there), and a ScaledClock with factor zero still sums the pauses asked of it.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/Clock.h"
#include "common/RevealText.h"
#include "common/StringTable.h"
#include "common/WorkerFlags.h"

using namespace tarrowby;

// The table pins only the revealed lengths, so a change to any protected text fails here unless
// its length stays the same.
TEST(RevealText, ProtectedTextsHaveTheirAgreedLengths) {
  struct Case {
    Protected which;
    size_t length;
  };
  const Case cases[] = {
      {Protected::SettingsKeyPath, 24},
      {Protected::ValueComPort, 8},
      {Protected::ValueBaudRate, 9},
      {Protected::ValuePhoneType, 10},
      {Protected::ValueUseUsb, 7},
      {Protected::ValueLoginMode, 9},
      {Protected::StatusSuccess, 5},
      {Protected::StatusFailure1, 16},
      {Protected::StatusFailure2, 16},
      {Protected::StatusFailure3, 14},
      {Protected::StatusFailure4, 8},
      {Protected::LoginMessageDisabled, 66},
      {Protected::LoginMessageLocked, 61},
      {Protected::LoginMessageUnknownUser, 46},
      {Protected::LoginMessageBadPassword, 42},
      {Protected::LoginMessageNoAnswer, 38},
      {Protected::MinimumPhoneSoftware, 8},
  };
  // RevealText runs a second time only in the failure message, so a mismatch prints the text that
  // was actually revealed.
  for (const auto& c : cases)
    EXPECT_EQ(RevealText(c.which).size(), c.length) << RevealText(c.which);
}

// Fifty rounds give the race between the worker's finish and the pump's wait many chances to go
// wrong; the result is round + 1, so round 0 expects 1 and each round's value differs from the
// last.
TEST(WorkerFlags, WaiterSeesTheResultWrittenBeforeDone) {
  for (int round = 0; round < 50; ++round) {
    WorkerFlags flags;
    // Each round starts from fresh, cleared flags, so a done state cannot carry over from an
    // earlier round.
    flags.clear();
    std::thread worker([&] { flags.finish(round + 1); });
    BlockingPump pump;
    pump.pumpUntilDone(flags);
    EXPECT_TRUE(flags.isDone());
    EXPECT_EQ(flags.result(), round + 1);
    // The join comes after the checks but before the thread goes out of scope; destroying a
    // joinable std::thread calls std::terminate.
    worker.join();
  }
}

// finish runs before the pump starts, so pumpUntilDone must return without blocking; the negative
// result shows that such values pass through unchanged.
TEST(WorkerFlags, PumpReturnsAtOnceWhenAlreadyDone) {
  WorkerFlags flags;
  flags.finish(-2);
  BlockingPump pump;
  pump.pumpUntilDone(flags);
  EXPECT_EQ(flags.result(), -2);
}

// The requested pauses add up as 500 + 1000 = 1500 ms, even though the factor is 0.0.
TEST(ScaledClock, CountsRequestedPausesWithoutSleeping) {
  ScaledClock clock(0.0);
  clock.sleepMs(500);
  clock.sleepMs(1000);
  EXPECT_EQ(clock.requestedMs(), 1500);
}
