#pragma once
// The command line's exit codes, one for each way a run can end. When several phones end
// differently, the highest code among them is the run's.
namespace tarrowby {

enum ExitCode : int {
  kExitOk = 0,                 // everything asked was done
  kExitSettings = 1,           // no server address, or settings that cannot be used
  kExitUsage = 2,              // bad options or arguments, a file that cannot be loaded, an
                               // unsafe password file
  kExitLoginRefused = 3,       // wrong password, unknown user, account locked or disabled
  kExitServerUnreachable = 4,  // the server cannot be reached or does not answer
  kExitPhoneFailed = 5,        // no phone found, phone refused, or a new phone past the limit
                               // without --accept-new-phone
  kExitInstallRefused = 6,     // the phone refused an install (its code is reported)
  kExitReportRefused = 7,      // the server refused or did not answer a download report
  kExitNotAllowed = 8,         // the account may not load that kind of file
};

// The worse of two codes: the higher one.
inline int WorseExit(int a, int b) { return a > b ? a : b; }

}  // namespace tarrowby
