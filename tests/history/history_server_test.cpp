// RetrieveHistory against the real developer server: a worker fetches while the frame waits,
// and the answer becomes the account's groups and counters.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "HistorySession.h"
#include "common/StringTable.h"
#include "history/DownloadHistory.h"

using namespace tarrowby;
using tarrowby::test::HistorySession;

namespace {

struct Download {
  std::string file;
  int size;
  bool operator==(const Download&) const = default;
};
struct Group {
  std::string imei;
  std::vector<Download> downloads;
  bool operator==(const Group&) const = default;
};

std::vector<Group> Groups(const DownloadHistory& h) {
  std::vector<Group> out;
  for (int i = 0; i < h.GetPhoneCount(); ++i) {
    PhoneHistory p = h.GetPhone(i);
    Group g{FieldText(p.imei), {}};
    for (const auto& r : *p.downloads) g.downloads.push_back({FieldText(r.filename), r.filesize});
    out.push_back(g);
  }
  return out;
}

}  // namespace

TEST(HistoryFromServer, GroupsTheAccountsDownloadsByPhoneOnAWorker) {
  HistorySession s;
  ASSERT_EQ(s.login(), 1) << s.server.log();
  ASSERT_EQ(s.report("350000000000001", "game.jad", 4096), 1);
  ASSERT_EQ(s.report("35AB00000000002", "ring.mid", 80), 1);
  ASSERT_EQ(s.report("350000000000001", "chess.jad", 70000), 1);

  DownloadHistory h;
  EXPECT_EQ(h.RetrieveHistory(s.frame.user, s.frame), 1);

  // The server lists each phone's downloads together, in the order they were made.
  EXPECT_EQ(Groups(h), (std::vector<Group>{
                           {"350000000000001", {{"game.jad", 4096}, {"chess.jad", 70000}}},
                           {"35AB00000000002", {{"ring.mid", 80}}},
                       }));
  EXPECT_EQ(h.GetPhoneLimit(), 3);
  EXPECT_EQ(h.GetNumEntries(), 3);
  EXPECT_EQ(h.GetPhonesUsed(), 2);
  EXPECT_TRUE(h.HasPhone("35ab00000000002"));
  // The server's date text is kept as it came.
  const std::string date = FieldText((*h.GetPhone(0).downloads)[0].date);
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d)"))) << date;

  // Fetched on a worker, behind one wait that is over by now; nothing was shown.
  EXPECT_EQ(s.frame.fetches, 1);
  EXPECT_NE(s.frame.fetchThread, std::this_thread::get_id());
  EXPECT_EQ(s.frame.waitDepthDuringFetch, 1);
  EXPECT_EQ(s.frame.wait.depth(), 0);
  EXPECT_EQ(s.frame.wait.begins(), 1);
  EXPECT_TRUE(s.frame.prompts.prompts().empty());
}

TEST(HistoryFromServer, LimitAndCountWithoutDownloadsAndWithoutLogin) {
  struct Case {
    const char* what;
    int limit;
    bool logIn;
    int expectedPhones;
    int expectedLimit;
    int expectedEntries;
  };
  // Without a session the server answers "NOT LOGGED IN": the message says the session has
  // ended, and the history stays as it was (no limit yet, the one local download).
  const Case cases[] = {{"logged in", 5, true, 0, 5, 0},
                        {"logged in", 1, true, 0, 1, 0},
                        {"no session", 5, false, 1, 0, 1}};
  for (const Case& c : cases) {
    HistorySession s("dev2", c.limit);
    if (c.logIn) ASSERT_EQ(s.login(), 1) << c.what;
    DownloadHistory h;
    h.AddDownload(MakeDownloadRecord("old.jad", 1, "d"), "X");
    EXPECT_EQ(h.RetrieveHistory(s.frame.user, s.frame), 1);
    EXPECT_EQ(h.GetPhoneCount(), c.expectedPhones) << c.what;
    EXPECT_EQ(h.GetPhoneLimit(), c.expectedLimit) << c.what;
    EXPECT_EQ(h.GetNumEntries(), c.expectedEntries) << c.what;
    if (c.logIn) {
      EXPECT_TRUE(s.frame.prompts.messages().empty()) << c.what;
      EXPECT_EQ(h.LastRetrieval(), HistoryFetch::Read);
    } else {
      EXPECT_EQ(s.frame.prompts.messages(),
                std::vector<std::string>{text(IDS_HISTORY_SESSION_ENDED)})
          << c.what;
      EXPECT_EQ(h.LastRetrieval(), HistoryFetch::SessionEnded);
    }
  }
}

