#pragma once
// One line per request on standard output: time, peer, operation, user name, outcome.
// Outside texts are quoted with control and non-ASCII bytes escaped, so a user name cannot
// forge log lines. Passwords and cookie values never reach it.
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace tarrowby::devserver {

// The text in double quotes, with '"', '\\', control and non-ASCII bytes as \xHH.
std::string quoteForLog(std::string_view text);

class RequestLog {
 public:
  explicit RequestLog(std::ostream& out) : out_(out) {}
  void request(std::string_view peer, std::string_view operation, std::string_view user,
               std::string_view outcome);
  // A line of its own (start, stop, errors), with the time in front.
  void note(std::string_view text);

 private:
  std::string timestamp() const;
  std::ostream& out_;
  std::mutex mutex_;
};

}  // namespace tarrowby::devserver
