/*
 * Implements PhoneLink's connect and disconnect sequences. Connect reads the identity first, then
 * opens the request channel on a worker and, once connected, reads the directory. ReadDirectory
 * writes the space counters straight into identity_ and replaces directory_. Each worker run goes
 * through RunWorker with the identity or the channel flags, and ReportChannelError is handed to
 * the channel worker as its error callback.
 */
#include "PhoneLink.h"

#include <cstring>
#include <vector>

#include "common/RevealText.h"
#include "phone/ChannelErrors.h"
#include "phone/IdentityFormat.h"
#include "phone/IdentityWorker.h"
#include "phone/PhoneDirectory.h"
#include "phone/PhoneMessages.h"
#include "phone/PortAccess.h"
#include "phone/RequestChannel.h"
#include "phone/WorkerThread.h"

namespace tarrowby {

PhoneLink::PhoneLink(PhoneLinkContext ctx) : ctx_(std::move(ctx)) { identity_.clear(); }

void PhoneLink::SetLoggedIn(int flag) { loggedIn_ = flag; }
int PhoneLink::IsConnected() const { return connected_; }
// connectedPort_ keeps its last value after Disconnect, so the connected flag decides what is
// returned.
int PhoneLink::ConnectedPort() const { return connected_ ? connectedPort_.load() : 0; }

void PhoneLink::CopyIdentity(PhoneIdentity& destination) const {
  std::memcpy(&destination, &identity_, sizeof identity_);
}

int PhoneLink::GetSpace(std::int32_t& fdiSpace, std::int32_t& totalFdi, std::int32_t& davSpace,
                        std::int32_t& totalDav) const {
  fdiSpace = identity_.fdi_space;
  totalFdi = identity_.total_fdi;
  davSpace = identity_.dav_space;
  totalDav = identity_.total_dav;
  return 1;
}

void PhoneLink::GetVersions(std::string& amp, std::string& jam, std::string& kvm,
                            std::string& sw) const {
  amp = slotText(identity_.amp_version);
  jam = slotText(identity_.jam_version);
  kvm = slotText(identity_.kvm_version);
  sw = slotText(identity_.sw_ver);
}

LinkSettings PhoneLink::currentSettings() const {
  return ctx_.settings ? ctx_.settings() : LinkSettings{};
}

int PhoneLink::Connect() {
  if (!loggedIn_) {
    ctx_.prompter->message(RevealText(Protected::NotLoggedInMessage), kAppCaption, Buttons::Ok);
    return -1;
  }
  ctx_.wait->beginWait();

  // Any result other than 1 from the identity stage returns 0, including -1 when the identity
  // connection did not open.
  if (ReadIdentity() != 1) {
    ctx_.wait->endWait();
    return 0;
  }
  warnAboutPhoneLimit();

  int result = 0;
  const int initCode = ctx_.libs->VUSBInitDLL(ctx_.mainWindow);
  if (initCode != 0) {
    ReportChannelError(initCode);
  } else {
    const LinkSettings settings = currentSettings();
    const std::string minimum = RevealText(Protected::MinimumPhoneSoftware);
    result = RunWorker(*ctx_.pump, channelFlags_, [&] {
      return RunChannelOpen(*ctx_.libs, settings, minimum, identity_,
                            [this](int code) { ReportChannelError(code); });
    });
    // A result of -2 tears the channel down through Disconnect, which also zeroes the identity; 1
    // marks the link connected; any other result only closes the library.
    if (result == -2)
      Disconnect();
    else if (result == 1) {
      connectedPort_ = settings.comPort;
      connected_ = 1;
    } else
      ctx_.libs->VUSBClose();
  }

  // Runs after every identity success, but returns at once unless the channel has just opened.
  ReadDirectory();
  ctx_.wait->endWait();
  return result;
}

void PhoneLink::warnAboutPhoneLimit() {
  const AccountPhones* account = ctx_.account;
  if (account == nullptr) return;
  if (account->WouldExceedLimit(slotText(identity_.imei)))
    ctx_.prompter->message(kPhoneLimitWarning, kAppCaption, Buttons::Ok);
}

void PhoneLink::Disconnect() {
  ctx_.wait->beginWait();
  RunWorker(*ctx_.pump, channelFlags_, [this] { return RunChannelEnd(*ctx_.libs); });
  ctx_.libs->VUSBClose();
  ctx_.wait->endWait();
  // From here on, GetSpace and GetVersions return zeros and empty texts until the next connect.
  identity_.clear();
  directory_.clear();
  connected_ = 0;
}

int PhoneLink::ReadIdentity() {
  // RunIdentityWorker zeroes only the first part of the record, so the whole record is cleared
  // here first.
  identity_.clear();
  const IdentityWorkerParts parts{*ctx_.libs, *ctx_.prompter, *ctx_.wait, *ctx_.clock,
                                  currentSettings()};
  const int result =
      RunWorker(*ctx_.pump, identityFlags_, [&] { return RunIdentityWorker(parts, identity_); });
  if (result != 1) return result;
  FormatDerivedFields(identity_);
  return 1;
}

int PhoneLink::ReadDirectory() {
  if (!connected_) return 0;
  ctx_.wait->beginWait();
  DirectoryBuffer directory;
  // The worker writes the space counters into identity_ through these pointers, and GetSpace then
  // returns them.
  const SpaceCounters counters{&identity_.total_fdi, &identity_.fdi_space, &identity_.total_dav,
                               &identity_.dav_space};
  const int result = RunWorker(*ctx_.pump, channelFlags_,
                               [&] { return RunDirectoryRead(*ctx_.libs, directory, counters); });
  ctx_.wait->endWait();
  // On failure, directory_ and the shown list keep their previous rows.
  if (result != 1) return 0;

  std::vector<DirectoryRow> rows;
  ParseDirectory(directory.data, directory.length, rows);
  if (ctx_.directory != nullptr) FillDirectoryList(*ctx_.directory, rows);
  directory_ = std::move(rows);
  return 1;
}

void PhoneLink::ReportChannelError(int code) {
  // That code has no text; an empty box would tell the user nothing.
  if (code == kSilentChannelCode) return;
  // The library's last response is fetched only for code 10; otherwise empty text is passed.
  const char* last = code == 10 ? ctx_.libs->VUSBGetLastResponse() : nullptr;
  const std::string message = code == VESK_ERR_PORT_PERMISSION
                                  ? PortPermissionMessage(*ctx_.libs, currentSettings().comPort)
                                  : ChannelErrorText(code, last ? last : "");
  // The wait is ended for the message box and begun again, so a caller that began a wait still
  // holds one when this returns.
  ctx_.wait->endWait();
  ctx_.prompter->message(message, kAppCaption, Buttons::Ok, Icon::Exclamation);
  ctx_.wait->beginWait();
}

}  // namespace tarrowby
