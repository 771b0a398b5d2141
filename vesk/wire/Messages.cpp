/*
 * Encodes and decodes the reply and transfer-header payloads, big-endian throughout; each decoder
 * checks lengths before reading the fields they guard.
 */
#include "Messages.h"

#include "LineProtocol.h"

namespace vesk::wire {

// The text is cut to 65535 bytes to fit its two-byte length; data has no length and fills the
// rest. Code 0, text "ok" and 3 data bytes give 6 + 2 + 3 = 11 bytes.
std::vector<std::uint8_t> encodeReply(const Reply& reply) {
  const std::size_t textSize = reply.text.size() > 0xFFFF ? 0xFFFF : reply.text.size();
  std::vector<std::uint8_t> out(6 + textSize + reply.data.size());
  putU32(&out[0], std::uint32_t(reply.code));
  out[4] = std::uint8_t(textSize >> 8);
  out[5] = std::uint8_t(textSize);
  for (std::size_t i = 0; i < textSize; ++i) out[6 + i] = std::uint8_t(reply.text[i]);
  for (std::size_t i = 0; i < reply.data.size(); ++i) out[6 + textSize + i] = reply.data[i];
  return out;
}

// out is written only after both checks pass; every byte after the text is data, so empty text and
// data are accepted.
bool decodeReply(const std::uint8_t* p, std::size_t size, Reply& out) {
  if (size < 6) return false;
  const std::size_t textSize = (std::size_t(p[4]) << 8) | p[5];
  if (6 + textSize > size) return false;
  out.code = std::int32_t(getU32(p));
  out.text.assign(reinterpret_cast<const char*>(p + 6), textSize);
  out.data.assign(p + 6 + textSize, p + size);
  return true;
}

// Summed in 64 bits, so several 32-bit sizes cannot wrap.
std::uint64_t TransferHeader::totalSize() const {
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  return total;
}

std::vector<std::uint8_t> encodeTransferHeader(const TransferHeader& header) {
  std::vector<std::uint8_t> out(5);
  putU32(&out[0], std::uint32_t(header.type));
  out[4] = std::uint8_t(header.files.size());
  for (const auto& f : header.files) {
    // A longer name is cut to 255 bytes so its length fits the one-byte field.
    const std::size_t n = f.name.size() > 255 ? 255 : f.name.size();
    out.push_back(std::uint8_t(n));
    out.insert(out.end(), f.name.begin(), f.name.begin() + std::ptrdiff_t(n));
    std::uint8_t size[4];
    putU32(size, f.size);
    out.insert(out.end(), size, size + 4);
  }
  return out;
}

// On false, out may already hold the type and some files. One file "a" of size 10 takes 5 + 1 + 1
// + 4 = 11 bytes; a twelfth byte makes it fail.
bool decodeTransferHeader(const std::uint8_t* p, std::size_t size, TransferHeader& out) {
  if (size < 5) return false;
  out.type = std::int32_t(getU32(p));
  const std::size_t count = p[4];
  if (count == 0 || count > 4) return false;
  out.files.clear();
  std::size_t pos = 5;
  for (std::size_t i = 0; i < count; ++i) {
    // The name-length byte must itself be present before it is read.
    if (pos >= size) return false;
    const std::size_t n = p[pos++];
    if (pos + n + 4 > size) return false;
    TransferFile f;
    f.name.assign(reinterpret_cast<const char*>(p + pos), n);
    f.size = getU32(p + pos + n);
    pos += n + 4;
    out.files.push_back(std::move(f));
  }
  return pos == size;
}

}  // namespace vesk::wire
