/*
 * Maps each Protected value to a fixed text with one switch. The texts are registry key paths and
 * value names, the server's status words, login and report messages, and a minimum phone-software
 * version. The key paths are written with doubled backslashes, so each separator is a single
 * backslash at run time. All callers get these texts through this one function.
 */
#include "RevealText.h"

namespace tarrowby {

std::string RevealText(Protected which) {
  switch (which) {
    case Protected::SettingsKeyPath:
      return "Software\\Norvane\\Quillon";
    case Protected::ValueComPort:
      return "COM Port";
    case Protected::ValueBaudRate:
      return "Baud Rate";
    case Protected::ValuePhoneType:
      return "Phone Type";
    case Protected::ValueUseUsb:
      return "Use USB";
    case Protected::ValueLoginMode:
      return "LoginMode";
    case Protected::StatusSuccess:
      return "VALID";
    case Protected::StatusFailure1:
      return "INVALID PASSWORD";
    case Protected::StatusFailure2:
      return "UNKNOWN USERNAME";
    case Protected::StatusFailure3:
      return "ACCOUNT LOCKED";
    case Protected::StatusFailure4:
      return "DISABLED";
    case Protected::LoginMessageDisabled:
      return "Your developer login is disabled.  Please contact Norvane support.";
    case Protected::LoginMessageLocked:
      return "Your account is locked after several wrong password attempts.";
    case Protected::LoginMessageUnknownUser:
      return "That user name does not belong to any account.";
    case Protected::LoginMessageBadPassword:
      return "That password is not correct for the user.";
    case Protected::LoginMessageNoAnswer:
      return "The server did not answer the request.";
    case Protected::NotLoggedInMessage:
      return "Please log in to the developer site before connecting to a phone.";
    case Protected::MinimumPhoneSoftware:
      return "02.00.00";
    case Protected::ReportDisabledMessage:
      return "The server refused this download: your account is over its phone limit and has "
             "been disabled.  You will now be logged out.";
    case Protected::LastFolderKeyPath:
      return "Software\\Norvane\\Quillon\\Folders";
    case Protected::LastFolderValue:
      return "Last Folder";
    case Protected::RecentListKeyPath:
      return "Software\\Norvane\\Quillon\\Recent Applications";
  }
  // Reached only for a value outside the enumeration, since every listed value returns inside the
  // switch. Callers then get an empty text.
  return {};
}

}  // namespace tarrowby
