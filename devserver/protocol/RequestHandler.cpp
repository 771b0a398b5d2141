/*
 * Answers the loader's requests. handle picks login, history, update or getds by the "operation"
 * field, compared ignoring case. Any exception thrown on the way becomes an HTTP error through
 * storeFaultAnswer, and handle then fills in the operation and user name for the request log when
 * the operation left them empty. Login checks the password hash with nothing held, then asks the
 * store to start the session in one step, and checks again when the stored hash changed meanwhile.
 * The session token goes back only in a cookie; the store only ever sees its SHA-256, and history
 * and update find the session again from that cookie. History streams its packet as the store
 * reads rows, and update is split into updateReport and updateAnswer so that the store step can
 * happen apart from both.
 */
#include "devserver/protocol/RequestHandler.h"

#include <chrono>
#include <ctime>

#include "devserver/protocol/LoaderProtocol.h"
#include "devserver/protocol/PasswordHash.h"
#include "devserver/protocol/WddxAnswer.h"
#include "devserver/store/StoreErrors.h"

namespace tarrowby::devserver {

namespace {

// Whole seconds since the Unix epoch from the system clock; the constructor uses it when no Now is
// given.
std::int64_t systemNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A WDDX packet that holds only the status, which is also copied into the log's outcome text.
Answer statusAnswer(std::string_view status) {
  Answer answer;
  answer.contentType = "text/xml";
  answer.body = WddxAnswer().add("status", status).packet();
  answer.outcome = std::string(status);
  return answer;
}

// A file size as the loader renders it ("%d"): digits only, within a signed 32-bit number.
bool parseFileSize(const std::string& text, std::int64_t& value) {
  // Ten digits at most keep the total under 10^10, so the int64 sum below cannot overflow before
  // the INT32_MAX check. For example, "2147483648" has ten digits and passes here, then fails that
  // check; "-1", "+5" and " 7" fail on their first non-digit.
  if (text.empty() || text.size() > 10) return false;
  std::int64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number > INT32_MAX) return false;
  value = number;
  return true;
}

// A session token is exactly 32 lower-case hex digits, the length randomHex(16) produces;
// upper-case digits are refused.
bool isHexToken(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The names of the required fields that are absent, joined for the error text.
std::string missingFields(const RequestFields& fields,
                          std::initializer_list<std::string_view> names) {
  // For example, with only "username" present and names {"username", "password"} this returns
  // "password"; with neither present it returns "username, password". An empty result means every
  // field is there.
  std::string missing;
  for (std::string_view name : names) {
    if (fields.has(name)) continue;
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  return missing;
}

// Names the operation itself, so handle does not replace it with whatever spelling the request
// used.
Answer missingAnswer(const std::string& operation, const std::string& missing) {
  Answer answer = errorReply(400, "missing fields for " + operation + ": " + missing);
  answer.operation = operation;
  return answer;
}

}  // namespace

// The writer never reports a gone peer, so the stream always runs to its end; the outcome text it
// fills is thrown away.
std::string wholeBody(const Answer& answer) {
  if (!answer.stream) return answer.body;
  std::string body;
  std::string outcome;
  answer.stream(
      [&body](std::string_view piece) {
        body.append(piece);
        return true;
      },
      outcome);
  return body;
}

// Rethrowing lets the catch clauses pick the answer by the fault's type, tried in the order
// written; busy and unavailable faults become 503 so the loader retries, and the rest become 500.
Answer storeFaultAnswer(const std::exception_ptr& error, std::string* fault) {
  try {
    std::rethrow_exception(error);
  } catch (const StoreBusy& problem) {
    if (fault) *fault = std::string("database busy: ") + problem.what();
    return errorReply(503, "the server is busy; try again shortly");
  } catch (const StoreUnavailable& problem) {
    // The loader is told to try again, never that it is done; what the lost connection left
    // uncommitted, the database has dropped.
    if (fault) *fault = std::string("database unavailable: ") + problem.what();
    return errorReply(503, "the database does not answer; try again shortly");
  } catch (const StoreError& problem) {
    if (fault) *fault = std::string("database error: ") + problem.what();
    return errorReply(500, "internal server error");
  } catch (const std::exception& problem) {
    if (fault) *fault = std::string("error: ") + problem.what();
    return errorReply(500, "internal server error");
  }
}

// The first well-formed session cookie in any header wins. A cookie with that name but a value
// that is not a 32-digit lower-case token is skipped, so a later well-formed one can still be
// found. Leading spaces of each pair and trailing spaces of the value are dropped.
std::string sessionToken(const std::vector<std::string>& cookies) {
  for (const std::string& header : cookies) {
    std::size_t start = 0;
    while (start < header.size()) {
      std::size_t end = header.find(';', start);
      if (end == std::string::npos) end = header.size();
      std::string_view pair(header.data() + start, end - start);
      while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
      std::size_t equals = pair.find('=');
      if (equals != std::string_view::npos && pair.substr(0, equals) == kSessionCookie) {
        std::string_view value = pair.substr(equals + 1);
        while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
        if (isHexToken(value)) return std::string(value);
      }
      // Steps past the ';'. After the header's last pair, start goes past the end and the loop
      // stops.
      start = end + 1;
    }
  }
  return {};
}

// Uses the server's local time zone. "MM/DD/YYYY HH:MM" is 16 characters, so the 32-byte buffer
// always has room for them and the terminator.
std::string downloadDate(std::int64_t seconds) {
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%Y %H:%M", &local);
  return text;
}

// An empty Now falls back to the system clock, so a test can pass a fixed clock instead.
RequestHandler::RequestHandler(AccountStore& store, HandlerSettings settings, Now now)
    : store_(store), settings_(std::move(settings)), now_(now ? std::move(now) : systemNow) {}

Answer RequestHandler::handle(const RequestFields& fields, const std::vector<std::string>& cookies,
                              const std::string& peer, std::string* fault) {
  Answer answer;
  try {
    // Any std::exception thrown by an operation, including a store fault, ends here as an answer,
    // so handle itself never throws one.
    answer = operation(fields, cookies, peer);
  } catch (const std::exception&) {
    answer = storeFaultAnswer(std::current_exception(), fault);
  }
  // get gives an empty string when the field is absent, so the log entry then stays empty.
  if (answer.operation.empty()) answer.operation = fields.get("operation");
  if (answer.user.empty()) answer.user = fields.get("username");
  return answer;
}

Answer RequestHandler::operation(const RequestFields& fields,
                                 const std::vector<std::string>& cookies, const std::string& peer) {
  // With no operation field at all the answer is 400; an unknown name also gets 400, below.
  const std::string* operation = fields.find("operation");
  if (!operation) return errorReply(400, "the packet has no operation field");

  Answer answer;
  if (equalsIgnoringCase(*operation, "login")) {
    answer = login(fields, peer);
  } else if (equalsIgnoringCase(*operation, "history")) {
    answer = history(fields, cookies);
  } else if (equalsIgnoringCase(*operation, "update")) {
    answer = update(fields, cookies, peer);
  } else if (equalsIgnoringCase(*operation, "getds")) {
    answer = getds();
  } else {
    answer = errorReply(400, "unknown operation");
  }
  return answer;
}

// A login whose account's hash keeps changing under it gives up after this many checks.
constexpr int kLoginAttempts = 3;

void RequestHandler::audit(const Account& account, std::int64_t at, std::string_view kind,
                           const std::string& peer, std::string detail) {
  // Each audit event is written to the store at once, on its own.
  store_.recordEvent({account.id, at, std::string(kind), peer, std::move(detail)});
}

namespace {

// The standing of one client address with the account, as the store keeps it (empty when it
// has none).
AddressLock addressStanding(AccountStore& store, std::int64_t accountId, const std::string& peer) {
  // Scans every address lock of the account for an exact match on the address text.
  for (AddressLock& lock : store.addressLocks(accountId)) {
    if (lock.address == peer) return lock;
  }
  // No lock on record: a default AddressLock that carries only the address.
  AddressLock none;
  none.address = peer;
  return none;
}

}  // namespace

// The checks follow login's order: disabled, account lock, the daily limit, and otherwise the
// address's own lock-out time.
std::string RequestHandler::refusal(const Account& account, const std::string& peer, LoginGate gate,
                                    std::int64_t now) {
  if (account.disabled) return "the account is disabled";
  if (account.lockedAt(now)) return "locked out until " + isoTime(account.lockedUntil);
  if (gate == LoginGate::DailyLimitReached) {
    return "the day's wrong passwords are used up and this address has no recent good login";
  }
  AddressLock standing = addressStanding(store_, account.id, peer);
  return "this address is locked out until " + isoTime(standing.lockedUntil);
}

Answer RequestHandler::login(const RequestFields& fields, const std::string& peer) {
  std::string missing = missingFields(fields, {"username", "password"});
  if (!missing.empty()) return missingAnswer("login", missing);

  // An unknown user still costs about one password check, so its answer takes as long as a wrong
  // password would.
  const std::string password = fields.get("password");
  const std::int64_t now = now_();
  std::optional<Account> account = store_.findAccount(fields.get("username"));
  if (!account) {
    spendPasswordCheckTime(password);
    return statusAnswer(kStatusUnknownUser);
  }
  // A disabled or locked account is refused before its password is checked, and the refusal is
  // audited.
  if (account->disabled || account->lockedAt(now)) {
    audit(*account, now, audit::kLoginRefused, peer, refusal(*account, peer, LoginGate::Open, now));
    return statusAnswer(account->disabled ? kStatusDisabled : kStatusLocked);
  }
  // A locked address, or one without a recent good login once the day's wrong passwords are
  // used up, is not let try: its password is not even checked.
  if (LoginGate gate = store_.loginGate(account->id, peer, now, settings_.lockout);
      gate != LoginGate::Open) {
    audit(*account, now, audit::kLoginRefused, peer, refusal(*account, peer, gate, now));
    return statusAnswer(kStatusLocked);
  }
  // The address's lock-outs before this login, which a good one forgets.
  const AddressLock before = addressStanding(store_, account->id, peer);
  // The slow hash runs with nothing held; the store then takes the outcome in one step. When
  // the stored hash changed meanwhile (a new password, or another login's upgrade of it),
  // the password is checked again against the new one.
  std::string token = randomHex(16);
  bool begun = false;
  // Each pass checks the password against the hash last read. When beginSession does not begin
  // (begun false), the account it returned, with its current hash, is used for the next pass.
  // After three such passes the answer is an invalid password.
  for (int attempt = 0; attempt < kLoginAttempts && !begun; ++attempt) {
    if (!verifyPassword(password, account->passwordHash)) {
      // recordFailedLogin counts the failure and returns the gate that now applies. Only a failure
      // that locks the address changes the answer to "locked".
      LoginGate after = store_.recordFailedLogin(account->id, peer, now, settings_.lockout);
      audit(*account, now, audit::kLoginFailed, peer, "wrong password");
      if (after != LoginGate::AddressLocked) return statusAnswer(kStatusInvalidPassword);
      // The wrong password that locks the address says so at once.
      AddressLock locked = addressStanding(store_, account->id, peer);
      audit(*account, now, audit::kLocked, peer,
            "this address, after " + std::to_string(settings_.lockout.maxFailures) +
                " wrong passwords, until " + isoTime(locked.lockedUntil));
      audit(*account, now, audit::kSessionsEnded, peer, "lock-out of this address");
      return statusAnswer(kStatusLocked);
    }
    SessionStart start;
    start.accountId = account->id;
    // The store keeps only the hash of the token; the token itself goes out only in the cookie.
    start.tokenHash = sha256Hex(token);
    start.now = now;
    start.expires = now + settings_.sessionSeconds;
    // The hash the password was checked against, so the store can tell whether it changed
    // meanwhile.
    start.verifiedHash = account->passwordHash;
    // The new Argon2id hash is computed here, outside the store's step, and is only offered when
    // the stored form is outdated.
    if (hashNeedsUpgrade(account->passwordHash)) start.upgradedHash = hashPassword(password);
    start.address = peer;
    start.policy = settings_.lockout;
    SessionOutcome outcome = store_.beginSession(start);
    // Disabled, locked or removed while the password was being checked.
    if (!outcome.account) return statusAnswer(kStatusUnknownUser);
    // The account may have been disabled or locked, or the address may have been locked, between
    // the check and beginSession.
    if (outcome.account->disabled || outcome.account->lockedAt(now) ||
        outcome.gate != LoginGate::Open) {
      audit(*outcome.account, now, audit::kLoginRefused, peer,
            refusal(*outcome.account, peer, outcome.gate, now));
      return statusAnswer(outcome.account->disabled ? kStatusDisabled : kStatusLocked);
    }
    begun = outcome.begun;
    // Keeps the fresher account, so a retry verifies against its current hash and the answer below
    // uses its current settings.
    account = outcome.account;
  }
  if (!begun) return statusAnswer(kStatusInvalidPassword);

  // A lock-out of this address that ran out by itself ended when its time was up; the next
  // good login from it is the first to know.
  if (before.lockouts > 0 && before.lockedUntil > 0 && before.lockedUntil <= now) {
    audit(*account, before.lockedUntil, audit::kUnlocked, peer,
          "the lock-out of this address ran out");
  }
  audit(*account, now, audit::kLogin, peer, "session began");

  Answer answer;
  answer.contentType = "text/xml";
  answer.body = WddxAnswer()
                    .add("status", kStatusValid)
                    .add("WP", account->wallpaper ? 1 : 0)
                    .add("RT", account->ringTones ? 1 : 0)
                    .packet();
  // Secure and HttpOnly keep the token to HTTPS and out of page scripts; Path=/ sends it with
  // every request.
  answer.headers.emplace_back(
      "Set-Cookie", std::string(kSessionCookie) + "=" + token + "; Secure; HttpOnly; Path=/");
  answer.outcome = std::string(kStatusValid);
  return answer;
}

std::optional<Account> RequestHandler::sessionAccount(const std::vector<std::string>& cookies,
                                                      const std::string& userName,
                                                      std::int64_t now) {
  // No well-formed cookie means no session, without asking the store.
  std::string token = sessionToken(cookies);
  if (token.empty()) return std::nullopt;
  std::optional<Account> account = store_.sessionAccount(sha256Hex(token), now);
  // The session must belong to the named user; the names are compared ignoring ASCII case.
  if (!account || !equalsIgnoringCase(account->name, userName)) return std::nullopt;
  return account;
}

// A streamed history goes out this much at a time: about four TLS records, few writes, little
// held.
constexpr std::size_t kHistoryPiece = 64 * 1024;

Answer RequestHandler::history(const RequestFields& fields,
                               const std::vector<std::string>& cookies) {
  std::string missing = missingFields(fields, {"username"});
  if (!missing.empty()) return missingAnswer("history", missing);
  std::optional<Account> account = sessionAccount(cookies, fields.get("username"), now_());
  if (!account) return statusAnswer(kStatusNotLoggedIn);

  // The packet is written as the store reads the rows, and goes out a piece at a time: the
  // server's memory does not grow with the account.
  class Writer : public HistorySink {
   public:
    // Holds a reference to the endpoint's writer, which must outlive the Writer; the stream below
    // keeps both within one call.
    Writer(const Answer::BodyWriter& write, int phoneLimit)
        : write_(write), phoneLimit_(phoneLimit) {}
    void begin(std::int64_t downloads) override {
      count_ = downloads;
      packet_.add("status", kStatusValid)
          .add("phone_limit", phoneLimit_)
          .add("num_entries", static_cast<long long>(downloads))
          .beginArray("ENTRIES", static_cast<long long>(downloads));
    }
    void row(const DownloadView& download) override {
      // sent_ turns false after the first failed write; the remaining rows are still read but not
      // formatted.
      if (!sent_) return;  // the peer has gone: the rest is read and dropped
      packet_.historyRow(download.imei, download.filename, download.filesize, download.date);
      // Sends once 64 KiB or more is buffered, so memory stays bounded however many rows there
      // are.
      if (packet_.written().size() >= kHistoryPiece) send();
    }
    bool finish() {
      packet_.endArray();
      packet_.closePacket();
      send();
      return sent_;
    }
    std::int64_t count() const { return count_; }

   private:
    void send() {
      // Every send after a failed one skips the write, but the buffer is still emptied.
      if (sent_) sent_ = write_(packet_.written());
      packet_.forgetWritten();
    }
    const Answer::BodyWriter& write_;
    int phoneLimit_;
    bool sent_ = true;
    std::int64_t count_ = 0;
    WddxAnswer packet_;
  };

  Answer answer;
  answer.contentType = "text/xml";
  // The stream runs after history returns, so it takes copies of the id and limit and only a
  // reference to the store, which must outlive the answer.
  AccountStore& store = store_;
  const std::int64_t accountId = account->id;
  const int phoneLimit = account->phoneLimit;
  answer.stream = [&store, accountId, phoneLimit](const Answer::BodyWriter& write,
                                                  std::string& outcome) {
    Writer writer(write, phoneLimit);
    store.history(accountId, writer, HistoryScope::PhonesInUse);
    // False when any piece failed to go out; the endpoint then ends the answer unfinished.
    const bool whole = writer.finish();
    // The count is the one the store announced in begin, not the number of rows that reached the
    // peer.
    outcome = std::string(kStatusValid) + " " + std::to_string(writer.count()) + " entries";
    return whole;
  };
  answer.outcome = std::string(kStatusValid);
  return answer;
}

std::variant<Answer, SessionDownload> RequestHandler::updateReport(
    const RequestFields& fields, const std::vector<std::string>& cookies, const std::string& peer) {
  // Every field named in kIdentityFields is required too, so the error names all absent fields at
  // once, in that order.
  std::string missing = missingFields(fields, {"username", "filename", "filesize"});
  DownloadReport report;
  report.identity.reserve(kIdentityFields.size());
  for (std::string_view name : kIdentityFields) {
    if (const std::string* value = fields.find(name)) {
      report.identity.push_back({std::string(name), *value});
      continue;
    }
    if (!missing.empty()) missing += ", ";
    missing += name;
  }
  if (!missing.empty()) return missingAnswer("update", missing);

  report.imei = fields.get("imei");
  report.filename = fields.get("filename");
  // Present but empty is a separate 400 from absent.
  if (report.imei.empty()) return errorReply(400, "update: the imei field is empty");
  if (report.filename.empty()) return errorReply(400, "update: the filename field is empty");
  if (!parseFileSize(fields.get("filesize"), report.filesize)) {
    return errorReply(400, "update: filesize is not a decimal number from 0 to 2147483647");
  }

  const std::string token = sessionToken(cookies);
  // Without a well-formed session cookie the loader is told it is not logged in, before any store
  // work.
  if (token.empty()) return statusAnswer(kStatusNotLoggedIn);
  report.sessionHash = sha256Hex(token);
  report.recordedAt = now_();
  // The stored date comes from the same clock reading as recordedAt, so the two always agree.
  report.date = downloadDate(report.recordedAt);
  report.address = peer;
  // The session is the user's when its account has the name the loader sent.
  auto named = [userName = fields.get("username")](const Account& account) {
    return equalsIgnoringCase(account.name, userName);
  };
  return SessionDownload{std::move(report), std::move(named)};
}

Answer RequestHandler::updateAnswer(DownloadOutcome outcome) {
  switch (outcome) {
    case DownloadOutcome::Recorded:
      return statusAnswer(kStatusValid);
    case DownloadOutcome::Disabled: {
      Answer answer = statusAnswer(kStatusDisabled);
      answer.outcome += " (new phone past the limit)";
      return answer;
    }
    case DownloadOutcome::SessionEnded:
      return statusAnswer(kStatusNotLoggedIn);
    case DownloadOutcome::Refused:
      break;
  }
  // Refused, and any value the switch does not list, is answered as disabled with nothing
  // recorded.
  Answer answer = statusAnswer(kStatusDisabled);
  answer.outcome += " (nothing recorded)";
  return answer;
}

Answer RequestHandler::update(const RequestFields& fields, const std::vector<std::string>& cookies,
                              const std::string& peer) {
  std::variant<Answer, SessionDownload> report = updateReport(fields, cookies, peer);
  if (Answer* answer = std::get_if<Answer>(&report)) return std::move(*answer);
  SessionDownload& download = std::get<SessionDownload>(report);
  // Records this one report on its own, then builds the same answer the two-step path gives.
  return updateAnswer(store_.recordSessionDownload(std::move(download.report), download.belongs));
}

Answer RequestHandler::getds() const {
  Answer answer;
  answer.contentType = "BinFile";
  // The answer shares the one block held by the settings rather than copying it.
  answer.sharedBody = settings_.getdsBlock;
  answer.cutShort = settings_.shortGetds;
  // The size in the log comes from bodySize, read from the shared block.
  answer.outcome =
      std::to_string(answer.bodySize()) + " bytes" + (answer.cutShort ? " (cut short)" : "");
  return answer;
}

}  // namespace tarrowby::devserver
