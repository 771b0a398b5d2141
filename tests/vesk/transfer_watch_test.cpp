// Watched installs against a real tarrowby-phone on a paced line: the progress each kind of
// transfer reports, a stop asked from another thread, and the pace itself.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "VeskTestHelpers.h"
#include "vesk/vesk_codes.h"

using namespace vesk::test;
using Clock = std::chrono::steady_clock;

namespace {

// What one watched request heard, and the stop another thread may ask for.
class Watcher {
 public:
  struct Report {
    std::uint64_t sent, total;
    Clock::time_point at;
  };

  Watcher() {
    watch_.progress = [](void* self, std::uint64_t sent, std::uint64_t total) {
      auto* w = static_cast<Watcher*>(self);
      std::lock_guard lock(w->mutex_);
      w->reports_.push_back({sent, total, Clock::now()});
    };
    watch_.stopRequested = [](void* self) -> std::int32_t {
      return static_cast<Watcher*>(self)->stop_.load() ? 1 : 0;
    };
    watch_.context = this;
  }
  const VeskTransferWatch* watch() const { return &watch_; }
  void stop() { stop_ = true; }
  std::vector<Report> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  // True once some bytes past the header have been taken.
  bool movedPastStart() const {
    std::lock_guard lock(mutex_);
    return !reports_.empty() && reports_.back().sent > 0;
  }

 private:
  VeskTransferWatch watch_{};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};

struct Kind {
  const char* label;
  std::int32_t type;
  const char* listed;  // the name the phone's directory lists
};

const Kind kKinds[] = {
    {"application", VUSB_REQUEST_J2ME, "Watch.jar"},
    {"ring tone", VUSB_REQUEST_RINGTONE, "Watch"},
    {"wallpaper", VUSB_REQUEST_WALLPAPER, "Watch.gif"},
};

class TransferWatchTest : public PhoneTest {
 protected:
  // The files of one kind: bytes written where needed; the request's data and total.
  struct Request {
    std::string base;                  // application: the install base
    std::vector<std::uint8_t> record;  // content: the request record
    std::uint64_t total = 0;
  };
  Request request(const Kind& kind, std::uint32_t size, const std::string& version = "1.0") {
    Request r;
    if (kind.type == VUSB_REQUEST_J2ME) {
      r.base = writeApplication(files, "Watch", "Watch", version, size);
      r.total = std::filesystem::file_size(r.base + ".jad") + size;
    } else {
      const auto bytes = kind.type == VUSB_REQUEST_RINGTONE ? midiFile(0, size) : gifFile(size);
      r.record = contentRecord(kind.listed, bytes);
      r.total = bytes.size();
    }
    return r;
  }
  std::int32_t send(const Request& r, std::int32_t type, const VeskTransferWatch* watch) {
    if (type == VUSB_REQUEST_J2ME)
      return lib().VeskSendRequestWatched(r.base.c_str(), 0, nullptr, 0, type, watch);
    return lib().VeskSendRequestWatched(r.record.data(), std::uint32_t(r.record.size()), nullptr, 0,
                                        type, watch);
  }
  bool listed(const std::string& name) { return findEntry(directory(), name) != nullptr; }
};

TEST_F(TransferWatchTest, ProgressRisesToTheTotalForEveryKind) {
  // At 460800 bit/s a piece takes about 90 ms: each transfer lasts long enough for reports
  // between its start and its end.
  startPhone({.profileText = "line_rate = 460800\n"});
  ASSERT_EQ(openChannel(), 0) << lib().VUSBGetLastResponse();
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    const Request r = request(kind, 40000);
    Watcher watcher;
    const auto start = Clock::now();
    ASSERT_EQ(send(r, kind.type, watcher.watch()), 0) << lib().VUSBGetLastResponse();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto reports = watcher.reports();
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front().sent, 0u);
    EXPECT_EQ(reports.back().sent, r.total);
    for (std::size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].total, r.total);
      if (i == 0) continue;
      EXPECT_GT(reports[i].sent, reports[i - 1].sent) << i;
      // Between start and end no closer than the interval; the end comes when it comes.
      if (i + 1 < reports.size()) {
        EXPECT_GE(reports[i].at - reports[i - 1].at,
                  std::chrono::milliseconds(VESK_PROGRESS_INTERVAL_MS - 5))
            << i;
      }
    }
    // A few a second at most: start, end and one per interval.
    EXPECT_LE(double(reports.size()), seconds * 1000.0 / VESK_PROGRESS_INTERVAL_MS + 2.0);
    EXPECT_TRUE(listed(kind.listed));
  }
}

