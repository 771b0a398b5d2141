#pragma once
// Framing of the line protocol: building frames and finding them again in a byte stream
// that may hold noise, half frames and stale answers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "LineProtocol.h"

namespace vesk::wire {

struct Frame {
  std::uint8_t kind = 0;
  std::uint8_t seq = 0;
  std::vector<std::uint8_t> payload;
};

// The frame's bytes as they go on the line.
std::vector<std::uint8_t> encodeFrame(std::uint8_t kind, std::uint8_t seq,
                                      const std::uint8_t* payload, std::size_t size);
// Completes a frame in place whose `size` payload bytes already sit at frame + kHeaderSize:
// writes the header before them and the CRC after (frame holds kOverhead + size bytes).
void sealFrame(std::uint8_t* frame, std::uint8_t kind, std::uint8_t seq, std::size_t size);

// Collects bytes from the line and hands out whole frames. Bytes before a valid header are
// skipped; a frame whose header is sound but whose CRC fails is handed out as Corrupt, so
// the receiver can ask for it again.
class FrameParser {
 public:
  enum class Result { None, Frame, Corrupt };

  void feed(const std::uint8_t* data, std::size_t size);
  // The next frame found, if any. For Corrupt, out holds kind and seq only.
  Result next(Frame& out);
  // Forgets what was buffered, for a line that starts over (opened again, or hung up). Bytes
  // of the conversation before may still arrive after this: until the next sound frame, a
  // frame that fails its check or waits for more bytes while a sound frame follows it is
  // skipped, not handed out, so a half frame left from before cannot swallow a new one.
  void clear();

  std::uint64_t skippedBytes() const { return skipped_; }

 private:
  // Past the first sound frame that starts after start_ and is complete in the buffer; false
  // when there is none yet.
  bool skipToSoundFrame();

  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::uint64_t skipped_ = 0;
  bool resyncing_ = false;
  // While resyncing, each position is looked at once: positions before scanned_ were, and
  // waiting_ holds those of them with a sound header whose frame was not complete yet.
  std::size_t scanned_ = 0;
  std::vector<std::size_t> waiting_;
};

}  // namespace vesk::wire
