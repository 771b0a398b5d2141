#pragma once
// The program's protected texts: registry names, the server's status words, some messages and
// the minimum phone-software version. They are plain texts kept in the program; the start-up
// still fetches the server's "getds" body, which is kept as data and never executed.
#include <string>

namespace tarrowby {

enum class Protected {
  SettingsKeyPath,          // per-user key (24 characters); also the application's profile key
  ValueComPort,             // 8 characters
  ValueBaudRate,            // 9
  ValuePhoneType,           // 10
  ValueUseUsb,              // 7
  ValueLoginMode,           // 9
  StatusSuccess,            // 5: login and update accepted
  StatusFailure1,           // 16: wrong password
  StatusFailure2,           // 16: unknown user name
  StatusFailure3,           // 14: account locked
  StatusFailure4,           // 8: account disabled (login refused; update past the phone limit)
  LoginMessageDisabled,     // result -4 (66 characters)
  LoginMessageLocked,       // result -3 (61)
  LoginMessageUnknownUser,  // result -2 (46)
  LoginMessageBadPassword,  // result -1 (42)
  LoginMessageNoAnswer,     // result 0 (38)
  NotLoggedInMessage,       // connect refused before login
  MinimumPhoneSoftware,     // 8 characters, compared with amp_version
  ReportDisabledMessage,    // a download report answered with failure 4
  LastFolderKeyPath,        // the last-used folder shared by the loader views
  LastFolderValue,
  RecentListKeyPath,  // the application loader's recently loaded list
};

std::string RevealText(Protected which);

}  // namespace tarrowby
