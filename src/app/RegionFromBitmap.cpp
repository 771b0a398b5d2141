/*
 * Builds a window region from a mask picture by scanning each row of a 32-bit copy for runs of
 * pixels outside the transparent colour range, turning each run into a one-pixel-high rectangle.
 * Rectangles are gathered in a vector and united into the result whenever batch of them have piled
 * up, and once more at the end.
 */
#include "RegionFromBitmap.h"

#include <algorithm>
#include <vector>

namespace tarrowby {
namespace {

struct Range {
  int low, high;
  bool holds(int v) const { return v >= low && v <= high; }
};

// The range is inclusive and only reaches upward: colour 250 with tolerance 16 gives 250..255.
Range rangeOf(int colour, int tolerance) { return {colour, std::min(colour + tolerance, 255)}; }

}  // namespace

std::optional<QRegion> RegionFromBitmap(const QImage& bitmap, QRgb transparent, QRgb tolerance,
                                        int batch) {
  if (bitmap.isNull() || batch < 1) return std::nullopt;
  // 32 bits a pixel, whatever the picture's own format.
  const QImage pixels = bitmap.convertToFormat(QImage::Format_RGB32);
  if (pixels.isNull()) return std::nullopt;

  const Range red = rangeOf(qRed(transparent), qRed(tolerance));
  const Range green = rangeOf(qGreen(transparent), qGreen(tolerance));
  const Range blue = rangeOf(qBlue(transparent), qBlue(tolerance));
  auto isTransparent = [&](QRgb p) {
    return red.holds(qRed(p)) && green.holds(qGreen(p)) && blue.holds(qBlue(p));
  };

  QRegion region;
  std::vector<QRect> rects;
  rects.reserve(100);
  auto flush = [&] {
    if (rects.empty()) return;
    // Runs arrive sorted by row, then column, never touching: the form setRects wants.
    QRegion part;
    part.setRects(rects.data(), static_cast<int>(rects.size()));
    region = region.united(part);
    rects.clear();
  };

  const int width = pixels.width();
  for (int y = 0; y < pixels.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    int x = 0;
    while (x < width) {
      while (x < width && isTransparent(row[x])) ++x;
      if (x == width) break;
      const int start = x;
      while (x < width && !isTransparent(row[x])) ++x;
      if (rects.size() == rects.capacity()) rects.reserve(rects.capacity() + 100);
      rects.emplace_back(start, y, x - start, 1);
      // With batch 2000, 4500 runs are united in three steps: 2000, 2000, then 500 by the final
      // flush.
      if (static_cast<int>(rects.size()) == batch) flush();
    }
  }
  flush();
  return region;
}

}  // namespace tarrowby
