#pragma once
// The account's phone list while several phones are loaded at once: the list the server
// gave at login, plus the phones of this run that will get downloads. Every phone's link asks
// it whether that phone takes the account past its limit; the answer and the noting of a
// new phone happen in one step, so two new phones connecting together cannot both slip under
// the limit unwarned, as they could not in the window, where one phone follows the other.
#include <mutex>
#include <set>
#include <string>

#include "phone/AccountPhones.h"

namespace tarrowby {

class RunAccount : public AccountPhones {
 public:
  // The server's list; it must outlive this and not change meanwhile.
  explicit RunAccount(const AccountPhones& server) : server_(server) {}

  int GetPhonesUsed() const override;
  int GetPhoneLimit() const override { return server_.GetPhoneLimit(); }
  bool HasPhone(const std::string& imei) const override;
  // Past the limit: the list (with this run's new phones) is full and the phone is not in it.
  // A new phone within the limit is noted as this run's at once.
  bool WouldExceedLimit(const std::string& imei) const override;

  // Notes a phone that is loaded although it takes the account past its limit.
  void Accept(const std::string& imei);

 private:
  int usedLocked() const;
  bool hasLocked(const std::string& imei) const;

  const AccountPhones& server_;
  mutable std::mutex mutex_;
  mutable std::set<std::string> added_;  // lower-case IMEIs of this run's new phones
};

}  // namespace tarrowby
