#pragma once
// One line per request: time, peer, operation, user name, outcome; as text or as a JSON
// object per line for log collectors. Outside texts are quoted with control and non-ASCII
// bytes escaped, so a user name cannot forge log lines. Passwords and cookie values never
// reach it.
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace tarrowby::devserver {

// The text in double quotes, with '"', '\\', control and non-ASCII bytes as \xHH.
std::string quoteForLog(std::string_view text);

// The text as a JSON string: the escapes of quoteForLog, with the backslash escaped for JSON.
std::string jsonStringForLog(std::string_view text);

enum class LogFormat { Text, Json };

class RequestLog {
 public:
  explicit RequestLog(std::ostream& out, LogFormat format = LogFormat::Text)
      : out_(out), format_(format) {}
  void request(std::string_view peer, std::string_view operation, std::string_view user,
               std::string_view outcome);
  // Connections from one address the server refused or cut, `times` of them since the last
  // such line: "what ADDRESS: why", with the address as a field of its own in JSON.
  void connections(std::string_view peer, std::string_view what, std::string_view why,
                   std::size_t times);
  // A line of its own (start, stop, errors), with the time in front.
  void note(std::string_view text);

 private:
  std::string timestamp() const;
  void write(const std::string& line);
  std::ostream& out_;
  LogFormat format_;
  std::mutex mutex_;
};

}  // namespace tarrowby::devserver
