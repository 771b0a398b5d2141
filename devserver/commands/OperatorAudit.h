#pragma once
// The audit events of the operator's commands: each change a command makes to an account is
// recorded, without a client address, with what changed.
#include <cstdint>
#include <vector>

#include "devserver/store/AccountStore.h"

namespace tarrowby::devserver {

void recordAccountAdded(AccountStore& store, const Account& account);

// The events of one "user set": before and after are the account around the change, and
// addressesBefore its client addresses' standing before it.
void recordAccountChange(AccountStore& store, const Account& before,
                         const std::vector<AddressLock>& addressesBefore, const Account& after,
                         const AccountChange& change, std::int64_t now);

}  // namespace tarrowby::devserver
