#include "http/RequestLog.h"

#include <ctime>

namespace tarrowby::devserver {

std::string quoteForLog(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0x0f];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string RequestLog::timestamp() const {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

void RequestLog::request(std::string_view peer, std::string_view operation, std::string_view user,
                         std::string_view outcome) {
  std::string line = timestamp() + " " + std::string(peer) + " op=" + quoteForLog(operation) +
                     " user=" + quoteForLog(user) + " -> " + quoteForLog(outcome) + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  out_ << line << std::flush;
}

void RequestLog::note(std::string_view text) {
  std::string line = timestamp() + " " + std::string(text) + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  out_ << line << std::flush;
}

}  // namespace tarrowby::devserver
