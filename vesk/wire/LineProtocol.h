#pragma once
// The line protocol between libvesk and a phone. Every exchange is one request frame from
// the library and one reply frame from the phone; a reply carries the request's kind with
// the top bit set and the request's sequence number.
//
// Frame:  A5 5A | kind | seq | payload length (4, big-endian) | header check | payload |
//         CRC-16 (2, big-endian)
// The header check is the 8-bit sum of kind, seq and the length bytes, XOR 0x55, so a
// receiver can drop a false start at once instead of waiting for a bogus length. The CRC
// (CCITT, initial FFFF) covers kind through the last payload byte.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::wire {

enum class Kind : std::uint8_t {
  // identity connection
  Hello = 0x01,    // payload: 1 byte, 0 serial, 1 USB
  SimId = 0x02,    // reply data: 8 bytes
  Number = 0x03,   // reply data: the number text
  Info = 0x04,     // reply data: the 111-byte information block
  Tiering = 0x05,  // reply data: the 256-byte tiering buffer
  Bye = 0x06,
  // request channel
  Start = 0x10,    // payload: the channel settings text
  DevInfo = 0x11,  // reply data: the device-information text
  Dir = 0x12,      // reply data: the directory records
  Begin = 0x13,    // payload: a transfer header (see Transfer.h)
  Data = 0x14,     // payload: the next piece of the announced bytes
  Commit = 0x15,   // reply: the phone's verdict on the whole transfer
  End = 0x16,
  Abort = 0x17,  // the transfer in progress is dropped: nothing of it is kept
};

constexpr std::uint8_t kReplyBit = 0x80;
constexpr std::uint8_t kSync0 = 0xA5;
constexpr std::uint8_t kSync1 = 0x5A;
constexpr std::size_t kHeaderSize = 9;
constexpr std::size_t kTrailerSize = 2;
constexpr std::size_t kOverhead = kHeaderSize + kTrailerSize;
// Larger payloads are refused by the receiver: nothing legitimate comes near this.
constexpr std::uint32_t kMaxPayload = 1u << 20;
// Bytes of a transfer carried per data frame; at 11 bytes of framing and a 17-byte
// acknowledgement this keeps the line over 99% busy with content.
constexpr std::size_t kChunk = 4096;

// The request's name as used in logs and in the phone's fault script; "" for unknown kinds.
const char* kindName(std::uint8_t kind);

std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0xFFFF);
std::uint8_t headerCheck(const std::uint8_t* kindSeqLength /* 6 bytes */);

inline void putU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}
inline std::uint32_t getU32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         std::uint32_t(p[3]);
}

}  // namespace vesk::wire
