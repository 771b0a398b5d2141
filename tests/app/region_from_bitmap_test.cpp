// RegionFromBitmap on its own: runs per row, the transparent range, and batching.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegion>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "app/RegionFromBitmap.h"

using namespace tarrowby;

namespace {

// With a tolerance of 16 per channel, the transparent range for white is 255 to 255+16, capped at
// 255, so only pure white is transparent.
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kTolerance = qRgb(16, 16, 16);

// A picture from rows of characters: '.' white, anything else black.
QImage picture(const std::vector<std::string>& rows) {
  // Every row is taken to be as wide as the first, so rows must be non-empty and of equal length.
  QImage img(int(rows[0].size()), int(rows.size()), QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      img.setPixel(x, y, rows[y][x] == '.' ? kWhite : qRgb(0, 0, 0));
  return img;
}

// Keeps QRegion's own rectangle order, so the cases can compare exact lists.
std::vector<QRect> rectsOf(const QRegion& r) { return {r.begin(), r.end()}; }

// Every pixel is inside the region exactly when it is not white: the region's rectangles
// painted black on white must give the picture back.
void expectCoversTheNonWhitePixels(const QRegion& region, const QImage& img) {
  QImage painted(img.size(), QImage::Format_RGB32);
  painted.fill(kWhite);
  for (const QRect& r : region)
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) painted.setPixel(x, y, qRgb(0, 0, 0));
  int wrong = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((painted.pixel(x, y) != kWhite) != (img.pixel(x, y) != kWhite)) ++wrong;
  EXPECT_EQ(wrong, 0);
}

TEST(RegionFromBitmap, NoBitmapGivesNoRegion) {
  // A null image gives no value at all, which is distinct from an empty region.
  EXPECT_FALSE(RegionFromBitmap(QImage(), kWhite, kTolerance).has_value());
}

TEST(RegionFromBitmap, AllWhiteIsEmptyAndNoWhiteIsTheWholeRectangle) {
  for (QSize size : {QSize(1, 1), QSize(7, 3), QSize(640, 480)}) {
    QImage white(size, QImage::Format_RGB32);
    white.fill(kWhite);
    auto none = RegionFromBitmap(white, kWhite, kTolerance);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty()) << size.width() << "x" << size.height();

    QImage coloured(size, QImage::Format_RGB32);
    // A red value of 254 lies below 255, outside the range 255 to 271, so the pixel is opaque.
    coloured.fill(qRgb(254, 255, 255));  // one step from white is inside
    auto all = RegionFromBitmap(coloured, kWhite, kTolerance);
    ASSERT_TRUE(all.has_value());
    // An empty XOR means the two regions are equal.
    EXPECT_TRUE(all->xored(QRegion(0, 0, size.width(), size.height())).isEmpty());
    EXPECT_EQ(all->boundingRect(), QRect(QPoint(0, 0), size));
  }
}

TEST(RegionFromBitmap, EachRunOfARowIsOneRectangle) {
  struct Case {
    const char* row;
    std::vector<QRect> rects;
  };
  // Rectangles are one row high and span each maximal non-white run; "##..##" gives runs at x 0–1
  // and 4–5, that is two rectangles of width 2.
  const Case cases[] = {
      {"..###..", {QRect(2, 0, 3, 1)}},
      {"##..##", {QRect(0, 0, 2, 1), QRect(4, 0, 2, 1)}},
      {".#.#.", {QRect(1, 0, 1, 1), QRect(3, 0, 1, 1)}},
      {"#", {QRect(0, 0, 1, 1)}},
      {"....", {}},
  };
  for (const auto& c : cases) {
    auto region = RegionFromBitmap(picture({c.row}), kWhite, kTolerance);
    ASSERT_TRUE(region.has_value());
    EXPECT_EQ(rectsOf(*region), c.rects) << c.row;
  }
}

TEST(RegionFromBitmap, RowsStackIntoTheShape) {
  QImage img = picture({
      "..####..",
      ".######.",
      "########",
      "##....##",
  });
  auto region = RegionFromBitmap(img, kWhite, kTolerance);
  ASSERT_TRUE(region.has_value());
  expectCoversTheNonWhitePixels(*region, img);
  EXPECT_EQ(region->boundingRect(), QRect(0, 0, 8, 4));
}

