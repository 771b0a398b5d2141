/*
 * Runs the login dialog's OK action: one new server connection, one login, and, for a refusal, its
 * message shown through the prompter before the result is passed back.
 */
#include "LoginFlow.h"

#include "common/RevealText.h"

namespace tarrowby {

// Each result from -4 to 0 has its own text; any other value, success 1 included, gives the empty
// string.
std::string LoginFailureMessage(int result) {
  switch (result) {
    case -4:
      return RevealText(Protected::LoginMessageDisabled);
    case -3:
      return RevealText(Protected::LoginMessageLocked);
    case -2:
      return RevealText(Protected::LoginMessageUnknownUser);
    case -1:
      return RevealText(Protected::LoginMessageBadPassword);
    case 0:
      return RevealText(Protected::LoginMessageNoAnswer);
  }
  return {};
}

int LoginAndTell(ServerContext& context, const std::string& user, const std::string& password,
                 AccountRights& rights, Prompter& prompter) {
  ServerConnection connection(context);
  if (connection.Open() != 1) return kLoginNotOpened;
  const int r = connection.Login(user, password, rights);
  // Only the refusals -4..0 get a message, so a successful login (1) returns without a prompt.
  if (r >= -4 && r <= 0) prompter.message(LoginFailureMessage(r), kAppCaption, Buttons::Ok);
  return r;
}

int RunLogin(ServerContext& context, const std::string& user, const std::string& password,
             AccountRights& rights, Prompter& prompter) {
  return LoginAndTell(context, user, password, rights, prompter) == 1 ? 0 : 1;
}

}  // namespace tarrowby
