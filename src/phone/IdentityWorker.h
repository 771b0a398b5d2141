#pragma once
// The identity stage of a connect, run on a worker thread: a short identity connection to the
// phone, the reads of the SIM identifier, own number, information block and tiering flags into
// the identity record, and the questions that let the user retry.
#include <array>
#include <cstdint>

#include "common/Clock.h"
#include "common/Prompter.h"
#include "common/WaitHost.h"
#include "phone/LinkSettings.h"
#include "phone/PhoneIdentity.h"
#include "vesk/vesk_table.h"

namespace tarrowby {

struct IdentityWorkerParts {
  const VeskLibraryTable& libs;
  Prompter& prompter;
  WaitHost& wait;
  Clock& clock;
  LinkSettings settings;
};

// Result: 1 the record holds the phone's identity; 0 a read was cancelled or the phone
// refused; -1 the identity connection did not open.
int RunIdentityWorker(const IdentityWorkerParts& parts, PhoneIdentity& identity);

// Ends the wait and shows the message for a failure code. True when the user chose Retry (the
// wait is then shown again).
bool ShowIdentityError(Prompter& prompter, WaitHost& wait, int code);

// The connection parameters for VFLConnect / VFLUSBConnect.
std::array<std::uint8_t, VFL_CONNECT_PARAMS_SIZE> BuildConnectParams(const LinkSettings& s);

// 0 when the information block may be used; VFL_ERR_NOT_ALLOWED when its model text is longer
// than 16 characters, its serial text shorter than 10, or its IMEI bytes all zero.
int ValidatePhoneInfo(const PhoneIdentity& identity);

}  // namespace tarrowby
