#pragma once
// The command line's own start and login, in the window's order: the server's address from the
// settings, the start-up's exchange with the server ("getds", which also tells an unreachable
// server apart), the login with its messages, and the account's history. Each step gives the
// run's exit code; its message is the prompter's last text.
#include <string>

#include "CliPrompter.h"
#include "history/DownloadHistory.h"
#include "history/HistoryFrame.h"
#include "siteclient/CookieJar.h"
#include "siteclient/ServerConnection.h"

namespace tarrowby {

class CliSession : public HistoryFrame {
 public:
  CliSession(const std::string& siteUrl, const std::string& caFile);

  // The start-up's "getds" (without the splash's pause). kExitOk or kExitServerUnreachable.
  int Start();
  // kExitOk, kExitLoginRefused or kExitServerUnreachable. The password is not kept.
  int Login(const std::string& user, const std::string& password);
  // The account's history, as the window fetches it after a login. kExitOk, or
  // kExitServerUnreachable when it could not be had.
  int FetchHistory();

  CliPrompter& prompts() { return prompter_; }
  ServerContext& context() { return context_; }
  CookieJar& cookies() { return cookies_; }
  const AccountRights& rights() const { return rights_; }
  const DownloadHistory& history() const { return history_; }
  const std::string& user() const { return user_; }

  // HistoryFrame
  WaitHost& waitHost() override { return wait_; }
  Pump& pump() override { return pump_; }
  Prompter& prompter() override { return prompter_; }
  std::string userName() const override { return user_; }
  HistoryFetch fetchHistory(const std::string& user, HistoryRecords& records) override;

 private:
  // A step that failed: kExitCertificate when the server's certificate was refused.
  int unreachableOrCertificate() const;

  CookieJar cookies_;
  ProxyCredentials proxy_;
  CliPrompter prompter_;
  ServerContext context_;
  CountingWaitHost wait_;
  BlockingPump pump_;
  AccountRights rights_;
  DownloadHistory history_;
  std::string user_;
};

}  // namespace tarrowby
