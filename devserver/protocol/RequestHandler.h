#pragma once
// The four operations of the developer server, over the parsed fields of one request:
// "getds" (the start-up block), "login", "history" and "update". Independent of HTTP, so the
// transport stays a thin layer. Requests run in parallel: the store keeps them consistent.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devserver/protocol/RequestParser.h"
#include "devserver/store/AccountStore.h"

namespace tarrowby::devserver {

struct HandlerSettings {
  std::string getdsBody;    // the bytes "getds" answers with
  bool shortGetds = false;  // test aid: announce more bytes than are sent
  LockoutPolicy lockout;    // how wrong passwords lock an account
  std::int64_t sessionSeconds = 12 * 3600;
};

struct Answer {
  int httpStatus = 200;
  std::string contentType = "text/xml";
  std::string body;
  std::string setCookie;   // a whole Set-Cookie value, or empty
  bool shortBody = false;  // send only part of the body after announcing all of it
  // Set instead of body for an answer written as it is made (a history): the transport calls
  // it once with a writer that sends each piece on (false once the peer has gone), and a text
  // that it fills with the outcome for the request log. False when the body could not be made
  // whole; the transport then ends the answer unfinished.
  using BodyWriter = std::function<bool(std::string_view)>;
  std::function<bool(const BodyWriter&, std::string& outcome)> stream;
  // For the request log: never a password or a cookie.
  std::string operation;
  std::string user;
  std::string outcome;
};

// The whole body of an answer, streamed or not (for tests and tools that want it at once).
std::string wholeBody(const Answer& answer);

// An HTTP error with a short plain text.
Answer errorAnswer(int httpStatus, std::string text);

class RequestHandler {
 public:
  using Now = std::function<std::int64_t()>;  // seconds since 1970

  RequestHandler(AccountStore& store, HandlerSettings settings, Now now = {});

  // cookies: the request's Cookie header values (all of them).
  Answer handle(const RequestFields& fields, const std::vector<std::string>& cookies);

 private:
  Answer login(const RequestFields& fields);
  Answer history(const RequestFields& fields, const std::vector<std::string>& cookies);
  Answer update(const RequestFields& fields, const std::vector<std::string>& cookies);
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
