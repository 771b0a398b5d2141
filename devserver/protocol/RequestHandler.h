#pragma once
// The four operations of the developer server, over the parsed fields of one request:
// "getds" (the start-up block), "login", "history" and "update". Requests run in parallel:
// the store keeps them consistent. A store fault becomes an answer here (503 while the
// database is unavailable or busy, 500 otherwise), so the HTTP front never sees one.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "devserver/http/HttpMessage.h"
#include "devserver/protocol/RequestParser.h"
#include "devserver/store/AccountStore.h"

namespace tarrowby::devserver {

struct HandlerSettings {
  // The bytes "getds" answers with: one block every answer shares.
  std::shared_ptr<const std::string> getdsBlock = std::make_shared<const std::string>();
  bool shortGetds = false;  // test aid: announce more bytes than are sent
  LockoutPolicy lockout;    // how wrong passwords lock an account
  std::int64_t sessionSeconds = 12 * 3600;
};

// An answer to the loader: an XML packet (or the "getds" block, or an HTTP error) with what
// the request log shows of it.
struct Answer : HttpReply {
  Answer() = default;
  Answer(HttpReply reply) : HttpReply(std::move(reply)) {}  // NOLINT: any reply is an answer

  // Set instead of body for an answer written as it is made (a history): the endpoint calls
  // it once, off the I/O threads, with a writer that sends each piece on (false once the
  // peer has gone), and a text that it fills with the outcome for the request log. False
  // when the body could not be made whole; the answer then ends unfinished. It may throw a
  // store's fault, as the operations do (storeFaultAnswer).
  using BodyWriter = std::function<bool(std::string_view)>;
  std::function<bool(const BodyWriter&, std::string& outcome)> stream;
};

// The whole body of an answer, streamed or not (for tests and tools that want it at once).
std::string wholeBody(const Answer& answer);

// The answer to a fault thrown while answering (503 while the database is unavailable or
// busy, 500 otherwise); `fault` (when given) receives its text for the server's log.
Answer storeFaultAnswer(const std::exception_ptr& error, std::string* fault);

class RequestHandler {
 public:
  using Now = std::function<std::int64_t()>;  // seconds since 1970

  RequestHandler(AccountStore& store, HandlerSettings settings, Now now = {});

  // cookies: the request's Cookie header values (all of them); peer: the client's address.
  // Store faults are answered, never thrown; `fault` (when given) receives their text for
  // the server's log.
  Answer handle(const RequestFields& fields, const std::vector<std::string>& cookies,
                const std::string& peer, std::string* fault = nullptr);

  // An "update" in two steps, so that reports arriving together can be recorded together:
  // the report its fields and cookie make (without the store), or the answer when they make
  // none; then the answer to what the store did with the report.
  std::variant<Answer, SessionDownload> updateReport(const RequestFields& fields,
                                                     const std::vector<std::string>& cookies,
                                                     const std::string& peer);
  static Answer updateAnswer(DownloadOutcome outcome);

 private:
  Answer operation(const RequestFields& fields, const std::vector<std::string>& cookies,
                   const std::string& peer);
  Answer login(const RequestFields& fields, const std::string& peer);
  // An event of the account's audit trail at `at`, from the client's address.
  void audit(const Account& account, std::int64_t at, std::string_view kind,
             const std::string& peer, std::string detail);
  // Why a login from `peer` is not let try, for the audit trail.
  std::string refusal(const Account& account, const std::string& peer, LoginGate gate,
                      std::int64_t now);
  Answer history(const RequestFields& fields, const std::vector<std::string>& cookies);
  Answer update(const RequestFields& fields, const std::vector<std::string>& cookies,
                const std::string& peer);
  Answer getds() const;
  // The account whose session the cookie names, when its name matches the request's user
  // name and it is not disabled.
  std::optional<Account> sessionAccount(const std::vector<std::string>& cookies,
                                        const std::string& userName, std::int64_t now);

  AccountStore& store_;
  HandlerSettings settings_;
  Now now_;
};

// The session token in a Cookie header, or empty.
std::string sessionToken(const std::vector<std::string>& cookies);

// The server's local time as "MM/DD/YYYY HH:MM".
std::string downloadDate(std::int64_t seconds);

}  // namespace tarrowby::devserver
