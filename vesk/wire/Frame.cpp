#include "Frame.h"

#include <cstring>

namespace vesk::wire {

std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc) {
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= std::uint16_t(data[i]) << 8;
    for (int b = 0; b < 8; ++b)
      crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
  }
  return crc;
}

std::uint8_t headerCheck(const std::uint8_t* p) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 6; ++i) sum = std::uint8_t(sum + p[i]);
  return std::uint8_t(sum ^ 0x55);
}

std::vector<std::uint8_t> encodeFrame(std::uint8_t kind, std::uint8_t seq,
                                      const std::uint8_t* payload, std::size_t size) {
  std::vector<std::uint8_t> out(kOverhead + size);
  out[0] = kSync0;
  out[1] = kSync1;
  out[2] = kind;
  out[3] = seq;
  putU32(&out[4], std::uint32_t(size));
  out[8] = headerCheck(&out[2]);
  if (size) std::memcpy(&out[kHeaderSize], payload, size);
  std::uint16_t crc = crc16(&out[2], 7 + size);
  out[kHeaderSize + size] = std::uint8_t(crc >> 8);
  out[kHeaderSize + size + 1] = std::uint8_t(crc);
  return out;
}

void FrameParser::feed(const std::uint8_t* data, std::size_t size) {
  // Drop what was consumed before growing, so the buffer holds at most one frame and a bit.
  if (start_ > 0 && (start_ == buffer_.size() || start_ > 65536)) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

void FrameParser::clear() {
  buffer_.clear();
  start_ = 0;
}

FrameParser::Result FrameParser::next(Frame& out) {
  for (;;) {
    const std::size_t avail = buffer_.size() - start_;
    if (avail < kHeaderSize) {
      // Keep a possible sync start; skip anything that cannot begin a frame.
      while (start_ < buffer_.size() && buffer_[start_] != kSync0) { ++start_; ++skipped_; }
      return Result::None;
    }
    const std::uint8_t* h = &buffer_[start_];
    if (h[0] != kSync0 || h[1] != kSync1 || headerCheck(h + 2) != h[8] ||
        getU32(h + 4) > kMaxPayload) {
      ++start_;
      ++skipped_;
      continue;
    }
    const std::size_t length = getU32(h + 4);
    if (avail < kOverhead + length) return Result::None;
    const std::uint16_t want = std::uint16_t((h[kHeaderSize + length] << 8) | h[kHeaderSize + length + 1]);
    out.kind = h[2];
    out.seq = h[3];
    out.payload.clear();
    const bool good = crc16(h + 2, 7 + length) == want;
    if (good) out.payload.assign(h + kHeaderSize, h + kHeaderSize + length);
    start_ += kOverhead + length;
    return good ? Result::Frame : Result::Corrupt;
  }
}

const char* kindName(std::uint8_t kind) {
  switch (Kind(kind)) {
    case Kind::Hello: return "connect";
    case Kind::SimId: return "simid";
    case Kind::Number: return "number";
    case Kind::Info: return "info";
    case Kind::Tiering: return "tiering";
    case Kind::Bye: return "disconnect";
    case Kind::Start: return "start";
    case Kind::DevInfo: return "devinfo";
    case Kind::Dir: return "dir";
    case Kind::Begin: return "begin";
    case Kind::Data: return "data";
    case Kind::Commit: return "commit";
    case Kind::End: return "end";
  }
  return "";
}

}  // namespace vesk::wire
