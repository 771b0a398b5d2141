// The report batcher over a real SQLite file and a real work queue: reports that come while a
// batch is written wait and go together in the next, at most a full batch at a time; other
// work queued for the workers gets its turn between batches; a report that comes alone is
// written at once.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devserver/http/WorkQueue.h"
#include "devserver/protocol/ReportBatcher.h"
#include "devserver/store/sqlite/SqliteStore.h"
#include "tests/support/common/TempFolder.h"

namespace tarrowby::devserver {
namespace {

// The SQLite store, noting each batch it is given beside other events of the test.
class WatchedStore : public SqliteStore {
 public:
  using SqliteStore::SqliteStore;
  std::vector<RecordedDownload> recordSessionDownloads(
      std::vector<SessionDownload> reports) override {
    note("batch of " + std::to_string(reports.size()));
    return SqliteStore::recordSessionDownloads(std::move(reports));
  }
  void note(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class ReportBatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Account kate;
    kate.name = "kate";
    kate.passwordHash = "hash";
    kate.phoneLimit = 1000;
    ASSERT_TRUE(store.addAccount(kate));
    SessionStart start;
    start.accountId = store.findAccount("kate")->id;
    start.tokenHash = "kate-session";
    start.now = now;
    start.expires = now + 3600;
    start.verifiedHash = "hash";
    start.address = "192.0.2.7";
    ASSERT_TRUE(store.beginSession(start).begun);
  }
  // The n-th report of kate's session, each from a phone of its own.
  SessionDownload report(int n) const {
    std::string imei = std::to_string(350000000000000 + n);
    DownloadReport download{0,
                            imei,
                            "game-" + std::to_string(n) + ".jar",
                            1,
                            "12/13/2026 10:00",
                            now,
                            {},
                            "192.0.2.7",
                            "kate-session"};
    return {download, [](const Account& account) { return account.name == "kate"; }};
  }
  // Adds the report; what became of it arrives in the returned future.
  std::future<RecordedDownload> add(ReportBatcher& batcher, int n) {
    auto promise = std::make_shared<std::promise<RecordedDownload>>();
    std::future<RecordedDownload> outcome = promise->get_future();
    batcher.add(report(n),
                [promise](RecordedDownload recorded) { promise->set_value(std::move(recorded)); });
    return outcome;
  }

  test::TempFolder folder{"tarrowby-batcher"};
  WatchedStore store{folder.file("accounts.db")};
  std::int64_t now = 2'000'000'000;
};

TEST_F(ReportBatcherTest, ReportsThatWaitGoTogetherAndOtherWorkHasItsTurnBetweenBatches) {
  WorkQueue workers(1);
  ReportBatcher batcher(store, workers);
  // The one worker is held, so every report waits for it.
  std::promise<void> release;
  workers.post([held = release.get_future().share()] { held.wait(); });
  std::vector<std::future<RecordedDownload>> outcomes;
  const int reports = static_cast<int>(ReportBatcher::kMaxBatch) + 6;
  for (int n = 0; n < reports; ++n) outcomes.push_back(add(batcher, n));
  workers.post([this] { store.note("other work"); });
  release.set_value();

  for (auto& outcome : outcomes) {
    RecordedDownload recorded = outcome.get();
    EXPECT_FALSE(recorded.fault);
    EXPECT_EQ(recorded.outcome, DownloadOutcome::Recorded);
  }
  const std::vector<std::string> expected = {"batch of " + std::to_string(ReportBatcher::kMaxBatch),
                                             "other work", "batch of 6"};
  EXPECT_EQ(store.events(), expected);
  EXPECT_EQ(store.phoneCount(store.findAccount("kate")->id), reports);
}

TEST_F(ReportBatcherTest, AReportAloneIsWrittenAtOnce) {
  WorkQueue workers(2);
  ReportBatcher batcher(store, workers);
  for (int n = 0; n < 3; ++n) {
    std::future<RecordedDownload> outcome = add(batcher, n);
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(outcome.get().outcome, DownloadOutcome::Recorded);
  }
  const std::vector<std::string> expected(3, "batch of 1");
  EXPECT_EQ(store.events(), expected);
}

TEST_F(ReportBatcherTest, WhenTheWorkersTakeNoMoreTheCallerWritesTheReport) {
  WorkQueue workers(1);
  workers.stop();
  ReportBatcher batcher(store, workers);
  std::thread::id writer;
  batcher.add(report(1), [&](RecordedDownload recorded) {
    writer = std::this_thread::get_id();
    EXPECT_EQ(recorded.outcome, DownloadOutcome::Recorded);
  });
  EXPECT_EQ(writer, std::this_thread::get_id());
  EXPECT_EQ(store.phoneCount(store.findAccount("kate")->id), 1);
}

}  // namespace
}  // namespace tarrowby::devserver