TEST(HistoryFromServer, FailedRefreshKeepsTheLastGoodHistoryAndSaysWhy) {
  HistorySession s("dev3", 4);
  ASSERT_EQ(s.login(), 1);
  ASSERT_EQ(s.report("350000000000001", "a.jad", 1), 1);
  ASSERT_EQ(s.report("350000000000002", "b.jad", 2), 1);
  DownloadHistory h;
  h.RetrieveHistory(s.frame.user, s.frame);
  ASSERT_EQ(h.GetPhoneCount(), 2);
  const std::vector<Group> good = Groups(h);
  const std::uint64_t generation = h.Generation();

  s.server.stop();
  EXPECT_EQ(h.RetrieveHistory(s.frame.user, s.frame), 1);

  const auto prompts = s.frame.prompts.prompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, text(IDS_HISTORY_SERVER_UNREACHABLE));
  EXPECT_NE(prompts[0].text.find("'Refresh History'"), std::string::npos);
  EXPECT_EQ(prompts[0].caption, "Tarrowby");
  EXPECT_EQ(prompts[0].buttons, Buttons::Ok);
  EXPECT_EQ(h.LastRetrieval(), HistoryFetch::Unreachable);
  EXPECT_EQ(Groups(h), good);
  EXPECT_TRUE(h.HasPhone("350000000000001"));
  EXPECT_EQ(h.GetPhoneLimit(), 4);
  EXPECT_EQ(h.GetNumEntries(), 2);
  EXPECT_EQ(h.Generation(), generation);  // a page drawn from it still stands
  EXPECT_EQ(s.frame.wait.depth(), 0);
  EXPECT_EQ(s.frame.wait.begins(), 2);
}

TEST(HistoryFromServer, AddDownloadAfterARetrievalMatchesTheServersNextAnswer) {
  HistorySession s("dev4", 3);
  ASSERT_EQ(s.login(), 1);
  ASSERT_EQ(s.report("35AB00000000001", "a.jad", 10), 1);
  DownloadHistory h;
  h.RetrieveHistory(s.frame.user, s.frame);
  ASSERT_EQ(h.GetPhoneCount(), 1);

  // The loaders report to the server and add the same download locally.
  struct Step {
    std::string imei, file;
    int size;
    int phones, entries;
  };
  const Step steps[] = {
      {"35ab00000000001", "b.jad", 20, 1, 2},  // the same phone, another letter case
      {"350000000000009", "c.jad", 30, 2, 3},  // a phone new to the account
  };
  for (const Step& step : steps) {
    ASSERT_EQ(s.report(step.imei, step.file, step.size), 1);
    h.AddDownload(MakeDownloadRecord(step.file, step.size, "12-Dec-2026 10:00"), step.imei);
    EXPECT_EQ(h.GetPhoneCount(), step.phones) << step.file;
    EXPECT_EQ(h.GetNumEntries(), step.entries) << step.file;
  }
  const std::vector<Group> local = Groups(h);
  EXPECT_EQ(local, (std::vector<Group>{{"35AB00000000001", {{"a.jad", 10}, {"b.jad", 20}}},
                                       {"350000000000009", {{"c.jad", 30}}}}));

  DownloadHistory fresh;
  fresh.RetrieveHistory(s.frame.user, s.frame);
  EXPECT_EQ(Groups(fresh), local);
  EXPECT_EQ(fresh.GetNumEntries(), h.GetNumEntries());
}

TEST(HistoryFromServer, LongTextsFromTheServerAreCutToTheirFields) {
  HistorySession s("dev5", 3);
  ASSERT_EQ(s.login(), 1);
  const std::string longName = "a_very_long_application_name_indeed.jad";  // 39 characters
  ASSERT_EQ(s.report("35000000000000123456", longName, 5), 1);             // a 20-digit IMEI
  DownloadHistory h;
  h.RetrieveHistory(s.frame.user, s.frame);
  ASSERT_EQ(h.GetPhoneCount(), 1);
  EXPECT_EQ(FieldText(h.GetPhone(0).imei), "350000000000001");
  EXPECT_EQ(FieldText((*h.GetPhone(0).downloads)[0].filename), longName.substr(0, 20));
  // The phone is known by its full IMEI too, and a local addition joins its group.
  EXPECT_TRUE(h.HasPhone("350000000000001"));
  EXPECT_TRUE(h.HasPhone("35000000000000123456"));
  h.AddDownload(MakeDownloadRecord("b.jad", 6, "d"), "35000000000000123456");
  EXPECT_EQ(h.GetPhoneCount(), 1);
  EXPECT_EQ(h.GetPhone(0).downloads->size(), 2u);
}
