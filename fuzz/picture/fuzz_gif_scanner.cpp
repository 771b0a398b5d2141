// Feeds arbitrary bytes to the GIF scanner: counting frames, then cutting every frame out,
// must stay inside the data, and every cut-out frame must itself scan as one frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "picture/GifScanner.h"

using tarrowby::GifScanner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  GifScanner scanner(data, size);
  const int counted = scanner.CountFrames();
  if (scanner.ReadPosition() < 0) std::abort();

  scanner.ResetReadPosition();
  int extracted = 0;
  while (auto frame = scanner.ExtractFrame()) {
    ++extracted;
    if (scanner.ReadPosition() > static_cast<std::int64_t>(size)) std::abort();
    GifScanner single(frame->gif.data(), frame->gif.size());
    if (single.CountFrames() != 1) std::abort();
  }
  // Counting and cutting walk the same blocks.
  if (extracted != counted) std::abort();
  return 0;
}
