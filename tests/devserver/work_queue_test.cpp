// The queue the request workers and the password checks run in: a full queue refuses at
// once, and a queue held to a share of its thread's processor time lets a few tasks in a row
// run at once but holds a stream of them to that share; time a task spends waiting earns no
// rest. Each bound sits far from what the other behaviour would take, so a loaded machine
// does not turn one into the other.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "devserver/http/WorkQueue.h"

namespace tarrowby::devserver {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::chrono::nanoseconds threadProcessorTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Keeps the processor busy until the calling thread has used `time` of it, as a password
// hash does.
void work(milliseconds time) {
  const std::chrono::nanoseconds until = threadProcessorTime() + time;
  volatile unsigned sink = 0;
  while (threadProcessorTime() < until) {
    for (int i = 0; i < 1000; ++i) sink = sink + static_cast<unsigned>(i);
  }
}

// Posts `count` runs of the task and waits until all have ended: how long that took, or
// nothing when the queue refused one.
std::optional<Clock::duration> timeToRun(WorkQueue& queue, int count,
                                         const std::function<void()>& task) {
  std::atomic<int> done{0};
  std::promise<void> all;
  const Clock::time_point began = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (!queue.post([&] {
          task();
          if (++done == count) all.set_value();
        })) {
      queue.stop();  // runs what was posted, which still uses this frame
      return std::nullopt;
    }
  }
  all.get_future().wait();
  return Clock::now() - began;
}

TEST(WorkQueue, AFullQueueRefusesAtOnce) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  WorkQueue queue(1, 2);
  std::atomic<int> ran{0};
  std::promise<void> started;
  ASSERT_TRUE(queue.post([&] {
    started.set_value();
    released.wait();
    ++ran;
  }));
  started.get_future().wait();  // the thread is busy: what follows waits
  EXPECT_TRUE(queue.post([&] { ++ran; }));
  EXPECT_TRUE(queue.post([&] { ++ran; }));
  EXPECT_FALSE(queue.post([&] { ++ran; })) << "a third waiting task is refused";
  release.set_value();
  queue.stop();
  EXPECT_EQ(ran, 3);
}

// Each task works 100 ms. At half the thread's time a task owes 100 ms of rest, and the
// thread may owe kRestAllowed before it waits: the first tasks run back to back, the rest
// only after their owed time.
TEST(WorkQueue, AStreamOfTasksRunsAtItsShare) {
  constexpr int kTasks = 20;
  constexpr milliseconds kTask{100};
  WorkQueue queue(1, 0, 0.5);
  const std::optional<Clock::duration> took = timeToRun(queue, kTasks, [&] { work(kTask); });
  ASSERT_TRUE(took);
  // 2 s of work and 2 s of rest, of which 1 s may be owed at the end.
  const auto least = kTasks * kTask * 2 - WorkQueue::kRestAllowed - kTask;
  EXPECT_GE(*took, least) << "took " << std::chrono::duration_cast<milliseconds>(*took).count()
                          << " ms";
}

TEST(WorkQueue, AFewTasksInARowRunAtOnce) {
  constexpr milliseconds kTask{100};
  WorkQueue queue(1, 0, 0.1);  // each task owes 900 ms of rest
  // The first task's rest is within what a thread may owe: the second runs at once and
  // ends after about 200 ms; had the thread rested first, it would end after 1.1 s.
  std::promise<Clock::time_point> second;
  const Clock::time_point began = Clock::now();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(queue.post([&, i] {
      work(kTask);
      if (i == 1) second.set_value(Clock::now());
    }));
  }
  const auto took = second.get_future().get() - began;
  EXPECT_LT(took, milliseconds(900))
      << "took " << std::chrono::duration_cast<milliseconds>(took).count() << " ms";
}

// Tasks that mostly wait (here 400 ms asleep each) owe rest only for the little processor
// time they used: three in a row end after about 1.2 s. Counted by the clock, each would owe
// 3.6 s and the last would end after about 7 s.
TEST(WorkQueue, TimeSpentWaitingOwesNoRest) {
  WorkQueue queue(1, 0, 0.1);
  const std::optional<Clock::duration> took =
      timeToRun(queue, 3, [] { std::this_thread::sleep_for(milliseconds(400)); });
  ASSERT_TRUE(took);
  EXPECT_LT(*took, std::chrono::seconds(4))
      << "took " << std::chrono::duration_cast<milliseconds>(*took).count() << " ms";
}

TEST(WorkQueue, StoppingEndsARestAndRunsWhatIsQueued) {
  std::atomic<int> ran{0};
  const Clock::time_point began = Clock::now();
  {
    WorkQueue queue(1, 0, 0.01);  // a 50 ms task owes about 5 s of rest
    for (int i = 0; i < 30; ++i) {
      ASSERT_TRUE(queue.post([&] {
        work(milliseconds(50));
        ++ran;
      }));
    }
    std::this_thread::sleep_for(milliseconds(200));
  }
  EXPECT_EQ(ran, 30);
  // Resting out each task would take 150 s.
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(20));
}

}  // namespace
}  // namespace tarrowby::devserver
