/*
 * Formats log lines as plain text or as one JSON object per line, and hands each whole line to
 * write(), which serializes writers so lines never interleave. Each line starts with timestamp();
 * outside text is escaped by quoteForLog, or by jsonStringForLog for JSON.
 */
#include "devserver/http/RequestLog.h"

#include <ctime>

namespace tarrowby::devserver {

std::string quoteForLog(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    // Quote and backslash are escaped as well, so a backslash in the output only ever starts an
    // \xHH escape, and a newline byte 0x0a becomes \x0a rather than a new line.
    if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
      out += "\\x";
      // High nibble, then low: byte 0x1b gives digits[1] and digits[11], so "1b".
      out += digits[byte >> 4];
      out += digits[byte & 0x0f];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string jsonStringForLog(std::string_view text) {
  std::string quoted = quoteForLog(text);
  std::string out;
  for (char c : quoted) {
    // Doubling each backslash turns \x0a into \\x0a, which a JSON reader decodes back to the four
    // characters \x0a; the quotes added by quoteForLog serve as the JSON string's quotes.
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Local time for people reading the text; UTC in ISO 8601 for JSON.
std::string RequestLog::timestamp() const {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  // 32 bytes hold the longer, 20-character JSON form and its terminator.
  char text[32];
  if (format_ == LogFormat::Json) {
    gmtime_r(&now, &parts);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  } else {
    localtime_r(&now, &parts);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  }
  return text;
}

void RequestLog::request(std::string_view peer, std::string_view operation, std::string_view user,
                         std::string_view outcome) {
  if (format_ == LogFormat::Json) {
    write("{\"time\":\"" + timestamp() + "\",\"peer\":" + jsonStringForLog(peer) +
          ",\"op\":" + jsonStringForLog(operation) + ",\"user\":" + jsonStringForLog(user) +
          ",\"outcome\":" + jsonStringForLog(outcome) + "}\n");
    return;
  }
  write(timestamp() + " " + std::string(peer) + " op=" + quoteForLog(operation) +
        " user=" + quoteForLog(user) + " -> " + quoteForLog(outcome) + "\n");
}

void RequestLog::connections(std::string_view peer, std::string_view what, std::string_view why,
                             std::size_t times) {
  const std::string count = std::to_string(times);
  if (format_ == LogFormat::Json) {
    write("{\"time\":\"" + timestamp() + "\",\"peer\":" + jsonStringForLog(peer) +
          ",\"note\":" + jsonStringForLog(std::string(what) + ": " + std::string(why)) +
          ",\"times\":" + count + "}\n");
    return;
  }
  write(timestamp() + " " + std::string(what) + " " + std::string(peer) + ": " + std::string(why) +
        (times > 1 ? " (" + count + " times)" : "") + "\n");
}

void RequestLog::note(std::string_view text) {
  if (format_ == LogFormat::Json) {
    write("{\"time\":\"" + timestamp() + "\",\"note\":" + jsonStringForLog(text) + "}\n");
    return;
  }
  write(timestamp() + " " + std::string(text) + "\n");
}

void RequestLog::write(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Flushing each line under the lock puts it on the stream before the next writer gets in.
  out_ << line << std::flush;
}

}  // namespace tarrowby::devserver
