#pragma once
// Turns a history answer into the account's records while it is read: each entry of "ENTRIES"
// becomes a DownloadRecord as it arrives, grouped by runs of equal IMEIs, and the counters are
// taken from "phone_limit" and "num_entries". Nothing of the answer's text is kept. A ceiling
// on what is kept guards against a server that would send without end.
#include <cstdint>
#include <string_view>
#include <vector>

#include "DownloadRecord.h"
#include "siteclient/WddxStream.h"

namespace tarrowby {

// The account's records as one answer gives them.
struct HistoryRecords {
  std::vector<PhoneHistory> phones;
  std::int32_t phoneLimit = 0;
  std::int32_t numEntries = 0;
  std::int64_t downloads = 0;  // records kept, over all groups
};

class HistoryAnswerReader : public WddxStructReceiver {
 public:
  // Far past what a bench reports in years, and still some hundreds of megabytes at most.
  static constexpr std::int64_t kMaxDownloads = 4'000'000;
  static constexpr std::size_t kMaxGroups = 200'000;

  explicit HistoryAnswerReader(std::int64_t maxDownloads = kMaxDownloads);

  // Where the answer's text goes (the query's first variable is "status").
  WddxStreamReader& stream() { return stream_; }
  // The whole text at once (Feed, then Finish).
  WddxStreamReader::Verdict ReadText(std::string_view text);

  // The records read, counters included; call once the stream has read the whole answer.
  HistoryRecords TakeRecords();

  bool StructRead(const StreamText* fields) override;

 private:
  WddxStreamReader stream_;
  std::int64_t maxDownloads_;
  HistoryRecords records_;
  bool stopped_ = false;  // an entry lacked a field: the rest is not read
  char lastImei_[StreamText::kKept + 1] = {};
  std::size_t lastImeiSize_ = 0;
  bool lastImeiLong_ = false;
};

}  // namespace tarrowby
