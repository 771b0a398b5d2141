/*
 * Runs the identity stage on a worker. IdentityReader opens the identity connection, then reads
 * the SIM identifier, own number, information block and tiering flags, in that order, into the
 * record. Every failure ends the wait and goes through ShowIdentityError, whose Retry answer
 * starts the wait again and repeats the step. open() repeats the connect, while RunIdentityWorker
 * repeats all four reads over the one open connection. The caller formats the derived fields
 * afterwards.
 */
#include "IdentityWorker.h"

#include <cstring>

#include "phone/IdentityFormat.h"
#include "phone/PhoneMessages.h"
#include "phone/PortAccess.h"

namespace tarrowby {
namespace {

constexpr int kPauseMs = 500;          // after a connect attempt and after a failed read
constexpr int kSettleMs = 1000;        // after the identity connection is closed
constexpr int kAutomaticAttempts = 5;  // connect attempts before the user is asked
constexpr int kReadAttempts = 3;       // SIM identifier, own number, information block
// The tiering buffer's bytes 12..19 are the eight that are kept in the record's tiering slot.
constexpr std::size_t kTieringFrom = 12;

// Codes after which further automatic connect attempts cannot help.
bool endsAutomaticAttempts(int code) {
  // Any of these sets the attempt count to its limit, so the user is asked after the first such
  // failure instead of after the fifth.
  return code == VFL_ERR_NO_PHONE || code == VFL_ERR_PORT_FAILED || code == VFL_ERR_BAD_PARAMS ||
         code == VESK_ERR_PORT_PERMISSION || code == -4;
}

class IdentityReader {
 public:
  IdentityReader(const IdentityWorkerParts& parts, PhoneIdentity& identity)
      : p_(parts), id_(identity) {}

  // Opens the identity connection: 0 and a valid handle, or the last failure code.
  int open() {
    const auto params = BuildConnectParams(p_.settings);
    int attempts = 0;
    // attempts is never reset, so once the limit is reached, every failure after a Retry asks the
    // user again at once. Example: four plain failures are retried silently and the fifth shows
    // the question.
    for (;;) {
      ++attempts;
      const int code = p_.settings.usb ? p_.libs.VFLUSBConnect(&handle_, params.data())
                                       : p_.libs.VFLConnect(&handle_, params.data());
      if (endsAutomaticAttempts(code)) attempts = kAutomaticAttempts;
      p_.clock.sleepMs(kPauseMs);
      if (code == 0) return 0;
      if (attempts < kAutomaticAttempts) continue;
      // Trying again cannot help until the user has joined the device's group.
      if (code == VESK_ERR_PORT_PERMISSION) {
        p_.wait.endWait();
        p_.prompter.message(PortPermissionMessage(p_.libs, p_.settings.comPort), kAppCaption,
                            Buttons::Ok, Icon::Exclamation);
        return code;
      }
      if (!ShowIdentityError(p_.prompter, p_.wait, code)) return code;
    }
  }

  // The reads in order; the first that fails stops them with its code.
  int readAll() {
    int code = readSimId();
    if (code == 0) code = readOwnNumber();
    if (code == 0) code = readPhoneInfo();
    if (code == 0) code = readTiering();
    return code;
  }

  void close() { p_.libs.VFLDisconnect(handle_); }
  void settle() { p_.clock.sleepMs(kSettleMs); }

 private:
  int readSimId() {
    int code = 0;
    for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
      std::uint8_t sim[VFL_SIM_ID_SIZE] = {};
      code = p_.libs.VFLReadSIMID(handle_, sim);
      if (code == 0) {
        setSlot(id_.sim_id, SimIdText(sim));
        return 0;
      }
      if (code == VFL_ERR_NO_SIM) return code;  // no further attempt can read it
      if (attempt < kReadAttempts) p_.clock.sleepMs(kPauseMs);
    }
    return code;
  }

  int readOwnNumber() {
    int code = 0;
    for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
      char number[VFL_PHONE_NUMBER_SIZE] = {};
      code = p_.libs.VFLGetOwnPhoneNumber(handle_, number);
      if (code == 0) {
        std::size_t n = 0;
        while (n < sizeof number && number[n] != '\0') ++n;
        setSlot(id_.phone_num, std::string(number, n));  // cut to the slot
        return 0;
      }
      p_.clock.sleepMs(kPauseMs);
    }
    return code;
  }

