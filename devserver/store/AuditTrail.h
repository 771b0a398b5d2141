#pragma once
// An account's audit trail: what happened to it, when, from which client address, and why.
// The server records its logins, lock-outs and the changes a report makes; the operator's
// commands record every change they make. Events older than the retention are removed.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarrowby::devserver {

struct AuditEvent {
  std::int64_t accountId = 0;
  std::int64_t at = 0;  // seconds since 1970
  std::string kind;     // one of the kinds below
  std::string address;  // the client's address; empty for an operator's command
  std::string detail;   // what and why, in a few words
};

// The kinds of event, as the audit command prints them.
namespace audit {
inline constexpr std::string_view kAccountAdded = "account-added";
inline constexpr std::string_view kLogin = "login";
inline constexpr std::string_view kLoginFailed = "login-failed";
inline constexpr std::string_view kLoginRefused = "login-refused";
inline constexpr std::string_view kLocked = "locked";
inline constexpr std::string_view kUnlocked = "unlocked";
inline constexpr std::string_view kSessionsEnded = "sessions-ended";
inline constexpr std::string_view kPasswordChanged = "password-changed";
inline constexpr std::string_view kDisabled = "disabled";
inline constexpr std::string_view kEnabled = "enabled";
inline constexpr std::string_view kPhoneAdded = "phone-added";
inline constexpr std::string_view kPhoneRemoved = "phone-removed";
inline constexpr std::string_view kRightsChanged = "rights-changed";
inline constexpr std::string_view kLimitChanged = "limit-changed";
}  // namespace audit

// How long events are kept unless the server is told otherwise.
inline constexpr int kDefaultAuditDays = 365;

// A time as the audit trail shows it: ISO 8601 in UTC, "2026-12-13T10:00:00Z".
std::string isoTime(std::int64_t seconds);

// Reads "2026-12-13", "2026-12-13T10:00", "2026-12-13T10:00:00" or the same with "Z" (all UTC)
// into seconds since 1970; false for anything else.
bool parseIsoTime(std::string_view text, std::int64_t& seconds);

}  // namespace tarrowby::devserver
