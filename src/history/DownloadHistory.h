#pragma once
// The account's download history: its downloads grouped by phone, the number of phones the
// account may use and its number of downloads. One lives in the main frame; it is used on
// the user-interface thread only (the retrieval's worker only talks to the server).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DownloadRecord.h"
#include "HistoryAnswerReader.h"
#include "HistoryFetch.h"
#include "phone/AccountPhones.h"

namespace tarrowby {

class HistoryFrame;
struct PhoneIdentity;

class DownloadHistory : public AccountPhones {
 public:
  DownloadHistory() = default;
  ~DownloadHistory() override;
  DownloadHistory(const DownloadHistory&) = delete;
  DownloadHistory& operator=(const DownloadHistory&) = delete;

  // Replaces the history by the one on the server: a worker fetches it and reads it into
  // records as it arrives while the frame waits. A failure shows the message that fits it once
  // and keeps the history and its counters as they were. Returns 1 on every path.
  int RetrieveHistory(const std::string& user, HistoryFrame& frame);
  // How the last retrieval ended.
  HistoryFetch LastRetrieval() const { return lastRetrieval_; }

  // Replaces the groups and both counters by those of a history answer: groups are formed by
  // runs of equal IMEIs; reading stops at the first entry that lacks a field. An answer that
  // is not XML reads as one without variables.
  void LoadAnswer(const std::string& answer);
  // Replaces the groups and both counters by records read elsewhere.
  void Adopt(HistoryRecords&& records);
  // Starts as a copy of another history that shares its records: a download added here goes
  // to a list of this history's own, never into the shared one.
  void ShareRecordsOf(const DownloadHistory& other);
  // Changes whenever the groups are replaced or dropped (not when a download is added): a page
  // drawn from one generation can still find its groups' downloads in it.
  std::uint64_t Generation() const { return generation_; }

  // Drops every group and empties its list; the counters keep their values.
  void Clear();

  // Appends a record to the group of the given phone (IMEI letter case ignored), or to a new
  // group at the end when it has none; the download count rises by one.
  void AddDownload(const DownloadRecord& record, std::string_view imei);
  // The same for the phone that is connected now.
  void AddDownload(const DownloadRecord& record, const PhoneIdentity& connectedPhone);

  bool HasPhone(const std::string& imei) const override;
  int GetPhoneCount() const { return static_cast<int>(phones_.size()); }
  int GetPhoneLimit() const override { return phoneLimit_; }
  int GetNumEntries() const { return numEntries_; }
  int GetPhonesUsed() const override { return GetPhoneCount(); }
  // A copy of group `index` (0-based, below GetPhoneCount) that shares the group's list.
  PhoneHistory GetPhone(int index) const { return phones_.at(static_cast<std::size_t>(index)); }

 private:
  PhoneHistory* findPhone(std::string_view imei);
  PhoneHistory& appendGroup(std::string_view imei);

  std::int32_t numEntries_ = 0;
  std::int32_t phoneLimit_ = 0;
  std::vector<PhoneHistory> phones_;
  std::vector<bool> borrowed_;  // per group: its list is another history's
  std::uint64_t generation_ = 0;
  HistoryFetch lastRetrieval_ = HistoryFetch::Read;
};

}  // namespace tarrowby
