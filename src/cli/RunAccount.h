#pragma once
// The account's phone list while several phones are loaded at once: the list the server
// gave, plus the phones of this run that will get downloads. Every phone's link asks it
// whether that phone takes the account past its limit; the answer and the noting of a new
// phone happen in one step, so two new phones connecting together cannot both slip under the
// limit unwarned, as they could not in the window, where one phone follows the other.
//
// Other runs of the account on this machine count new phones too. For a phone the list does
// not hold, the run waits for the account's turn (AccountTurn), reads the list from the server
// again and decides on that; it keeps the turn until the phone's first report has been made
// (or its run has ended), so no two runs can take the account's last free place.
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "AccountTurn.h"
#include "history/DownloadHistory.h"

namespace tarrowby {

class RunAccount : public AccountPhones {
 public:
  // atLogin: the account's records read at login (shared, never changed). fetchRecords: the
  // records read again (false when they could not be had; the list then stays as it was).
  using FetchRecords = std::function<bool(HistoryRecords&)>;
  RunAccount(const DownloadHistory& atLogin, FetchRecords fetchRecords, const std::string& siteUrl,
             const std::string& user);

  int GetPhonesUsed() const override;
  int GetPhoneLimit() const override;
  bool HasPhone(const std::string& imei) const override;
  // Past the limit: the list (with this run's new phones) is full and the phone is not in it.
  // A new phone within the limit is noted as this run's at once.
  bool WouldExceedLimit(const std::string& imei) const override;

  // Notes a phone that is loaded although it takes the account past its limit.
  void Accept(const std::string& imei);
  // The phone's first report was made, or its run ended: its turn is given back.
  void PhoneDone(const std::string& imei);
  // The phone was found past the limit only when the list was read again: another run (or
  // the window) took the account's last place since this run logged in.
  bool FullSinceLogin(const std::string& imei) const;

 private:
  int usedLocked() const;
  bool hasLocked(const std::string& imei) const;
  void refreshLocked() const;

  FetchRecords fetchRecords_;
  mutable std::mutex mutex_;
  mutable DownloadHistory list_;  // the server's list as last read
  mutable AccountTurn turn_;
  mutable std::set<std::string> added_;    // lower-case IMEIs of this run's new phones
  mutable std::set<std::string> waiting_;  // new phones whose first report is still to come
  mutable std::set<std::string> fullSinceLogin_;
};

}  // namespace tarrowby
