#pragma once
// The turn that runs of one account on this machine take for the step that counts a new
// phone: an advisory lock on a file in the user's runtime folder
// ($XDG_RUNTIME_DIR/tarrowby, else /tmp/tarrowby-<uid>), one file per server and account.
// The kernel gives the turn back when a process ends, however it ends.
#include <string>

namespace tarrowby {

class AccountTurn {
 public:
  AccountTurn(const std::string& siteUrl, const std::string& user);
  ~AccountTurn();
  AccountTurn(const AccountTurn&) = delete;
  AccountTurn& operator=(const AccountTurn&) = delete;

  // Waits for the turn. False (with a line on standard error) when the lock file cannot be
  // used safely; the run then goes on without taking turns.
  bool Take();
  void Give();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace tarrowby
