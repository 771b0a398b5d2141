// The history answer read as it arrives: large generated answers become the right records in
// memory that grows with the records and not with the text; past the ceiling of what is kept
// the reading ends as too large, the user is told so, and the last good history stays.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/StringTable.h"
#include "history/DownloadHistory.h"
#include "history/HistoryAnswerReader.h"
#include "history/HistoryFrame.h"
#include "tests/support/common/ScriptedPrompter.h"

using namespace tarrowby;

namespace {

// A generated answer, written piece by piece so that no test holds it whole: `phones` phones
// each with `perPhone` downloads, in the developer server's shape.
class GeneratedAnswer {
 public:
  GeneratedAnswer(int phones, int perPhone) : phones_(phones), perPhone_(perPhone) {}

  // Calls take(piece) with the whole answer, about 64 KiB at a time.
  template <typename Take>
  void Write(Take take) const {
    const long long entries = static_cast<long long>(phones_) * perPhone_;
    std::string piece =
        "<wddxPacket version='1.0'><header></header><data><struct>"
        "<var name='status'><string>VALID</string></var>"
        "<var name='phone_limit'><number>" +
        std::to_string(phones_) +
        "</number></var>"
        "<var name='num_entries'><number>" +
        std::to_string(entries) +
        "</number></var>"
        "<var name='ENTRIES'><array length='" +
        std::to_string(entries) + "'>";
    char row[512];
    for (long long i = 0; i < entries; ++i) {
      std::snprintf(row, sizeof row,
                    "<struct><var name='imei'><string>35%013lld</string></var>"
                    "<var name='filename'><string>build%08lld.jad</string></var>"
                    "<var name='filesize'><number>%lld</number></var>"
                    "<var name='DATE'><string>12/05/2026 14:%02lld</string></var></struct>",
                    i / perPhone_, i, 1000 + i % 100000, i % 60);
      piece += row;
      if (piece.size() > 65536) {
        take(piece);
        piece.clear();
      }
    }
    piece += "</array></var></struct></data></wddxPacket>";
    take(piece);
  }

 private:
  int phones_, perPhone_;
};

TEST(HistoryAnswerReader, LargeAnswerBecomesItsRecordsInBoundedMemory) {
  const int phones = 50, perPhone = 4000;  // 200,000 downloads, some 47 MB of text
  HistoryAnswerReader reader;
  std::size_t text = 0, held = 0;
  GeneratedAnswer(phones, perPhone).Write([&](const std::string& piece) {
    text += piece.size();
    ASSERT_EQ(reader.stream().Feed(piece), WddxStreamReader::Verdict::Reading);
    held = std::max(held, reader.stream().BytesHeld());
  });
  ASSERT_EQ(reader.stream().Finish(), WddxStreamReader::Verdict::Complete);
  const HistoryRecords records = reader.TakeRecords();

  ASSERT_EQ(records.phones.size(), static_cast<std::size_t>(phones));
  EXPECT_EQ(records.downloads, phones * perPhone);
  EXPECT_EQ(records.phoneLimit, phones);
  EXPECT_EQ(records.numEntries, phones * perPhone);
  const PhoneHistory& last = records.phones.back();
  EXPECT_EQ(FieldText(last.imei), "350000000000049");
  ASSERT_EQ(last.downloads->size(), static_cast<std::size_t>(perPhone));
  const DownloadRecord& r = (*last.downloads)[17];
  EXPECT_EQ(FieldText(r.filename), "build00196017.jad");
  EXPECT_EQ(r.filesize, 1000 + 96017);
  EXPECT_EQ(FieldText(r.date), "12/05/2026 14:57");
  // The records take what they hold (and no growth room); the reader a piece and some markup.
  std::size_t kept = 0;
  for (const PhoneHistory& p : records.phones)
    kept += p.downloads->capacity() * sizeof(DownloadRecord);
  EXPECT_EQ(kept, static_cast<std::size_t>(phones * perPhone) * sizeof(DownloadRecord));
  EXPECT_LT(kept, text / 4);
  EXPECT_LT(held, std::size_t(256) * 1024);
}

TEST(HistoryAnswerReader, PastTheCeilingTheReadingEndsAsTooLarge) {
  HistoryAnswerReader reader(1000);
  WddxStreamReader::Verdict v = WddxStreamReader::Verdict::Reading;
  GeneratedAnswer(3, 400).Write([&](const std::string& piece) { v = reader.stream().Feed(piece); });
  EXPECT_EQ(v, WddxStreamReader::Verdict::TooLarge);
  EXPECT_EQ(reader.stream().Finish(), WddxStreamReader::Verdict::TooLarge);
}

// A frame whose history exchange reads a generated answer with a small ceiling.
class GeneratedFrame : public HistoryFrame {
 public:
  WaitHost& waitHost() override { return wait; }
  Pump& pump() override { return pumpNow; }
  Prompter& prompter() override { return prompts; }
  std::string userName() const override { return "dev"; }
  HistoryFetch fetchHistory(const std::string&, HistoryRecords& records) override {
    HistoryAnswerReader reader(ceiling);
    GeneratedAnswer(phones, perPhone).Write([&](const std::string& piece) {
      reader.stream().Feed(piece);
    });
    switch (reader.stream().Finish()) {
      case WddxStreamReader::Verdict::Complete:
        records = reader.TakeRecords();
        return HistoryFetch::Read;
      case WddxStreamReader::Verdict::TooLarge:
        return HistoryFetch::TooLarge;
      default:
        return HistoryFetch::Failed;
    }
  }

