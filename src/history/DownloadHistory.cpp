#include "DownloadHistory.h"

#include "HistoryAnswer.h"
#include "phone/PhoneIdentity.h"
#include "server/WddxRequest.h"  // DecimalValue

namespace tarrowby {
namespace {

bool sameImei(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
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
    if (sameImei(FieldText(phone.imei), imei)) return &phone;
  return nullptr;
}

bool DownloadHistory::HasPhone(const std::string& imei) const {
  for (const auto& phone : phones_)
    if (sameImei(FieldText(phone.imei), imei)) return true;
  return false;
}

void DownloadHistory::AddDownload(const DownloadRecord& record, std::string_view imei) {
  // Compare what the group can hold: an IMEI longer than the field is kept cut.
  PhoneHistory probe;
  CopyField(probe.imei, imei);
  const std::string stored = FieldText(probe.imei);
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
  std::string previousImei;
  PhoneHistory* current = nullptr;
  const HistoryAnswerTexts texts = ReadHistoryAnswer(answer, [&](const HistoryEntryTexts& e) {
    // Groups are runs of equal IMEIs, compared exactly as the server wrote them.
    if (!current || e.imei != previousImei) {
      previousImei = e.imei;
      current = &appendGroup(e.imei);
    }
    current->downloads->push_back(MakeDownloadRecord(e.filename, DecimalValue(e.filesize), e.date));
  });
  phoneLimit_ = DecimalValue(texts.phoneLimit);
  numEntries_ = DecimalValue(texts.numEntries);
}

}  // namespace tarrowby
