#pragma once
// The command line's exit codes, one for each way a run can end, and the stable reason words
// its JSON carries beside every failure's message. When several phones end differently, the
// highest code among them is the run's; an interrupted run ends with 128 + the signal.
namespace tarrowby {

enum ExitCode : int {
  kExitOk = 0,                 // everything asked was done
  kExitSettings = 1,           // no server address, or settings that cannot be used
  kExitUsage = 2,              // bad options or arguments, a file that cannot be loaded or
                               // whose name the phone or the server would refuse, an unsafe
                               // password file
  kExitLoginRefused = 3,       // wrong password, unknown user, account disabled
  kExitServerUnreachable = 4,  // the server cannot be reached or does not answer
  kExitPhoneFailed = 5,        // no phone found, phone refused, or a new phone past the limit
                               // without --accept-new-phone
  kExitInstallRefused = 6,     // the phone refused an install (its code is reported)
  kExitReportRefused = 7,      // the server refused or did not answer a download report
  kExitNotAllowed = 8,         // the account may not load that kind of file
  kExitCertificate = 9,        // the server's certificate is not trusted or not valid
  kExitAccountLocked = 10,     // the account is locked (too many wrong passwords)
  kExitPortBusy = 11,          // a port named is held by another program
};

// The worse of two codes: the higher one.
inline int WorseExit(int a, int b) { return a > b ? a : b; }

// The reason words of failures in the JSON; scripts branch on them, so they never change.
namespace reason {
inline constexpr const char* kUsage = "usage";
inline constexpr const char* kBadName = "bad-name";
inline constexpr const char* kSettings = "settings";
inline constexpr const char* kCertificate = "certificate";
inline constexpr const char* kUnreachable = "unreachable";
inline constexpr const char* kLoginRefused = "login-refused";
inline constexpr const char* kAccountLocked = "account-locked";
inline constexpr const char* kNotAllowed = "not-allowed";
inline constexpr const char* kNoPort = "no-port";
inline constexpr const char* kNoPhone = "no-phone";
inline constexpr const char* kPhoneAbsent = "phone-absent";
inline constexpr const char* kPhoneRefused = "phone-refused";
inline constexpr const char* kPortBusy = "port-busy";
inline constexpr const char* kOverLimit = "over-limit";
inline constexpr const char* kInstallRefused = "install-refused";
inline constexpr const char* kReportRefused = "report-refused";
inline constexpr const char* kNotInstalled = "not-installed";
inline constexpr const char* kInterrupted = "interrupted";
}  // namespace reason

// The reason word of a run that ended before any phone with this code.
inline const char* ReasonOfExit(int code) {
  switch (code) {
    case kExitSettings:
      return reason::kSettings;
    case kExitUsage:
      return reason::kUsage;
    case kExitLoginRefused:
      return reason::kLoginRefused;
    case kExitServerUnreachable:
      return reason::kUnreachable;
    case kExitPhoneFailed:
      return reason::kNoPort;
    case kExitNotAllowed:
      return reason::kNotAllowed;
    case kExitCertificate:
      return reason::kCertificate;
    case kExitAccountLocked:
      return reason::kAccountLocked;
    default:
      return reason::kUsage;
  }
}

}  // namespace tarrowby
