/*
 * Builds frames and recovers them from a byte stream. encodeFrame copies the payload into place,
 * and sealFrame writes the header, its one-byte check and the CRC around it. FrameParser::feed
 * appends line bytes to buffer_, and next moves start_ forward through them, handing out a Frame
 * or Corrupt result once a whole frame with a sound header is buffered. After clear, resyncing_ is
 * set, and next may use skipToSoundFrame to jump to a later complete frame; its scan state in
 * scanned_ and waiting_ lasts across calls until the first good frame.
 */
#include "Frame.h"

#include <algorithm>
#include <cstring>

namespace vesk::wire {

namespace {

// CRC-16/CCITT (polynomial 0x1021, most significant bit first), a byte at a time: row 0
// holds each byte's remainder, row k the remainder of that byte followed by k zero bytes,
// so four bytes are folded in per step.
struct CrcTable {
  std::uint16_t rows[4][256];
  constexpr CrcTable() : rows{} {
    for (unsigned b = 0; b < 256; ++b) {
      std::uint16_t crc = std::uint16_t(b << 8);
      for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
      rows[0][b] = crc;
    }
    for (int k = 1; k < 4; ++k)
      for (unsigned b = 0; b < 256; ++b) {
        const std::uint16_t prev = rows[k - 1][b];
        // Appending one zero byte to a remainder r gives (r << 8) ^ rows[0][r >> 8], so row k
        // extends row k-1 by one more zero byte.
        rows[k][b] = std::uint16_t((prev << 8) ^ rows[0][prev >> 8]);
      }
  }
};
constexpr CrcTable kCrc;

}  // namespace

// The two bytes XORed with the running CRC are pushed through three and two zero bytes, the next
// two through one and none, and the four remainders XOR into the new CRC; fewer than four leftover
// bytes go one at a time. Passing an earlier result as crc continues the same checksum.
std::uint16_t crc16(const std::uint8_t* data, std::size_t size, std::uint16_t crc) {
  const auto& t = kCrc.rows;
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    const std::uint8_t a = std::uint8_t((crc >> 8) ^ data[i]);
    const std::uint8_t b = std::uint8_t(crc ^ data[i + 1]);
    crc = std::uint16_t(t[3][a] ^ t[2][b] ^ t[1][data[i + 2]] ^ t[0][data[i + 3]]);
  }
  for (; i < size; ++i) crc = std::uint16_t((crc << 8) ^ t[0][std::uint8_t((crc >> 8) ^ data[i])]);
  return crc;
}

// The sum wraps modulo 256: bytes 01 02 00 00 00 03 sum to 06, and 06 ^ 55 gives 53.
std::uint8_t headerCheck(const std::uint8_t* p) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 6; ++i) sum = std::uint8_t(sum + p[i]);
  return std::uint8_t(sum ^ 0x55);
}

void sealFrame(std::uint8_t* out, std::uint8_t kind, std::uint8_t seq, std::size_t size) {
  out[0] = kSync0;
  out[1] = kSync1;
  out[2] = kind;
  out[3] = seq;
  putU32(&out[4], std::uint32_t(size));
  // The check must be written first because the CRC covers it: kind, seq, length, check and
  // payload make 7 + size bytes.
  out[8] = headerCheck(&out[2]);
  const std::uint16_t crc = crc16(&out[2], 7 + size);
  out[kHeaderSize + size] = std::uint8_t(crc >> 8);
  out[kHeaderSize + size + 1] = std::uint8_t(crc);
}

std::vector<std::uint8_t> encodeFrame(std::uint8_t kind, std::uint8_t seq,
                                      const std::uint8_t* payload, std::size_t size) {
  std::vector<std::uint8_t> out(kOverhead + size);
  // Skipped for an empty payload, so memcpy never gets a null payload pointer.
  if (size) std::memcpy(&out[kHeaderSize], payload, size);
  sealFrame(out.data(), kind, seq, size);
  return out;
}

void FrameParser::feed(const std::uint8_t* data, std::size_t size) {
  // Drop what was consumed before growing, so the buffer holds at most one frame and a bit.
  if (start_ > 0 && (start_ == buffer_.size() || start_ > 65536)) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(start_));
    // scanned_ and waiting_ index buffer_, so they shift down with it; waiting entries at or
    // before start_ would be dropped by skipToSoundFrame anyway.
    scanned_ = scanned_ > start_ ? scanned_ - start_ : 0;
    std::erase_if(waiting_, [&](std::size_t at) { return at <= start_; });
    for (auto& at : waiting_) at -= start_;
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

void FrameParser::clear() {
  buffer_.clear();
  start_ = 0;
  // Makes next resynchronize; skipped_ keeps counting across a clear.
  resyncing_ = true;
  scanned_ = 0;
  waiting_.clear();
}

