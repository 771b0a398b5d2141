#include "RunAccount.h"

#include "siteclient/TextCase.h"

namespace tarrowby {

RunAccount::RunAccount(const DownloadHistory& atLogin, FetchRecords fetchRecords,
                       const std::string& siteUrl, const std::string& user)
    : fetchRecords_(std::move(fetchRecords)), turn_(siteUrl, user) {
  list_.ShareRecordsOf(atLogin);
}

int RunAccount::usedLocked() const {
  int used = list_.GetPhonesUsed();
  for (const std::string& imei : added_)
    if (!list_.HasPhone(imei)) ++used;
  return used;
}

bool RunAccount::hasLocked(const std::string& imei) const {
  return list_.HasPhone(imei) || added_.count(LowerCase(imei)) != 0;
}

void RunAccount::refreshLocked() const {
  if (!fetchRecords_) return;
  HistoryRecords records;
  if (fetchRecords_(records)) list_.Adopt(std::move(records));
}

int RunAccount::GetPhonesUsed() const {
  std::lock_guard lock(mutex_);
  return usedLocked();
}

int RunAccount::GetPhoneLimit() const {
  std::lock_guard lock(mutex_);
  return list_.GetPhoneLimit();
}

bool RunAccount::HasPhone(const std::string& imei) const {
  std::lock_guard lock(mutex_);
  return hasLocked(imei);
}

bool RunAccount::WouldExceedLimit(const std::string& imei) const {
  std::lock_guard lock(mutex_);
  if (hasLocked(imei)) return false;
  const bool fullAtLogin = usedLocked() >= list_.GetPhoneLimit();
  // A new phone: this run's turn among the account's runs, and the list as it is now.
  if (turn_.Take()) waiting_.insert(LowerCase(imei));
  refreshLocked();
  if (hasLocked(imei)) return false;  // another run has just loaded this very phone
  // Phones accepted past the limit count too, so every further new phone is warned as well.
  if (usedLocked() >= list_.GetPhoneLimit()) {
    if (!fullAtLogin) fullSinceLogin_.insert(LowerCase(imei));
    return true;
  }
  added_.insert(LowerCase(imei));
  return false;
}

void RunAccount::Accept(const std::string& imei) {
  std::lock_guard lock(mutex_);
  added_.insert(LowerCase(imei));
}

void RunAccount::PhoneDone(const std::string& imei) {
  std::lock_guard lock(mutex_);
  waiting_.erase(LowerCase(imei));
  if (waiting_.empty()) turn_.Give();
}

bool RunAccount::FullSinceLogin(const std::string& imei) const {
  std::lock_guard lock(mutex_);
  return fullSinceLogin_.count(LowerCase(imei)) != 0;
}

}  // namespace tarrowby
