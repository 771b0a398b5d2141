#pragma once
// One request as a route sees it, and the reply a route gives: plain values, so the rooms
// above http/ never see the HTTP library.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarrowby::devserver {

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // the path as sent, without the query
  std::string peer;    // the client's address
  std::string contentType;
  std::vector<std::string> cookies;  // every Cookie header value
  std::string body;
};

struct HttpReply {
  int status = 200;
  std::string contentType = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;  // such as Set-Cookie
  std::string body;
  // A large block many requests share (the "getds" answer): sent in place of body without a
  // copy per request.
  std::shared_ptr<const std::string> sharedBody;
  // A test aid: the whole length is announced, half the body sent, the connection closed.
  bool cutShort = false;
  // For the request log and the metrics: never a password or a cookie.
  std::string operation;
  std::string user;
  std::string outcome;
  // Counted but not logged line by line: health checks and metric scrapes, which come every
  // second or so.
  bool quiet = false;

  std::size_t bodySize() const { return sharedBody ? sharedBody->size() : body.size(); }
};

// An HTTP error with a short plain text; the outcome says the status and the text.
HttpReply errorReply(int status, std::string text);

}  // namespace tarrowby::devserver
