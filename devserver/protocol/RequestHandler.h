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
  // For the request log: never a password or a cookie.
  std::string operation;
  std::string user;
  std::string outcome;
};

// An HTTP error with a short plain text.
Answer errorAnswer(int httpStatus, std::string text);

class RequestHandler {
 public:
  using Now = std::function<std::int64_t()>;  // seconds since 1970

  RequestHandler(AccountStore& store, HandlerSettings settings, Now now = {});

  // cookies: the request's Cookie header values (all of them); peer: the client's address,
  // for the audit trail.
  Answer handle(const RequestFields& fields, const std::vector<std::string>& cookies,
                const std::string& peer = {});

 private:
  Answer login(const RequestFields& fields, const std::string& peer);
  // An event of the account's audit trail at `at`, from the client's address.
  void audit(const Account& account, std::int64_t at, std::string_view kind,
             const std::string& peer, std::string detail);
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
