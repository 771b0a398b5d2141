#include "PictureDecoder.h"

#include <QByteArray>
#include <QRect>

#include "GifScanner.h"

namespace tarrowby::picture {

namespace {

QByteArray View(const std::uint8_t* data, std::size_t size) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Qt's reader places a frame on an image of the logical screen's size; the frame's own
// picture is its rectangle of that image, transparent wherever the frame leaves a pixel out.
QImage DecodeFrame(const GifFrameBytes& bytes) {
  QImage screen = QImage::fromData(View(bytes.gif.data(), bytes.gif.size()), "GIF");
  if (screen.isNull()) return {};
  const QRect rect(bytes.left, bytes.top, bytes.width, bytes.height);
  if (rect.isEmpty()) return {};
  return screen.convertToFormat(QImage::Format_ARGB32_Premultiplied).copy(rect);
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

}  // namespace tarrowby::picture
