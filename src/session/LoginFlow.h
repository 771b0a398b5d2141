#pragma once
// What the login dialog does on OK: one "login" over a new server connection, and the message
// for each refusal.
#include <string>

#include "common/Prompter.h"
#include "siteclient/ServerConnection.h"

namespace tarrowby {

// Returns the dialog's failed flag: 0 only after a successful login (rights then hold the
// account's rights). A server that cannot be opened gives 1 without a message; results -4..0
// show their message (caption "Tarrowby", OK) through prompter and give 1.
int RunLogin(ServerContext& context, const std::string& user, const std::string& password,
             AccountRights& rights, Prompter& prompter);

// The same login, giving its result: 1, the refusals -1..-4 and 0 as Login gives them (their
// message shown as above), or kLoginNotOpened without a message when the site URL names no
// usable server.
inline constexpr int kLoginNotOpened = -5;
int LoginAndTell(ServerContext& context, const std::string& user, const std::string& password,
                 AccountRights& rights, Prompter& prompter);

// The message for a login result from -4 to 0; empty for any other result.
std::string LoginFailureMessage(int result);

}  // namespace tarrowby
