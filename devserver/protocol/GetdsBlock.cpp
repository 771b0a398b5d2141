/*
 * Builds the default 256-byte getds block: a 16-byte zero-terminated header, the version and
 * length as 32-bit fields, then a counting fill.
 */
#include "devserver/protocol/GetdsBlock.h"

#include <cstdint>

namespace tarrowby::devserver {

namespace {

void appendLittleEndian(std::string& out, std::uint32_t value) {
  // Low byte first: 256 is appended as the bytes 00 01 00 00.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

std::string defaultGetdsBlock() {
  constexpr std::uint32_t kLength = 256;
  std::string block("TARROWBY-REVEAL", 15);
  block += '\0';
  appendLittleEndian(block, 1);
  appendLittleEndian(block, kLength);
  while (block.size() < kLength) block += static_cast<char>(block.size() & 0xff);
  return block;
}

}  // namespace tarrowby::devserver
