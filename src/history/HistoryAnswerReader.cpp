#include "HistoryAnswerReader.h"

#include <cstring>

namespace tarrowby {
namespace {

enum Field { kImei, kFileName, kFileSize, kDate };
enum Var { kStatus, kPhoneLimit, kNumEntries };

WddxStreamQuery HistoryQuery() {
  return {"ENTRIES",
          {"imei", "filename", "filesize", "DATE"},
          {"status", "phone_limit", "num_entries"}};
}

}  // namespace

HistoryAnswerReader::HistoryAnswerReader(std::int64_t maxDownloads)
    : stream_(HistoryQuery(), *this), maxDownloads_(maxDownloads) {}

WddxStreamReader::Verdict HistoryAnswerReader::ReadText(std::string_view text) {
  stream_.Feed(text);
  return stream_.Finish();
}

bool HistoryAnswerReader::StructRead(const StreamText* fields) {
  if (stopped_) return true;
  const StreamText& imei = fields[kImei];
  if (imei.empty() || fields[kFileName].empty() || fields[kFileSize].empty() ||
      fields[kDate].empty()) {
    stopped_ = true;  // the reading stops at the first entry that lacks a field
    return true;
  }
  if (records_.downloads >= maxDownloads_) return false;
  // Groups are runs of equal IMEIs, compared exactly as the server wrote them. A text longer
  // than what is kept of it never equals a kept one: the field is cut anyway, and such an IMEI
  // is one no phone has.
  const std::string_view head = imei.head();
  const bool longImei = imei.size() > StreamText::kKept;
  const bool same = !records_.phones.empty() && !longImei && !lastImeiLong_ &&
                    head.size() == lastImeiSize_ &&
                    std::memcmp(head.data(), lastImei_, head.size()) == 0;
  if (!same) {
    if (records_.phones.size() >= kMaxGroups) return false;
    PhoneHistory group;
    CopyField(group.imei, head);
    group.downloads = std::make_shared<std::vector<DownloadRecord>>();
    records_.phones.push_back(std::move(group));
    std::memcpy(lastImei_, head.data(), head.size());
    lastImeiSize_ = head.size();
    lastImeiLong_ = longImei;
  }
  records_.phones.back().downloads->push_back(MakeDownloadRecord(
      fields[kFileName].head(), fields[kFileSize].decimal(), fields[kDate].head()));
  ++records_.downloads;
  return true;
}

HistoryRecords HistoryAnswerReader::TakeRecords() {
  records_.phoneLimit = stream_.Var(kPhoneLimit).decimal();
  records_.numEntries = stream_.Var(kNumEntries).decimal();
  // The lists grew by doubling; what is kept for long is only what they hold.
  for (PhoneHistory& phone : records_.phones) phone.downloads->shrink_to_fit();
  return std::move(records_);
}

}  // namespace tarrowby
