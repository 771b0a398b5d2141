/*
 * Turns the command line's start-up, login and history steps into exit codes. All three share one
 * ServerContext, which the constructor points at this session's own proxy credentials, prompter,
 * cookie jar and the system clock. Login records the user that FetchHistory then uses, so the
 * steps run in that order. A failure with no code of its own is sorted by what the prompter has
 * shown: a text beginning with the certificate message gives kExitCertificate, anything else gives
 * kExitServerUnreachable.
 */
#include "CliSession.h"

#include "ExitCodes.h"
#include "history/ServerHistoryFetch.h"
#include "session/LoginFlow.h"
#include "session/ServerInitWorker.h"

namespace tarrowby {

// The context holds addresses of this object's members, so it is only good while this session
// lives.
CliSession::CliSession(const std::string& siteUrl, const std::string& caFile) {
  context_.siteUrl = siteUrl;
  context_.caFile = caFile;
  context_.rememberedProxy = &proxy_;
  context_.prompter = &prompter_;
  context_.clock = &SystemClock::instance();
  context_.cookies = &cookies_;
}

int CliSession::unreachableOrCertificate() const {
  for (const CliPrompter::Shown& shown : prompter_.shown())
    if (shown.text.rfind(kCertificateMessage, 0) == 0) return kExitCertificate;
  return kExitServerUnreachable;
}

int CliSession::Start() {
  // The window pauses here while its splash shows; the command line has no splash.
  ScaledClock noPause(0.0);
  std::vector<std::uint8_t> routine;
  // Only a worker result of 1 counts as a successful start.
  return ServerInitWorker(context_, noPause, prompter_, routine) == 1 ? kExitOk
                                                                      : unreachableOrCertificate();
}

int CliSession::Login(const std::string& user, const std::string& password) {
  const int result = LoginAndTell(context_, user, password, rights_, prompter_);
  if (result == 1) {
    // The user is recorded only on success; userName and FetchHistory read it.
    user_ = user;
    return kExitOk;
  }
  // This is checked before the range below, so -3 gives kExitAccountLocked while -2 gives
  // kExitLoginRefused.
  if (result == -3) return kExitAccountLocked;
  if (result >= -4 && result <= -1) return kExitLoginRefused;
  if (result == kLoginNotOpened) return kExitSettings;
  return unreachableOrCertificate();
}

HistoryFetch CliSession::fetchHistory(const std::string& user, HistoryRecords& records) {
  return FetchHistoryFromServer(context_, user, records);
}

int CliSession::FetchHistory() {
  // This session is passed as the HistoryFrame, whose overrides supply the wait host, pump,
  // prompter and fetch.
  history_.RetrieveHistory(user_, *this);
  // The retrieval has shown its message when the history could not be had.
  return history_.LastRetrieval() == HistoryFetch::Read ? kExitOk : unreachableOrCertificate();
}

}  // namespace tarrowby
