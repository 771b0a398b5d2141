#include "CliReport.h"

#include <cstdint>
#include <cstdio>

#include "CommandLineTexts.h"
#include "phone/ChannelErrors.h"

namespace tarrowby {
namespace {

// Messages of the window hold line breaks and advice on its buttons; a line of output holds
// neither.
std::string oneLine(const std::string& message) {
  std::string text = WithoutButtonAdvice(message);
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string portName(int port) { return "COM" + std::to_string(port); }

std::string imeiOf(const PhoneOutcome& p) {
  const std::string imei = p.identified ? slotText(p.identity.imei) : "";
  return imei.empty() ? "-" : imei;
}

std::int64_t counter(std::int32_t bytes) { return static_cast<std::uint32_t>(bytes); }

struct IdentityField {
  const char* name;
  std::string text;
};

std::vector<IdentityField> identityTexts(const PhoneIdentity& id) {
  return {{"imei", slotText(id.imei)},       {"model", id.model()},
          {"serial", slotText(id.sn)},       {"number", slotText(id.phone_num)},
          {"sim", slotText(id.sim_id)},      {"software", slotText(id.sw_ver)},
          {"amp", slotText(id.amp_version)}, {"midp", slotText(id.jam_version)},
          {"cldc", slotText(id.kvm_version)}};
}

struct SpaceField {
  const char* name;
  std::int64_t bytes;
};

std::vector<SpaceField> spaceCounters(const PhoneIdentity& id) {
  return {{"totalData", counter(id.total_fdi)},
          {"freeData", counter(id.fdi_space)},
          {"totalProgram", counter(id.total_dav)},
          {"freeProgram", counter(id.dav_space)}};
}

std::string codeText(const FileOutcome& f) {
  return f.status == FileStatus::InstallRefused || f.status == FileStatus::ReportRefused
             ? std::to_string(f.code)
             : "-";
}

}  // namespace

std::string IsoDate(const std::string& date) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int day = 0, month = 0, year = 0, hour = 0, minute = 0;
  char name[4] = {};
  char rest = 0;
  if (std::sscanf(date.c_str(), "%2d/%2d/%4d %2d:%2d%c", &month, &day, &year, &hour, &minute,
                  &rest) != 5) {
    // The form the loader writes itself: 13-Dec-2026 06:30.
    if (std::sscanf(date.c_str(), "%2d-%3c-%4d %2d:%2d%c", &day, name, &year, &hour, &minute,
                    &rest) != 5)
      return date;
    month = 0;
    for (int i = 0; i < 12; ++i)
      if (std::string(name) == kMonths[i]) month = i + 1;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return date;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d", year, month, day, hour, minute);
  return buffer;
}

std::string PhoneCodeText(int code) {
  if (code == kSilentChannelCode) return {};
  return oneLine(ChannelErrorText(code, ""));
}

std::string InstallLines(const std::vector<PhoneOutcome>& phones) {
  std::string out;
  for (const PhoneOutcome& p : phones)
    for (const FileOutcome& f : p.files) {
      std::string message = oneLine(f.message);
      if (f.status == FileStatus::InstallRefused) {
        const std::string phoneText = PhoneCodeText(f.code);
        if (!phoneText.empty() && phoneText != message) message += " (phone: " + phoneText + ")";
      }
      out += portName(p.port) + "\t" + imeiOf(p) + "\t" + f.file.given + "\t" +
             FileStatusName(f.status) + "\t" + codeText(f) + "\t" + message + "\n";
    }
  return out;
}

std::string IdentifyLines(const std::vector<PhoneOutcome>& phones) {
  std::string out;
  for (const PhoneOutcome& p : phones) {
    out += portName(p.port) + "\t" + PhoneStatusName(p.status);
    if (p.status != PhoneStatus::Ready || !p.identified) {
      out += "\t" + oneLine(p.message) + "\n";
      continue;
    }
    for (const IdentityField& f : identityTexts(p.identity))
      out += "\t" + std::string(f.name) + "=" + f.text;
    for (const SpaceField& s : spaceCounters(p.identity))
      out += "\t" + std::string(s.name) + "=" + std::to_string(s.bytes);
    if (p.overLimit) out += "\tover-limit=yes";
    out += "\n";
  }
  return out;
}

void WritePhones(JsonWriter& json, const std::vector<PhoneOutcome>& phones, bool withFiles) {
  json.key("phones").beginArray();
  for (const PhoneOutcome& p : phones) {
    json.beginObject();
    json.field("port", p.port).field("status", PhoneStatusName(p.status));
    json.field("exitCode", p.ExitCode());
    json.field("message", oneLine(p.message));
    if (*p.Reason() != '\0')
      json.field("reason", p.Reason());
    else
      json.key("reason").null();
    if (!p.wantedImei.empty()) json.field("wantedImei", p.wantedImei);
    json.field("overLimit", p.overLimit);
    if (p.identified) {
      json.key("identity").beginObject();
      for (const IdentityField& f : identityTexts(p.identity)) json.field(f.name, f.text);
      for (const SpaceField& s : spaceCounters(p.identity)) json.field(s.name, s.bytes);
      json.endObject();
    } else {
      json.key("identity").null();
    }
    if (withFiles) {
      json.key("files").beginArray();
      for (const FileOutcome& f : p.files) {
        json.beginObject();
        json.field("file", f.file.given).field("kind", KindName(f.file.kind));
        json.field("status", FileStatusName(f.status)).field("onPhone", f.onPhone);
        json.field("reported", f.status == FileStatus::Installed);
        if (f.status == FileStatus::InstallRefused || f.status == FileStatus::ReportRefused)
          json.field("code", f.code);
        else
          json.key("code").null();
        json.field("message", oneLine(f.message));
        if (*f.Reason() != '\0')
          json.field("reason", f.Reason());
        else
          json.key("reason").null();
        if (f.status == FileStatus::InstallRefused) json.field("phoneText", PhoneCodeText(f.code));
        json.endObject();
      }
      json.endArray();
    }
    json.endObject();
  }
  json.endArray();
}

namespace {

// What a devices row says of the port: its state, or whether a phone answered on it.
std::string deviceState(const DeviceRow& row) {
  if (row.facts.state != PortState::Free || row.phone == nullptr)
    return PortStateName(row.facts.state);
  if (row.phone->status == PhoneStatus::Ready && row.phone->identified) return "phone";
  return row.phone->status == PhoneStatus::Busy ? "busy" : "no-phone";
}

struct DeviceField {
  const char* name;
  std::string text;
};

std::vector<DeviceField> deviceTexts(const VeskPortDescription& d) {
  char usbId[16] = "";
  if (d.kind == VESK_PORT_USB)
    std::snprintf(usbId, sizeof usbId, "%04x:%04x", unsigned(d.usbVendor), unsigned(d.usbProduct));
  return {{"label", d.label},
          {"usbId", usbId},
          {"usbPath", d.usbPath},
          {"identity", d.identity},
          {"sharedIdentity", d.sharedIdentity}};
}

}  // namespace

std::string DevicesLines(const std::vector<DeviceRow>& rows) {
  std::string out;
  for (const DeviceRow& row : rows) {
    const VeskPortDescription& d = row.facts.description;
    out += portName(row.facts.port) + "\t" + PortKindName(d.kind) + "\t" + d.device + "\t" +
           deviceState(row);
    for (const DeviceField& f : deviceTexts(d))
      if (!f.text.empty() && std::string(f.name) != "label")
        out += "\t" + std::string(f.name) + "=" + f.text;
    if (row.phone != nullptr && row.phone->identified) {
      const PhoneIdentity& id = row.phone->identity;
      out += "\timei=" + slotText(id.imei) + "\tmodel=" + id.model();
      for (const SpaceField& s : spaceCounters(id))
        out += "\t" + std::string(s.name) + "=" + std::to_string(s.bytes);
    }
    out += "\n";
  }
  return out;
}

void WriteDevices(JsonWriter& json, const std::vector<DeviceRow>& rows) {
  json.key("ports").beginArray();
  for (const DeviceRow& row : rows) {
    const VeskPortDescription& d = row.facts.description;
    json.beginObject().field("port", row.facts.port).field("device", std::string(d.device));
    json.field("kind", PortKindName(d.kind)).field("state", deviceState(row));
    for (const DeviceField& f : deviceTexts(d)) {
      if (f.text.empty())
        json.key(f.name).null();
      else
        json.field(f.name, f.text);
    }
    if (row.phone != nullptr && row.phone->identified) {
      const PhoneIdentity& id = row.phone->identity;
      json.key("phone").beginObject();
      json.field("imei", slotText(id.imei)).field("model", id.model());
      for (const SpaceField& s : spaceCounters(id)) json.field(s.name, s.bytes);
      json.endObject();
    } else {
      json.key("phone").null();
    }
    json.endObject();
  }
  json.endArray();
}

std::string HistoryLines(const DownloadHistory& history) {
  std::string out = "phone-limit\t" + std::to_string(history.GetPhoneLimit()) + "\n";
  out += "phones-used\t" + std::to_string(history.GetPhoneCount()) + "\n";
  out += "downloads\t" + std::to_string(history.GetNumEntries()) + "\n";
  for (int i = 0; i < history.GetPhoneCount(); ++i) {
    const PhoneHistory phone = history.GetPhone(i);
    for (const DownloadRecord& r : *phone.downloads)
      out += FieldText(phone.imei) + "\t" + FieldText(r.filename) + "\t" +
             std::to_string(r.filesize) + "\t" + FieldText(r.date) + "\n";
  }
  return out;
}

void WriteHistory(JsonWriter& json, const DownloadHistory& history) {
  json.field("phoneLimit", history.GetPhoneLimit());
  json.field("phonesUsed", history.GetPhoneCount());
  json.field("downloads", history.GetNumEntries());
  json.key("phones").beginArray();
  for (int i = 0; i < history.GetPhoneCount(); ++i) {
    const PhoneHistory phone = history.GetPhone(i);
    json.beginObject().field("imei", FieldText(phone.imei));
    json.key("downloads").beginArray();
    for (const DownloadRecord& r : *phone.downloads)
      json.beginObject()
          .field("file", FieldText(r.filename))
          .field("size", static_cast<std::int64_t>(r.filesize))
          .field("date", IsoDate(FieldText(r.date)))
          .endObject();
    json.endArray().endObject();
  }
  json.endArray();
}

}  // namespace tarrowby
