#include "PictureDecoder.h"

#include <QByteArray>

#include "GifScanner.h"

namespace tarrowby {

namespace {

QByteArray View(const std::uint8_t* data, std::size_t size) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

void PutWord(std::vector<std::uint8_t>& gif, std::int64_t at, int value) {
  gif[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(value & 0xFF);
  gif[static_cast<std::size_t>(at) + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// The cut-out frame on a logical screen of its own size, its image at (0, 0). Qt's reader
// decodes onto an image of the screen's size: so a small frame on a huge screen costs only its
// own pixels, and a frame larger than the screen (interlaced or not) is decoded whole instead
// of being clipped mid-pass. Empty when the frame holds no image.
std::vector<std::uint8_t> OnItsOwnScreen(const GifFrameBytes& bytes) {
  std::vector<std::uint8_t> gif = bytes.gif;
  GifScanner scanner(gif.data(), gif.size());
  while (scanner.BlockType() != GifBlock::Image)
    if (!scanner.SkipBlock()) return {};
  const std::int64_t image = scanner.ReadPosition();
  if (image + 5 > static_cast<std::int64_t>(gif.size())) return {};
  PutWord(gif, 6, bytes.width);
  PutWord(gif, 8, bytes.height);
  PutWord(gif, image + 1, 0);
  PutWord(gif, image + 3, 0);
  return gif;
}

// The frame's own picture, transparent wherever the frame leaves a pixel out.
QImage DecodeFrame(const GifFrameBytes& bytes) {
  if (bytes.width <= 0 || bytes.height <= 0) return {};
  const std::vector<std::uint8_t> gif = OnItsOwnScreen(bytes);
  if (gif.empty()) return {};
  const QImage picture = QImage::fromData(View(gif.data(), gif.size()), "GIF");
  if (picture.isNull() || picture.size() != QSize(bytes.width, bytes.height)) return {};
  return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

DecodeResult DecodePicture(const std::uint8_t* data, std::size_t size, DecodedPicture& out) {
  out = DecodedPicture{};
  GifScanner scanner(data, size);
  out.isGif = scanner.IsGif();
  if (!out.isGif) {
    out.stillPicture = QImage::fromData(View(data, size));
    if (out.stillPicture.isNull()) return DecodeResult::NotDecoded;
    out.size = out.stillPicture.size();
    return DecodeResult::Still;
  }

  out.size = QSize(scanner.ScreenWidth(), scanner.ScreenHeight());
  const int frameCount = scanner.CountFrames();
  if (frameCount == 0) return DecodeResult::NoFrame;
  if (frameCount == 1) {
    out.stillPicture = QImage::fromData(View(data, size), "GIF");
    return out.stillPicture.isNull() ? DecodeResult::NotDecoded : DecodeResult::Still;
  }

  scanner.ResetReadPosition();
  while (auto bytes = scanner.ExtractFrame()) {
    PictureFrame frame;
    frame.picture = DecodeFrame(*bytes);
    if (frame.picture.isNull()) continue;  // a frame that does not decode is left out
    frame.size = QSize(bytes->width, bytes->height);
    frame.offset = QPoint(bytes->left, bytes->top);
    frame.delay = bytes->delay;
    frame.disposal = bytes->disposal;
    out.frames.push_back(std::move(frame));
  }
  return out.frames.empty() ? DecodeResult::NoFrameDecoded : DecodeResult::Animated;
}

}  // namespace tarrowby
