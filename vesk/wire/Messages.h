#pragma once
// Payloads of the frames that carry more than raw bytes: the phone's replies and the
// header of a transfer.
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::wire {

// A reply: the result code (0 success), a short text for people, and the answer's data.
// Payload: code (4, big-endian, signed) | text length (2, big-endian) | text | data
struct Reply {
  std::int32_t code = 0;
  std::string text;
  std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> encodeReply(const Reply& reply);
// False when the payload is too short or its text length runs past its end.
bool decodeReply(const std::uint8_t* payload, std::size_t size, Reply& out);

// The header of a transfer: the request type (0 application, 6 ring tone, 9 wallpaper)
// and the files that follow in the data frames, in order, with their names and sizes.
// Payload: type (4, big-endian, signed) | count (1) | count x (name length (1) | name |
//          size (4, big-endian))
struct TransferFile {
  std::string name;
  std::uint32_t size = 0;
};
struct TransferHeader {
  std::int32_t type = 0;
  std::vector<TransferFile> files;
  std::uint64_t totalSize() const;
};

// Names longer than 255 bytes cannot be written; the caller checks before.
std::vector<std::uint8_t> encodeTransferHeader(const TransferHeader& header);
// False for a truncated header, trailing bytes, no files, or more than 4 files.
bool decodeTransferHeader(const std::uint8_t* payload, std::size_t size, TransferHeader& out);

}  // namespace vesk::wire
