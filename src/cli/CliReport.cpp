#include "CliReport.h"

#include <cstdint>

#include "phone/ChannelErrors.h"

namespace tarrowby {
namespace {

// Messages of the window hold line breaks; a line of output holds none.
std::string oneLine(std::string text) {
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
        if (f.status == FileStatus::InstallRefused) json.field("phoneText", PhoneCodeText(f.code));
        json.endObject();
      }
      json.endArray();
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
          .field("date", FieldText(r.date))
          .endObject();
    json.endArray().endObject();
  }
  json.endArray();
}

}  // namespace tarrowby
