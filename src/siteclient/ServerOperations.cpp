// The four operations the developer server offers, each one request and one answer over an
// open ServerConnection.
#include <string>

#include "common/RevealText.h"
#include "siteclient/AnswerText.h"
#include "siteclient/ServerConnection.h"
#include "siteclient/TextCase.h"
#include "siteclient/WddxStream.h"

namespace tarrowby {
namespace {

bool statusIs(const std::string& status, Protected word) {
  return EqualsIgnoringCase(status, RevealText(word));
}

// The 35 identity fields of a download report, in the order the server reads them.
void addIdentity(WddxRequest& r, const PhoneIdentity& id) {
  auto byte = [&](const char* name, std::uint8_t value) { r.AddNumber(name, value); };
  auto counter = [&](const char* name, std::int32_t value) { r.AddNumber(name, value); };

  r.AddString("csd_ver", LowerCase(slotText(id.csd_ver)));
  r.AddString("spc1", slotText(id.spc1));
  r.AddString("spc2", slotText(id.spc2));
  r.AddString("spc3", slotText(id.spc3));
  r.AddString("cpmask", slotText(id.cpmask));
  r.AddString("imei", slotText(id.imei));
  r.AddString("sn", slotText(id.sn));
  r.AddString("model", id.model());
  r.AddString("cp_ver", slotText(id.cp_ver));
  byte("rom", id.rom);
  r.AddString("sw_ver", slotText(id.sw_ver));
  r.AddString("sub_id", slotText(id.sub_id));
  byte("sw_type", id.sw_type);
  r.AddString("flashstrap", id.flashstrap());
  counter("cpinfo", static_cast<std::int32_t>(id.cpinfo()));
  byte("bandmaptype", id.infoByte(PhoneIdentity::kBandmapType));
  byte("bandmap_ver", id.infoByte(PhoneIdentity::kBandmapVer));
  r.AddString("imsi_bcd", slotText(id.imsi_bcd));
  byte("imsi_pos", id.infoByte(PhoneIdentity::kImsiPos));
  byte("imsi_posmin", id.infoByte(PhoneIdentity::kImsiPosMin));
  byte("imsi_posmax", id.infoByte(PhoneIdentity::kImsiPosMax));
  byte("imsi_value", id.infoByte(PhoneIdentity::kImsiValue));
  byte("subsidy", id.infoByte(PhoneIdentity::kSubsidy));
  r.AddString("plmn", slotText(id.plmn));
  r.AddString("home_mmn", slotText(id.home_mmn));
  byte("sim_type", id.infoByte(PhoneIdentity::kSimType));
  r.AddString("sim_id", slotText(id.sim_id));
  r.AddString("phone_num", slotText(id.phone_num));
  counter("fdi_space", id.fdi_space);
  counter("total_fdi", id.total_fdi);
  counter("dav_space", id.dav_space);
  counter("total_dav", id.total_dav);
  r.AddString("jam_version", slotText(id.jam_version));
  r.AddString("amp_version", slotText(id.amp_version));
  r.AddString("kvm_version", slotText(id.kvm_version));
}

}  // namespace

int ServerConnection::GetRevealRoutine(std::vector<std::uint8_t>& block) {
  WaitCursorShown busy(context_.waitCursor);
  request_.Clear();
  request_.AddString("operation", "getds");
  if (Post() != 1) return 0;
  // Kept as data by the caller; nothing here or there runs it.
  return ReadFileBody(block) == 1 ? 1 : 0;
}

int ServerConnection::Login(const std::string& user, const std::string& password,
                            AccountRights& rights) {
  request_.Clear();
  request_.AddString("operation", "login");
  request_.AddString("username", user);
  request_.AddString("password", password);
  int posted = Post();
  request_.Clear();  // the password is not kept once it has been sent
  if (posted != 1) return 0;
  if (ReadAnswer() != 1) return 0;

  const std::string status = request_.GetVar("status", 0);
  if (statusIs(status, Protected::StatusSuccess)) {
    rights.wallpaper = DecimalValue(request_.GetVar("WP", 0));
    rights.ringTones = DecimalValue(request_.GetVar("RT", 0));
    return 1;
  }
  if (statusIs(status, Protected::StatusFailure1)) return -1;
  if (statusIs(status, Protected::StatusFailure2)) return -2;
  if (statusIs(status, Protected::StatusFailure3)) return -3;
  if (statusIs(status, Protected::StatusFailure4)) return -4;
  return 0;
}

int ServerConnection::GetHistory(const std::string& user, std::string& answer) {
  request_.Clear();
  request_.AddString("operation", "history");
  request_.AddString("username", user);
  if (Post() != 1) return 0;
  if (ReadAnswer() != 1) return 0;
  // A history carries the success status or none; any other status is the server's refusal,
  // such as "NOT LOGGED IN" once the session has ended, and no history at all.
  const std::string status = request_.GetVar("status", 0);
  if (!status.empty() && !statusIs(status, Protected::StatusSuccess)) return 0;
  answer = answerText_;
  return 1;
}

StreamedHistory ServerConnection::StreamHistory(const std::string& user, WddxStreamReader& reader) {
  request_.Clear();
  request_.AddString("operation", "history");
  request_.AddString("username", user);
  AnswerText text([&reader](std::string_view piece) {
    return reader.Feed(piece) == WddxStreamReader::Verdict::Reading;
  });
  const int posted = post(&text);
  const bool broken = answerBroken_;
  dropAnswer();
  if (posted != 1) return unreachable_ ? StreamedHistory::Unreachable : StreamedHistory::Failed;
  if (reader.verdict() == WddxStreamReader::Verdict::Reading) {
    // The answer broke off while it was still being read.
    if (broken) return StreamedHistory::Failed;
    text.Finish();
    reader.Finish();
  }
  switch (reader.verdict()) {
    case WddxStreamReader::Verdict::TooLarge:
      return StreamedHistory::TooLarge;
    case WddxStreamReader::Verdict::Complete:
      break;
    default:
      return StreamedHistory::NotXml;
  }
  // As GetHistory: the success status or none; any other is the server's refusal.
  const StreamText& status = reader.Var(0);
  if (!status.empty() && (status.size() > StreamText::kKept ||
                          !statusIs(std::string(status.head()), Protected::StatusSuccess)))
    return StreamedHistory::Refused;
  return StreamedHistory::Read;
}

int ServerConnection::ReportUpdate(const PhoneIdentity& identity, const std::string& user,
                                   const std::string& fileName, std::int32_t fileSize) {
  const PhoneIdentity copy = identity;  // the record as it stood when the report began
  request_.Clear();
  addIdentity(request_, copy);
  request_.AddString("username", user);
  request_.AddString("filename", fileName);
  request_.AddNumber("filesize", fileSize);
  request_.AddString("operation", "update");
  if (Post() != 1) return 0;
  if (ReadAnswer() != 1) return 0;

  const std::string status = request_.GetVar("status", 0);
  if (statusIs(status, Protected::StatusSuccess)) return 1;
  if (statusIs(status, Protected::StatusFailure4)) return -1;
  return 0;
}

}  // namespace tarrowby