TEST(RegionFromBitmap, TransparentRangeRunsFromTheColourUpByTheTolerance) {
  const QRgb colour = qRgb(100, 150, 240);
  // A pixel is transparent when every channel c lies between colour and colour + tolerance. Here
  // that is red 100 to 116, green exactly 150, and blue 240 to 255, since 240+30=270 is capped.
  const QRgb tolerance = qRgb(16, 0, 30);  // blue's range is capped at 255
  struct Case {
    QRgb pixel;
    bool transparent;
  };
  // The false cases sit one step outside the range on each side of each channel.
  const Case cases[] = {
      {qRgb(100, 150, 240), true},  {qRgb(116, 150, 255), true},  {qRgb(108, 150, 250), true},
      {qRgb(117, 150, 240), false}, {qRgb(99, 150, 240), false},  {qRgb(100, 151, 240), false},
      {qRgb(100, 149, 240), false}, {qRgb(100, 150, 239), false},
  };
  for (const auto& c : cases) {
    QImage img(1, 1, QImage::Format_RGB32);
    img.setPixel(0, 0, c.pixel);
    auto region = RegionFromBitmap(img, colour, tolerance);
    ASSERT_TRUE(region.has_value());
    EXPECT_EQ(region->isEmpty(), c.transparent)
        << qRed(c.pixel) << "," << qGreen(c.pixel) << "," << qBlue(c.pixel);
  }
  // White with 16: only pure white is outside.
  QImage nearWhite(1, 1, QImage::Format_RGB32);
  nearWhite.setPixel(0, 0, qRgb(255, 254, 255));
  // Green 254 lies below 255, so this pixel stays in the region.
  EXPECT_FALSE(RegionFromBitmap(nearWhite, kWhite, kTolerance)->isEmpty());
}

TEST(RegionFromBitmap, ManyRunsInBatchesGiveTheSameRegionAsOneBatch) {
  // Alternating pixels: 2000 runs a row, 6000 in all; and a noisy picture with runs of every
  // length that crosses batch ends mid-row.
  QImage stripes(4000, 3, QImage::Format_RGB32);
  for (int y = 0; y < stripes.height(); ++y)
    for (int x = 0; x < stripes.width(); ++x)
      stripes.setPixel(x, y, (x + y) % 2 ? kWhite : qRgb(20, 40, 60));
  QImage noise(301, 211, QImage::Format_RGB32);
  // A fixed seed makes the noise, and so any failure, repeat from run to run.
  std::mt19937 random(20240607);
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x)
      noise.setPixel(x, y, random() % 3 ? kWhite : qRgb(200, 30, 30));

  for (const QImage* img : {&stripes, &noise}) {
    auto batched = RegionFromBitmap(*img, kWhite, kTolerance);          // 2000 at a time
    auto single = RegionFromBitmap(*img, kWhite, kTolerance, INT_MAX);  // all at once
    auto tiny = RegionFromBitmap(*img, kWhite, kTolerance, 1);          // one at a time
    ASSERT_TRUE(batched && single && tiny);
    // The batch size must not change the result: 2000 runs, every run at once, and a single run
    // per batch all give the same region.
    EXPECT_TRUE(batched->xored(*single).isEmpty());
    EXPECT_TRUE(tiny->xored(*single).isEmpty());
    expectCoversTheNonWhitePixels(*batched, *img);
  }
}

TEST(RegionFromBitmap, PaletteAndAlphaPicturesAreReadByTheirColours) {
  QImage rgb = picture({"..##.", "#...#"});
  // Index and alpha formats must give the same region as RGB32, so pixels are judged by their
  // colour values, not by their storage.
  QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8);
  QImage argb = rgb.convertToFormat(QImage::Format_ARGB32);
  auto expected = RegionFromBitmap(rgb, kWhite, kTolerance);
  for (const QImage* img : {&indexed, &argb}) {
    auto region = RegionFromBitmap(*img, kWhite, kTolerance);
    ASSERT_TRUE(region.has_value());
    EXPECT_TRUE(region->xored(*expected).isEmpty());
  }
}

}  // namespace
