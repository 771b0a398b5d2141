#pragma once
// What the operator's listings print: accounts (user list), an account's phones (phone list)
// and its audit trail (audit), as text one item a line with fields between tabs, or as one
// JSON document. Texts a client sent (IMEIs, file names in details) are quoted in the text
// form, so they cannot forge lines.
#include <cstdint>
#include <string>
#include <vector>

#include "devserver/store/AccountStore.h"

namespace tarrowby::devserver {

// "active", "disabled", "locked until 2026-12-13T10:15:00Z" (every address: a lock kept from
// before lock-outs were counted per address), or "locked for 2 addresses until
// 2026-12-13T10:15:00Z" (the end of the last of their locks).
std::string listedState(const AccountSummary& summary, std::int64_t now);

std::string accountLine(const AccountSummary& summary, std::int64_t now);
std::string accountListJson(const std::vector<AccountSummary>& accounts, std::int64_t now);

std::string phoneLine(const PhoneSummary& phone);
std::string phoneListJson(const Account& account, const std::vector<PhoneSummary>& phones);

std::string eventLine(const AuditEvent& event);
std::string eventListJson(const Account& account, const std::vector<AuditEvent>& events);

}  // namespace tarrowby::devserver
