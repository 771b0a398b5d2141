#pragma once
// Standard Base64 (RFC 4648, section 4, "=" padding, no line breaks), used to build the
// proxy's Basic credentials. Its buffers hold secrets, so they are wiped when prepared again
// and when the codec goes away.
#include <cstddef>
#include <string>
#include <vector>

namespace tarrowby {

class Base64Codec {
 public:
  Base64Codec() = default;
  Base64Codec(const Base64Codec&) = delete;
  Base64Codec& operator=(const Base64Codec&) = delete;
  ~Base64Codec();

  // Encodes the text's bytes up to its first zero byte; returns the zero-terminated output,
  // valid until the next call.
  const char* EncodeText(const std::string& text);

 private:
  // Grows a buffer to a whole number of 4096-byte pages when it is smaller than n, and
  // zero-fills it.
  static void prepare(std::vector<char>& buffer, std::size_t n);

  std::vector<char> input_;
  std::vector<char> output_;
};

}  // namespace tarrowby
