#pragma once
// The logged-in account's phone list as the server gave it: how many phones it holds, how
// many it may hold, and whether a phone is already among them.
#include <string>

namespace tarrowby {

class AccountPhones {
 public:
  virtual ~AccountPhones() = default;
  virtual int GetPhonesUsed() const = 0;  // phones in the account's list
  virtual int GetPhoneLimit() const = 0;
  virtual bool HasPhone(const std::string& imei) const = 0;  // ignoring letter case

  // Whether downloading to this phone takes the account past its limit: the list is full and
  // the phone is not in it. An account that several phones are loaded for at once answers
  // this for all of them in one place.
  virtual bool WouldExceedLimit(const std::string& imei) const {
    return GetPhonesUsed() == GetPhoneLimit() && !HasPhone(imei);
  }
};

}  // namespace tarrowby
