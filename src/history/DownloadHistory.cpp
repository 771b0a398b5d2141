#include "DownloadHistory.h"

#include "phone/PhoneIdentity.h"
#include "siteclient/TextCase.h"
#include "siteclient/WddxRequest.h"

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
  // Copies handed out by GetPhone share the lists: leave them empty rather than stale.
  for (auto& phone : phones_)
    if (phone.downloads) phone.downloads->clear();
  phones_.clear();
}

PhoneHistory& DownloadHistory::appendGroup(std::string_view imei) {
  PhoneHistory group;
  CopyField(group.imei, imei);
  group.downloads = std::make_shared<std::vector<DownloadRecord>>();
  phones_.push_back(std::move(group));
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
  group->downloads->push_back(record);
  ++numEntries_;
}

void DownloadHistory::AddDownload(const DownloadRecord& record, const PhoneIdentity& phone) {
  AddDownload(record, slotText(phone.imei));
}

void DownloadHistory::LoadAnswer(const std::string& answer) {
  Clear();
  ServerReply reply;
  reply.Load(answer);  // an answer that does not load reads as one without variables

  std::string previousImei;
  PhoneHistory* current = nullptr;
  for (int i = 0;; ++i) {
    const std::string imei = reply.GetStructVar("ENTRIES", "imei", i);
    const std::string filename = reply.GetStructVar("ENTRIES", "filename", i);
    const std::string filesize = reply.GetStructVar("ENTRIES", "filesize", i);
    const std::string date = reply.GetStructVar("ENTRIES", "DATE", i);
    if (imei.empty() || filename.empty() || filesize.empty() || date.empty()) break;
    // Groups are runs of equal IMEIs, compared exactly as the server wrote them.
    if (!current || imei != previousImei) {
      previousImei = imei;
      current = &appendGroup(imei);
    }
    current->downloads->push_back(MakeDownloadRecord(filename, DecimalValue(filesize), date));
  }
  phoneLimit_ = DecimalValue(reply.GetVar("phone_limit", 0));
  numEntries_ = DecimalValue(reply.GetVar("num_entries", 0));
}

}  // namespace tarrowby