TEST_F(TransferWatchTest, AStopFromAnotherThreadLeavesThePhoneWithoutTheFile) {
  startPhone({.profileText = "line_rate = 230400\n"});
  ASSERT_EQ(openChannel(), 0) << lib().VUSBGetLastResponse();
  int dropped = 0;
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    const Request r = request(kind, 60000);
    Watcher watcher;
    auto install =
        std::async(std::launch::async, [&] { return send(r, kind.type, watcher.watch()); });
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!watcher.movedPastStart() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(watcher.movedPastStart());
    watcher.stop();
    const auto stoppedAt = Clock::now();
    ASSERT_EQ(install.get(), VESK_ERR_STOPPED);
    // At the next piece: one piece's line time and the phone's acknowledgement of the drop.
    EXPECT_LT(Clock::now() - stoppedAt, std::chrono::seconds(1));
    EXPECT_STREQ(lib().VUSBGetLastResponse(), "stopped by the user");
    EXPECT_LT(watcher.reports().back().sent, r.total);
    EXPECT_TRUE(phone->waitForLog("request abort -> 0 dropped", ++dropped));
    EXPECT_EQ(phone->log().find("request commit"), std::string::npos);
    EXPECT_FALSE(listed(kind.listed));
  }
  // The channel goes on: the same files install in full afterwards, watched or not.
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    const Request r = request(kind, 6000);
    EXPECT_EQ(send(r, kind.type, nullptr), 0) << lib().VUSBGetLastResponse();
    EXPECT_TRUE(listed(kind.listed));
  }
}

TEST_F(TransferWatchTest, AStopAskedBeforeTheStartSendsNothing) {
  startPhone();
  ASSERT_EQ(openChannel(), 0) << lib().VUSBGetLastResponse();
  Watcher watcher;
  watcher.stop();
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.label);
    EXPECT_EQ(send(request(kind, 3000), kind.type, watcher.watch()), VESK_ERR_STOPPED);
  }
  EXPECT_TRUE(watcher.reports().empty());
  EXPECT_TRUE(directory().empty());
  EXPECT_EQ(phone->log().find("-> 0 ready"), std::string::npos);
  // The new code has its words for logs and tools; every channel's table has the call.
  EXPECT_STREQ(VeskResultText(VESK_ERR_STOPPED), "stopped by the user");
  for (unsigned slot = 0; slot < 4; ++slot)
    EXPECT_NE(vesk_channel_table(slot)->VeskSendRequestWatched, nullptr) << slot;
}

TEST_F(TransferWatchTest, AnInstallTakesTheTimeOfThePhonesLine) {
  // 32 KiB at two rates: the time follows the rate (10 bits a byte, plus the framing and the
  // acknowledgements the line also carries).
  struct Case {
    std::uint32_t rate;
  };
  for (const Case c : {Case{460800}, Case{230400}}) {
    SCOPED_TRACE(c.rate);
    startPhone({.profileText = "line_rate = " + std::to_string(c.rate) + "\n"});
    ASSERT_EQ(openChannel(), 0) << lib().VUSBGetLastResponse();
    const std::string base = writeApplication(files, "Paced", "Paced", "1.0", 32768);
    const double lineSeconds = 32768.0 * 10.0 / c.rate;
    const double seconds = elapsedMs([&] { EXPECT_EQ(installApplication(base), 0); }) / 1000.0;
    EXPECT_GE(seconds, lineSeconds);
    EXPECT_LE(seconds, lineSeconds * 1.2 + 0.3);
    lib().VUSBClose();
  }
  // Unpaced the same install takes a fraction of that.
  startPhone();
  ASSERT_EQ(openChannel(), 0);
  const std::string base = writeApplication(files, "Quick", "Quick", "1.0", 32768);
  EXPECT_LT(elapsedMs([&] { EXPECT_EQ(installApplication(base), 0); }), 300);
}

}  // namespace