  int readPhoneInfo() {
    static_assert(sizeof id_.info == VFL_PHONE_INFO_SIZE);
    int code = 0;
    for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
      code = p_.libs.VFLGetPhoneInfo(handle_, id_.info);
      // A block read without error can still be refused; the validation code is returned without
      // another attempt.
      if (code == 0) return ValidatePhoneInfo(id_);
      p_.clock.sleepMs(kPauseMs);
    }
    return code;
  }

  int readTiering() {
    std::uint8_t flags[VFL_TIERING_SIZE] = {};
    const int code = p_.libs.VFLGetTieringFlags(handle_, flags);
    if (code == 0) std::memcpy(id_.tiering, flags + kTieringFrom, sizeof id_.tiering);
    return code;
  }

  const IdentityWorkerParts& p_;
  PhoneIdentity& id_;
  std::uint16_t handle_ = 0;
};

// Length of a zero-terminated text in the information block starting at from, stopping at the
// block's end when no zero is found.
std::size_t textLength(const PhoneIdentity& id, std::size_t from) {
  std::size_t n = 0;
  while (from + n < sizeof id.info && id.info[from + n] != 0) ++n;
  return n;
}

}  // namespace

// Fills a zeroed block in host byte order: a 32-bit 2 at offset 0, the port as 16 bits at 4, a
// 32-bit 8 at 8 and the baud code as 32 bits at 20; all other bytes stay zero.
std::array<std::uint8_t, VFL_CONNECT_PARAMS_SIZE> BuildConnectParams(const LinkSettings& s) {
  std::array<std::uint8_t, VFL_CONNECT_PARAMS_SIZE> params{};
  const std::int32_t kind = 2;
  const std::uint16_t port = static_cast<std::uint16_t>(s.comPort);
  const std::int32_t eight = 8;
  const std::int32_t baud = s.baudCode;
  std::memcpy(params.data() + 0, &kind, sizeof kind);
  std::memcpy(params.data() + 4, &port, sizeof port);
  std::memcpy(params.data() + 8, &eight, sizeof eight);
  std::memcpy(params.data() + 20, &baud, sizeof baud);
  return params;
}

int ValidatePhoneInfo(const PhoneIdentity& id) {
  const bool modelTooLong = textLength(id, PhoneIdentity::kModel) > 16;
  const bool serialTooShort = textLength(id, PhoneIdentity::kSerial) < 10;
  bool imeiZero = true;
  for (std::size_t i = 0; i < 7; ++i) imeiZero = imeiZero && id.info[PhoneIdentity::kImei + i] == 0;
  return modelTooLong || serialTooShort || imeiZero ? VFL_ERR_NOT_ALLOWED : 0;
}

bool ShowIdentityError(Prompter& prompter, WaitHost& wait, int code) {
  wait.endWait();
  // A refusal offers no retry, so the caller stops.
  if (code == VFL_ERR_NOT_ALLOWED) {
    prompter.message(kIdentityRefusedMessage, kAppCaption, Buttons::Ok);
    return false;
  }
  const char* text = code == VFL_ERR_NO_PHONE ? kNoPhoneMessage : kIdentityReadMessage;
  if (prompter.message(text, kAppCaption, Buttons::RetryCancel) != Answer::Retry) return false;
  wait.beginWait();
  return true;
}

int RunIdentityWorker(const IdentityWorkerParts& parts, PhoneIdentity& identity) {
  // The information block, own number, SIM identifier and tiering flags.
  std::memset(&identity, 0, offsetof(PhoneIdentity, sw_type));
  IdentityReader reader(parts, identity);
  // A connection that never opened maps to -1, whatever the last code was.
  if (reader.open() != 0) return -1;
  for (;;) {
    const int code = reader.readAll();
    if (code == 0) break;
    // A retry reads again over the same connection.
    if (!ShowIdentityError(parts.prompter, parts.wait, code)) {
      reader.close();
      // Cancelling or a refusal returns 0 without the settling pause.
      return 0;
    }
  }
  reader.close();
  reader.settle();
  return 1;
}

}  // namespace tarrowby
