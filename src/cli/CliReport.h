#pragma once
// What a run prints: plain tab-separated lines, or the parts of the one JSON document.
#include <string>
#include <vector>

#include "JsonWriter.h"
#include "PhoneJob.h"
#include "history/DownloadHistory.h"

namespace tarrowby {

// install: one line per phone and file, "COMn IMEI FILE STATUS CODE MESSAGE".
std::string InstallLines(const std::vector<PhoneOutcome>& phones);
// identify: one line per phone, "COMn" and its status, then key=value fields or its message.
std::string IdentifyLines(const std::vector<PhoneOutcome>& phones);
// The "phones" array of an install or identify document.
void WritePhones(JsonWriter& json, const std::vector<PhoneOutcome>& phones, bool withFiles);

// history: "phone-limit N", "phones-used N", "downloads N", then "IMEI FILE SIZE DATE" lines.
std::string HistoryLines(const DownloadHistory& history);
// The fields of a history document.
void WriteHistory(JsonWriter& json, const DownloadHistory& history);

// The phone's own text for a result code ("The application is already installed."), or empty.
std::string PhoneCodeText(int code);

}  // namespace tarrowby
