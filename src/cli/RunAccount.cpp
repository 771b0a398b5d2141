#include "RunAccount.h"

#include "siteclient/TextCase.h"

namespace tarrowby {

int RunAccount::usedLocked() const {
  int used = server_.GetPhonesUsed();
  for (const std::string& imei : added_)
    if (!server_.HasPhone(imei)) ++used;
  return used;
}

bool RunAccount::hasLocked(const std::string& imei) const {
  return server_.HasPhone(imei) || added_.count(LowerCase(imei)) != 0;
}

int RunAccount::GetPhonesUsed() const {
  std::lock_guard lock(mutex_);
  return usedLocked();
}

bool RunAccount::HasPhone(const std::string& imei) const {
  std::lock_guard lock(mutex_);
  return hasLocked(imei);
}

bool RunAccount::WouldExceedLimit(const std::string& imei) const {
  std::lock_guard lock(mutex_);
  if (hasLocked(imei)) return false;
  // Phones accepted past the limit count too, so every further new phone is warned as well.
  if (usedLocked() >= server_.GetPhoneLimit()) return true;
  added_.insert(LowerCase(imei));
  return false;
}

void RunAccount::Accept(const std::string& imei) {
  std::lock_guard lock(mutex_);
  added_.insert(LowerCase(imei));
}

}  // namespace tarrowby
