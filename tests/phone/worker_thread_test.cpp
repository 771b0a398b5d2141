// One worker at a time: its body runs on another thread, the waiter waits through the pump and
// reads the result the worker wrote before done.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/WorkerFlags.h"
#include "phone/WorkerThread.h"

using namespace tarrowby;

namespace {

// A pump that counts how often it was asked to wait, and waits as the plain side does.
class CountingPump : public Pump {
 public:
  void pumpUntilDone(WorkerFlags& flags) override {
    ++waits;
    inner_.pumpUntilDone(flags);
  }
  int waits = 0;

 private:
  BlockingPump inner_;
};

}  // namespace

TEST(RunWorker, BodyRunsOnAnotherThreadAndHandsBackItsResult) {
  CountingPump pump;
  WorkerFlags flags;
  const auto caller = std::this_thread::get_id();
  std::thread::id bodyThread;
  const int result = RunWorker(pump, flags, [&] {
    bodyThread = std::this_thread::get_id();
    return -2;
  });
  EXPECT_EQ(result, -2);
  EXPECT_NE(bodyThread, caller);
  EXPECT_EQ(pump.waits, 1);
  EXPECT_TRUE(flags.isDone());
}

TEST(RunWorker, DataWrittenByTheBodyIsSeenAfterwards) {
  // Many short workers in a row, as connect, directory reads and disconnect run them; the
  // waiter must see each body's writes and the flags must be cleared for every run.
  CountingPump pump;
  WorkerFlags flags;
  for (int round = 0; round < 500; ++round) {
    int written = 0;
    const int result = RunWorker(pump, flags, [&] {
      written = round * 3;
      return round;
    });
    ASSERT_EQ(result, round);
    ASSERT_EQ(written, round * 3);
  }
  EXPECT_EQ(pump.waits, 500);
}