namespace {

// The length of the frame at p when its header is sound; -1 otherwise.
long soundHeaderLength(const std::uint8_t* p) {
  // p needs kHeaderSize readable bytes; a length over kMaxPayload makes the header unsound, so a
  // false start cannot announce a huge frame.
  if (p[0] != kSync0 || p[1] != kSync1 || headerCheck(p + 2) != p[8] || getU32(p + 4) > kMaxPayload)
    return -1;
  return long(getU32(p + 4));
}

// p needs kOverhead + length bytes; the stored CRC is read big-endian after the payload and
// compared with one over the 7 + length bytes sealFrame covered.
bool crcHolds(const std::uint8_t* p, std::size_t length) {
  const std::uint16_t want =
      std::uint16_t((p[kHeaderSize + length] << 8) | p[kHeaderSize + length + 1]);
  return crc16(p + 2, 7 + length) == want;
}

}  // namespace

bool FrameParser::skipToSoundFrame() {
  // Resumes where the last call stopped but never at or before start_, so each position's header
  // is checked once; sound ones queue in waiting_ in ascending order.
  for (scanned_ = std::max(scanned_, start_ + 1); scanned_ + kHeaderSize <= buffer_.size();
       ++scanned_)
    if (soundHeaderLength(&buffer_[scanned_]) >= 0) waiting_.push_back(scanned_);
  std::erase_if(waiting_, [&](std::size_t at) { return at <= start_; });
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    const std::size_t at = waiting_[i];
    const std::size_t length = std::size_t(soundHeaderLength(&buffer_[at]));
    // Incomplete frames stay queued for a later call, and a complete frame further on may still be
    // chosen over them.
    if (at + kOverhead + length > buffer_.size()) continue;
    if (!crcHolds(&buffer_[at], length)) {
      waiting_.erase(waiting_.begin() + std::ptrdiff_t(i--));  // whole and damaged: never sound
      continue;
    }
    // Every byte from the old start_ up to the chosen frame counts as skipped.
    skipped_ += at - start_;
    start_ = at;
    return true;
  }
  return false;
}

FrameParser::Result FrameParser::next(Frame& out) {
  for (;;) {
    const std::size_t avail = buffer_.size() - start_;
    if (avail < kHeaderSize) {
      // Keep a possible sync start; skip anything that cannot begin a frame.
      while (start_ < buffer_.size() && buffer_[start_] != kSync0) {
        ++start_;
        ++skipped_;
      }
      return Result::None;
    }
    const std::uint8_t* h = &buffer_[start_];
    const long header = soundHeaderLength(h);
    // Advances by one byte only, since a real frame may begin inside the false one.
    if (header < 0) {
      ++start_;
      ++skipped_;
      continue;
    }
    const std::size_t length = std::size_t(header);
    // Normally waits for more bytes; while resyncing, a complete sound frame further on is taken
    // instead, so a stale half frame cannot hold up new ones.
    if (avail < kOverhead + length) {
      if (resyncing_ && skipToSoundFrame()) continue;
      return Result::None;
    }
    const bool good = crcHolds(h, length);
    // While resyncing, a failed CRC does not prove a real frame, so only one byte is skipped;
    // otherwise the frame is reported Corrupt and skipped whole by its header's length.
    if (!good && resyncing_) {
      ++start_;
      ++skipped_;
      continue;
    }
    out.kind = h[2];
    out.seq = h[3];
    if (good)
      out.payload.assign(h + kHeaderSize, h + kHeaderSize + length);
    else
      out.payload.clear();
    // Good and corrupt frames are both consumed: a 3-byte payload moves start_ by 14.
    start_ += kOverhead + length;
    // The scan positions belong to the finished search, so they are dropped with the resync state.
    if (good && resyncing_) {
      resyncing_ = false;
      scanned_ = 0;
      waiting_.clear();
    }
    return good ? Result::Frame : Result::Corrupt;
  }
}

// Hello and Bye log as "connect" and "disconnect"; any other byte, including reply kinds with
// kReplyBit set, falls through to "".
const char* kindName(std::uint8_t kind) {
  switch (Kind(kind)) {
    case Kind::Hello:
      return "connect";
    case Kind::SimId:
      return "simid";
    case Kind::Number:
      return "number";
    case Kind::Info:
      return "info";
    case Kind::Tiering:
      return "tiering";
    case Kind::Bye:
      return "disconnect";
    case Kind::Start:
      return "start";
    case Kind::DevInfo:
      return "devinfo";
    case Kind::Dir:
      return "dir";
    case Kind::Begin:
      return "begin";
    case Kind::Data:
      return "data";
    case Kind::Commit:
      return "commit";
    case Kind::End:
      return "end";
    case Kind::Abort:
      return "abort";
  }
  return "";
}

}  // namespace vesk::wire
