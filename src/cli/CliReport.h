#pragma once
// What a run prints: plain tab-separated lines, or the parts of the one JSON document.
#include <string>
#include <vector>

#include "JsonWriter.h"
#include "PhoneJob.h"
#include "PhonePorts.h"
#include "history/DownloadHistory.h"

namespace tarrowby {

// install: one line per phone and file, "COMn IMEI FILE STATUS CODE MESSAGE".
std::string InstallLines(const std::vector<PhoneOutcome>& phones);
// identify: one line per phone, "COMn" and its status, then key=value fields or its message.
std::string IdentifyLines(const std::vector<PhoneOutcome>& phones);
// The "phones" array of an install or identify document.
void WritePhones(JsonWriter& json, const std::vector<PhoneOutcome>& phones, bool withFiles);

// devices: one port with what was found on it; phone is null when nothing was read.
struct DeviceRow {
  PortFacts facts;
  const PhoneOutcome* phone = nullptr;
};
// One line per port: "COMn KIND DEVICE STATE" then key=value fields.
std::string DevicesLines(const std::vector<DeviceRow>& rows);
// The "ports" array of a devices document.
void WriteDevices(JsonWriter& json, const std::vector<DeviceRow>& rows);

// history: "phone-limit N", "phones-used N", "downloads N", then "IMEI FILE SIZE DATE" lines.
std::string HistoryLines(const DownloadHistory& history);
// The fields of a history document.
void WriteHistory(JsonWriter& json, const DownloadHistory& history);

// A download's date as ISO 8601 ("2026-12-13T06:30", the server's local time), from the
// server's "12/13/2026 06:30" or the loader's "13-Dec-2026 06:30"; other text unchanged.
std::string IsoDate(const std::string& date);

// The phone's own text for a result code ("The application is already installed."), or empty.
std::string PhoneCodeText(int code);

}  // namespace tarrowby
