#pragma once
// Turns a block of bytes into what the picture control shows: a still picture, or the decoded
// frames of an animated GIF. Each frame is cut out as a one-frame GIF by the scanner and
// decoded once, here, by Qt's image reader; the animation only draws decoded images.
#include <QImage>
#include <QPoint>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarrowby {

// One frame of an animated GIF.
struct PictureFrame {
  QImage picture;              // the frame's own image (its size), with its transparency
  QSize size;                  // from the image descriptor
  QPoint offset;               // position on the logical screen
  std::uint32_t delay = 0;     // hundredths of a second; all bits set without a graphic control
  std::uint32_t disposal = 0;  // 0 without a graphic control extension
};

struct DecodedPicture {
  bool isGif = false;                // the data starts with "GIF87a" or "GIF89a"
  QSize size;                        // the logical screen of a GIF, else the image's own size
  QImage stillPicture;               // a one-frame GIF or another format
  std::vector<PictureFrame> frames;  // a GIF of two or more frames, those that decode
};

// The outcome of decoding a block.
enum class DecodeResult {
  Still,           // stillPicture is set
  Animated,        // frames holds at least one frame
  NotDecoded,      // another format that Qt cannot read, or a one-frame GIF that does not decode
  NoFrame,         // a GIF without any frame
  NoFrameDecoded,  // a GIF of two or more frames none of which decodes
};

DecodeResult DecodePicture(const std::uint8_t* data, std::size_t size, DecodedPicture& out);

}  // namespace tarrowby
