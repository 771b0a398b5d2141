/*
 * Formats the operator's account, phone and audit-event listings, either as tab-separated lines
 * for the terminal or as one JSON document built by concatenation. Text forms pass client-sent
 * text through quoteForLog, and JSON forms pass it through jsonString. JSON lists put each element
 * on its own line and close straight after the bracket when empty. now is passed in so every line
 * of one listing judges lock-outs at the same moment.
 */
#include "devserver/commands/OperatorListings.h"

#include "devserver/commands/JsonText.h"
#include "devserver/http/RequestLog.h"

namespace tarrowby::devserver {

namespace {

std::string rightsText(const Account& account) {
  if (account.ringTones && account.wallpaper) return "ring tones, wallpaper";
  if (account.ringTones) return "ring tones";
  if (account.wallpaper) return "wallpaper";
  return "no rights";
}

const char* boolean(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string listedState(const AccountSummary& summary, std::int64_t now) {
  const Account& account = summary.account;
  // Disabled wins over an account lock-out, and that wins over address locks, so a disabled,
  // locked account shows only "disabled".
  if (account.disabled) return "disabled";
  if (account.lockedAt(now)) return "locked until " + isoTime(account.lockedUntil);
  if (summary.lockedAddresses.empty()) return "active";
  // Two locked addresses give "locked for 2 addresses until" followed by the time
  // summary.lockedUntil(now) returns.
  const std::size_t addresses = summary.lockedAddresses.size();
  return "locked for " + std::to_string(addresses) + (addresses == 1 ? " address" : " addresses") +
         " until " + isoTime(summary.lockedUntil(now));
}

std::string accountLine(const AccountSummary& summary, std::int64_t now) {
  const Account& account = summary.account;
  return account.name + "\t" + rightsText(account) + "\tphone limit " +
         std::to_string(account.phoneLimit) + "\tphones " + std::to_string(summary.phones) +
         "\tdownloads " + std::to_string(summary.downloads) + "\t" + listedState(summary, now) +
         "\tlast login " + (account.lastLogin ? isoTime(account.lastLogin) : "never") + "\n";
}

std::string accountListJson(const std::vector<AccountSummary>& accounts, std::int64_t now) {
  std::string json = "{\"accounts\": [";
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const Account& account = accounts[i].account;
    // The state comes from the summary's lockedAt, not the account's. The disabled check comes
    // first, so a disabled account never reports a lock time.
    const bool locked = !account.disabled && accounts[i].lockedAt(now);
    std::string addresses = "[";
    for (const AddressLock& lock : accounts[i].lockedAddresses) {
      // A size above 1 means something already follows the opening "[", so only entries after the
      // first get a separator.
      addresses += (addresses.size() > 1 ? ", " : "") + std::string("{\"address\": ") +
                   jsonString(lock.address) + ", \"until\": " + jsonTime(lock.lockedUntil) + "}";
    }
    addresses += "]";
    // Every element after the first is preceded by ",\n  ", so each starts on its own indented
    // line.
    json += i ? ",\n  " : "\n  ";
    json += "{\"name\": " + jsonString(account.name) +
            ", \"ringTones\": " + boolean(account.ringTones) +
            ", \"wallpaper\": " + boolean(account.wallpaper) +
            ", \"phoneLimit\": " + std::to_string(account.phoneLimit) +
            ", \"phonesUsed\": " + std::to_string(accounts[i].phones) +
            ", \"downloads\": " + std::to_string(accounts[i].downloads) + ", \"state\": " +
            jsonString(account.disabled ? "disabled"
                       : locked         ? "locked"
                                        : "active") +
            ", \"lockedUntil\": " + (locked ? jsonTime(accounts[i].lockedUntil(now)) : "null") +
            ", \"lastLogin\": " + jsonTime(account.lastLogin) +
            ", \"lockedAddresses\": " + addresses + "}";
  }
  // An empty list closes as "[]}"; otherwise the closing bracket goes on a line of its own.
  json += accounts.empty() ? "]}\n" : "\n]}\n";
  return json;
}

std::string phoneLine(const PhoneSummary& phone) {
  std::string line = quoteForLog(phone.imei) + "\tdownloads " + std::to_string(phone.downloads) +
                     "\tfirst " + isoTime(phone.firstReport) + "\tlast " +
                     isoTime(phone.lastReport);
  // removedAt is 0 while the phone is still on the account, and the column is then left out.
  if (phone.removedAt) line += "\tremoved " + isoTime(phone.removedAt);
  return line + "\n";
}

std::string phoneListJson(const Account& account, const std::vector<PhoneSummary>& phones) {
  std::string json = "{\"user\": " + jsonString(account.name) +
                     ", \"phoneLimit\": " + std::to_string(account.phoneLimit) + ", \"phones\": [";
  for (std::size_t i = 0; i < phones.size(); ++i) {
    const PhoneSummary& phone = phones[i];
    json += i ? ",\n  " : "\n  ";
    json += "{\"imei\": " + jsonString(phone.imei) +
            ", \"downloads\": " + std::to_string(phone.downloads) +
            ", \"firstReport\": " + jsonTime(phone.firstReport) +
            ", \"lastReport\": " + jsonTime(phone.lastReport) +
            ", \"removed\": " + jsonTime(phone.removedAt) + "}";
  }
  json += phones.empty() ? "]}\n" : "\n]}\n";
  return json;
}

std::string eventLine(const AuditEvent& event) {
  return isoTime(event.at) + "\t" + event.kind + "\t" +
         (event.address.empty() ? "-" : event.address) + "\t" + quoteForLog(event.detail) + "\n";
}

std::string eventListJson(const Account& account, const std::vector<AuditEvent>& events) {
  std::string json = "{\"user\": " + jsonString(account.name) + ", \"events\": [";
  for (std::size_t i = 0; i < events.size(); ++i) {
    const AuditEvent& event = events[i];
    json += i ? ",\n  " : "\n  ";
    json += "{\"time\": " + jsonTime(event.at) + ", \"kind\": " + jsonString(event.kind) +
            ", \"address\": " + (event.address.empty() ? "null" : jsonString(event.address)) +
            ", \"detail\": " + jsonString(event.detail) + "}";
  }
  json += events.empty() ? "]}\n" : "\n]}\n";
  return json;
}

}  // namespace tarrowby::devserver