  std::int64_t ceiling = HistoryAnswerReader::kMaxDownloads;
  int phones = 2, perPhone = 3;
  CountingWaitHost wait;
  BlockingPump pumpNow;
  test::ScriptedPrompter prompts;
};

TEST(HistoryAnswerReader, TooLargeHistoryIsSaidSoAndTheLastGoodOneStays) {
  GeneratedFrame frame;
  DownloadHistory h;
  h.RetrieveHistory("dev", frame);
  ASSERT_EQ(h.LastRetrieval(), HistoryFetch::Read);
  ASSERT_EQ(h.GetPhoneCount(), 2);
  ASSERT_EQ(h.GetNumEntries(), 6);
  EXPECT_TRUE(frame.prompts.messages().empty());

  frame.phones = 10;
  frame.perPhone = 200;
  frame.ceiling = 1000;
  h.RetrieveHistory("dev", frame);
  EXPECT_EQ(h.LastRetrieval(), HistoryFetch::TooLarge);
  EXPECT_EQ(frame.prompts.messages(), std::vector<std::string>{text(IDS_HISTORY_TOO_LARGE)});
  EXPECT_NE(std::string(text(IDS_HISTORY_TOO_LARGE)).find("too large to show"), std::string::npos);
  EXPECT_EQ(std::string(text(IDS_HISTORY_TOO_LARGE)).find("Refresh"), std::string::npos);
  EXPECT_EQ(h.GetPhoneCount(), 2);
  EXPECT_EQ(h.GetNumEntries(), 6);
  EXPECT_EQ(h.GetPhoneLimit(), 2);
  EXPECT_EQ(frame.wait.depth(), 0);
}

TEST(HistoryAnswerReader, SharedRecordsStayTheirOwnersWhenADownloadIsAdded) {
  DownloadHistory account;
  account.AddDownload(MakeDownloadRecord("a.jad", 1, "d"), "A");
  DownloadHistory phoneRun;
  phoneRun.ShareRecordsOf(account);
  ASSERT_EQ(phoneRun.GetPhone(0).downloads, account.GetPhone(0).downloads);  // no copy
  phoneRun.AddDownload(MakeDownloadRecord("b.jad", 2, "d"), "a");
  EXPECT_EQ(phoneRun.GetPhone(0).downloads->size(), 2u);
  EXPECT_EQ(account.GetPhone(0).downloads->size(), 1u);
  EXPECT_EQ(phoneRun.GetNumEntries(), 2);
  EXPECT_EQ(account.GetNumEntries(), 1);
  phoneRun.Clear();
  EXPECT_EQ(account.GetPhone(0).downloads->size(), 1u);
}

}  // namespace
