#include "DownloadHistory.h"

#include "phone/PhoneIdentity.h"
#include "siteclient/TextCase.h"

namespace tarrowby {
namespace {

// An IMEI as a group holds it: one longer than the field is kept cut, and compared so.
std::string StoredImei(std::string_view imei) {
  PhoneHistory probe;
  CopyField(probe.imei, imei);
  return FieldText(probe.imei);
}

}  // namespace

DownloadHistory::~DownloadHistory() { Clear(); }

void DownloadHistory::Clear() {
  // Copies handed out by GetPhone share the lists: leave them empty rather than stale. A
  // borrowed list is another history's and stays as it is.
  for (std::size_t i = 0; i < phones_.size(); ++i)
    if (phones_[i].downloads && !borrowed_[i]) phones_[i].downloads->clear();
  phones_.clear();
  borrowed_.clear();
  ++generation_;
}

void DownloadHistory::Adopt(HistoryRecords&& records) {
  Clear();
  phones_ = std::move(records.phones);
  borrowed_.assign(phones_.size(), false);
  phoneLimit_ = records.phoneLimit;
  numEntries_ = records.numEntries;
}

void DownloadHistory::ShareRecordsOf(const DownloadHistory& other) {
  Clear();
  phones_ = other.phones_;
  borrowed_.assign(phones_.size(), true);
  phoneLimit_ = other.phoneLimit_;
  numEntries_ = other.numEntries_;
}

PhoneHistory& DownloadHistory::appendGroup(std::string_view imei) {
  PhoneHistory group;
  CopyField(group.imei, imei);
  group.downloads = std::make_shared<std::vector<DownloadRecord>>();
  phones_.push_back(std::move(group));
  borrowed_.push_back(false);
  return phones_.back();
}

PhoneHistory* DownloadHistory::findPhone(std::string_view imei) {
  for (auto& phone : phones_)
    if (EqualsIgnoringCase(FieldText(phone.imei), imei)) return &phone;
  return nullptr;
}

bool DownloadHistory::HasPhone(const std::string& imei) const {
  const std::string stored = StoredImei(imei);
  for (const auto& phone : phones_)
    if (EqualsIgnoringCase(FieldText(phone.imei), stored)) return true;
  return false;
}

void DownloadHistory::AddDownload(const DownloadRecord& record, std::string_view imei) {
  const std::string stored = StoredImei(imei);
  PhoneHistory* group = findPhone(stored);
  if (!group) group = &appendGroup(stored);
  const std::size_t at = static_cast<std::size_t>(group - phones_.data());
  if (borrowed_[at]) {
    group->downloads = std::make_shared<std::vector<DownloadRecord>>(*group->downloads);
    borrowed_[at] = false;
  }
  group->downloads->push_back(record);
  ++numEntries_;
}

void DownloadHistory::AddDownload(const DownloadRecord& record, const PhoneIdentity& phone) {
  AddDownload(record, slotText(phone.imei));
}

void DownloadHistory::LoadAnswer(const std::string& answer) {
  HistoryAnswerReader reader;
  if (reader.ReadText(answer) == WddxStreamReader::Verdict::Complete) {
    Adopt(reader.TakeRecords());
    return;
  }
  // Not XML (or past what is kept): no variables at all.
  Adopt(HistoryRecords{});
}

}  // namespace tarrowby
