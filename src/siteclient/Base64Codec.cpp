#include "Base64Codec.h"

#include <algorithm>
#include <cstring>

namespace tarrowby {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void wipe(std::vector<char>& buffer) {
  // volatile so the compiler keeps the stores for memory that is about to be freed.
  volatile char* p = buffer.data();
  for (std::size_t i = 0; i < buffer.size(); ++i) p[i] = 0;
}

void encodeGroup(const unsigned char* in, char* out) {
  unsigned bits = (in[0] << 16) | (in[1] << 8) | in[2];
  out[0] = kAlphabet[(bits >> 18) & 63];
  out[1] = kAlphabet[(bits >> 12) & 63];
  out[2] = kAlphabet[(bits >> 6) & 63];
  out[3] = kAlphabet[bits & 63];
}

}  // namespace

Base64Codec::~Base64Codec() {
  wipe(input_);
  wipe(output_);
}

void Base64Codec::prepare(std::vector<char>& buffer, std::size_t n) {
  if (buffer.size() < n) {
    wipe(buffer);
    std::vector<char>((n / 4096 + 1) * 4096).swap(buffer);
  }
  wipe(buffer);
}

const char* Base64Codec::EncodeText(const std::string& text) {
  const std::size_t n = std::strlen(text.c_str());
  prepare(input_, n);
  std::copy_n(text.data(), n, input_.begin());
  // Twice the input as the output's size, never less than the encoding and its zero need.
  prepare(output_, std::max(2 * n, (n + 2) / 3 * 4 + 1));

  const auto* in = reinterpret_cast<const unsigned char*>(input_.data());
  char* out = output_.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, out += 4) encodeGroup(in + i, out);
  const std::size_t rest = n - i;
  if (rest > 0) {
    unsigned char group[3] = {0, 0, 0};
    std::copy_n(in + i, rest, group);
    encodeGroup(group, out);
    out[3] = '=';
    if (rest == 1) out[2] = '=';
  }
  return output_.data();
}

}  // namespace tarrowby
