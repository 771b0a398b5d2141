/*
 * Tests for CPictureEx, a Qt widget that loads a picture from memory, a file or a resource, draws
 * it to a surface image, and plays animated GIFs on a thread that waits between frames through a
 * FrameClock. The fixture gives each test a fresh control whose clock is a SteppedFrameClock. The
 * animation thread therefore halts in each frame wait, the test checks the surface while the n-th
 * frame is shown, and then it steps to the next frame. Several tests call DecodePicture directly
 * to check the decoded frames before any drawing.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPalette>
#include <QPixmap>
#include <QTemporaryDir>
#include <memory>
#include <set>

#include "GifBuilder.h"
#include "QtTestApp.h"
#include "TestFrameClock.h"
#include "picture/CPictureEx.h"
#include "picture/PictureDecoder.h"

using namespace tarrowby;
using namespace tarrowby::test;

namespace {

// Palette indexes of the test GIFs.
constexpr int kRed = 0, kGreen = 1, kBlue = 2, kClear = 3;
// Index order matches the constants above. White, index 3, is used as the transparent colour.
const Palette kColours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
const QRgb kRedRgb = qRgb(255, 0, 0), kGreenRgb = qRgb(0, 255, 0), kBlueRgb = qRgb(0, 0, 255);
// Magenta appears in no test picture, so a magenta pixel can only come from clearing to the
// background colour.
const QRgb kMagentaRgb = qRgb(255, 0, 255);

// The frame layout most tests play on a 20 x 10 screen:
//   frame 0: red over columns 0..13, delay 10 (100 ms)
//   frame 1: green 6 x 4 at (4, 3), its top-left pixel transparent, the given disposal, 300 ms
//   frame 2: blue 2 x 2 at (15, 6), 700 ms
// Columns 14..19 are left to the background, so the end-of-loop clear shows there.
const QRect kFrame1(4, 3, 6, 4);
// The delays of 10, 30 and 70 hundredths become waits of 100, 300 and 700 ms. The NETSCAPE block
// comes first, so frames begin after it.
Bytes ThreeFrames(int frame1Disposal) {
  GifBuilder b(20, 10, kColours);
  b.Application("NETSCAPE2.0", {1, 0, 0});
  b.GraphicControl(10, 1).FilledImage(0, 0, 14, 10, kRed);
  Bytes green(24, kGreen);
  // Frame 1's top-left pixel is made transparent, so (4, 3) shows whatever was under the frame.
  green[0] = kClear;
  b.GraphicControl(30, frame1Disposal, kClear).Image(4, 3, 6, 4, green);
  b.GraphicControl(70, 1).FilledImage(15, 6, 2, 2, kBlue);
  b.Trailer();
  return b.bytes();
}

// A block of data Qt's reader cannot decode (every code is beyond the table).
Bytes UndecodableImage(int left, int top, int width, int height) {
  // Each coordinate fills only the low byte of its little-endian field, with the high byte written
  // as 0, so values must stay below 256.
  return {0x2C, static_cast<std::uint8_t>(left),
          0,    static_cast<std::uint8_t>(top),
          0,    static_cast<std::uint8_t>(width),
          0,    static_cast<std::uint8_t>(height),
          0,    0x00,
          2,    3,
          0xFF, 0xFF,
          0xFF, 0};
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes sure the QApplication exists before any widget is created; this relies on the global
    // environment's SetUp having run.
    TestApp();
    control = std::make_unique<CPictureEx>();
    clock = std::make_shared<SteppedFrameClock>();
    // The control shares the clock, and the fixture keeps its own pointer to step it and read the
    // recorded waits.
    control->SetFrameClock(clock);
  }

  bool Load(const Bytes& bytes) {
    return control->Load(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  }
  // Reads the control's surface image rather than the widget on screen, so it needs no show or
  // paint.
  QRgb Pixel(int x, int y) const { return control->SurfaceImage().pixel(x, y); }
  // Steps the animation until its n-th wait has begun.
  void StepTo(std::size_t n) { ASSERT_TRUE(clock->StepToWait(n)) << "no wait " << n; }

  std::unique_ptr<CPictureEx> control;
  std::shared_ptr<SteppedFrameClock> clock;
};

// The colour a freshly made surface is filled with, as the background test checks.
QRgb MenuRgb() { return QApplication::palette("QMenu").color(QPalette::Window).rgb(); }

}  // namespace

TEST_F(PictureTest, OneFrameGifIsAStillPictureDrawnWithoutAThread) {
  GifBuilder b(20, 10, kColours);
  b.GraphicControl(10, 2).FilledImage(0, 0, 20, 10, kGreen).Trailer();
  ASSERT_TRUE(Load(b.bytes()));
  EXPECT_TRUE(control->IsGif());
  EXPECT_FALSE(control->IsAnimatedGif());
  // A GIF with a single frame reports a frame count of 0, the same as other still pictures.
  EXPECT_EQ(control->FrameCount(), 0);
  EXPECT_EQ(control->PictureSize(), QSize(20, 10));
  EXPECT_EQ(control->size(), QSize(20, 10));
  ASSERT_TRUE(control->Draw());
  EXPECT_EQ(Pixel(0, 0), kGreenRgb);
  EXPECT_EQ(Pixel(19, 9), kGreenRgb);
  // Gives a stray animation thread time to show up in the clock's recorded waits.
  QTest::qWait(100);
  EXPECT_FALSE(control->IsPlaying());
  EXPECT_TRUE(clock->Waits().empty());
}

TEST_F(PictureTest, OtherFormatsAreDrawnAsStillPictures) {
  QImage source(30, 20, QImage::Format_RGB32);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) source.setPixel(x, y, qRgb(x * 8, y * 12, 90));
  for (const char* format : {"PNG", "BMP"}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG and BMP keep every pixel, so the surface must equal the source exactly.
    ASSERT_TRUE(source.save(&buffer, format));
    ASSERT_TRUE(control->Load(bytes.constData(), bytes.size())) << format;
    EXPECT_FALSE(control->IsGif()) << format;
    EXPECT_EQ(control->FrameCount(), 0) << format;
    EXPECT_EQ(control->PictureSize(), QSize(30, 20)) << format;
    ASSERT_TRUE(control->Draw()) << format;
    EXPECT_EQ(control->SurfaceImage(), source) << format;
  }
}

TEST_F(PictureTest, TwoFrameGifAnimatesInRealTimeAndRepaints) {
  // With no stepped clock the 5-hundredth delays run for real, about 50 ms a frame.
  control->SetFrameClock(nullptr);  // the system clock
  GifBuilder b(8, 8, kColours);
  b.GraphicControl(5, 1).FilledImage(0, 0, 8, 8, kRed);
  b.GraphicControl(5, 1).FilledImage(0, 0, 8, 8, kGreen).Trailer();
  ASSERT_TRUE(Load(b.bytes()));
  EXPECT_TRUE(control->IsAnimatedGif());
  EXPECT_EQ(control->FrameCount(), 2);

  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  control->installEventFilter(&counter);
  control->show();

  ASSERT_TRUE(control->Draw());
  std::set<QRgb> seen;
  std::set<int> frames;
  // Polls until both colours have been seen at (4, 4), both frame indexes have been reported, and
  // at least four paint events have reached the widget, within WaitUntil's 5-second limit.
  EXPECT_TRUE(WaitUntil([&] {
    seen.insert(Pixel(4, 4));
    frames.insert(control->ShownFrame());
    return seen.count(kRedRgb) && seen.count(kGreenRgb) && frames.size() == 2 &&
           counter.paints >= 4;
  }));
  EXPECT_TRUE(control->IsPlaying());

  control->StopAnimation();
  EXPECT_FALSE(control->IsPlaying());
  const QImage stopped = control->SurfaceImage();
  // An unchanged surface after 200 ms shows that the stopped thread draws no more frames.
  QTest::qWait(200);
  EXPECT_EQ(control->SurfaceImage(), stopped);
}

TEST_F(PictureTest, FrameDelaysBecomeWaits) {
  struct Case {
    int delay;
    std::uint32_t waitMs;
  };  // delay < 0: no graphic control extension
  // Delays of 0 to 4 hundredths become 100 ms; from 5 upwards each hundredth is 10 ms, so 20 gives
  // 200 and 65535 gives 655350. The last row has no control extension.
  const Case cases[] = {{0, 100}, {1, 100},  {2, 100},      {3, 100},        {4, 100},
                        {5, 50},  {20, 200}, {1000, 10000}, {65535, 655350}, {-1, 4294967286u}};
  GifBuilder b(4, 4, kColours);
  for (const auto& c : cases) {
    if (c.delay >= 0) b.GraphicControl(c.delay, 1);
    b.FilledImage(0, 0, 4, 4, kRed);
  }
  b.Trailer();
  ASSERT_TRUE(Load(b.bytes()));
  ASSERT_EQ(control->FrameCount(), static_cast<int>(std::size(cases)));
  ASSERT_TRUE(control->Draw());
  ASSERT_TRUE(clock->WaitForWaits(1));
  // Each step lets one frame through. The waits are recorded in frame order, so waits[i] belongs
  // to case i, and none of the long delays ever has to run out.
  for (std::size_t i = 2; i <= std::size(cases); ++i) StepTo(i);
  const auto waits = clock->Waits();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(waits[i], cases[i].waitMs) << "delay " << cases[i].delay;
}

TEST_F(PictureTest, DisposalKeepsClearsOrRestoresTheFrameArea) {
  struct Case {
    int disposal;
    QRgb areaAfter;
    QRgb transparentPixelAfter;
  };
  const Case cases[] = {
      {0, kGreenRgb, kRedRgb},        // left in place
      {1, kGreenRgb, kRedRgb},        // left in place
      {2, kMagentaRgb, kMagentaRgb},  // cleared to the background colour
      {3, kRedRgb, kRedRgb},          // what was there before the frame
  };
  for (const auto& c : cases) {
    // SetUp is called again for every case, giving a fresh control and clock; the old control is
    // destroyed when it is replaced.
    SetUp();
    ASSERT_TRUE(Load(ThreeFrames(c.disposal)));
    control->SetBackgroundColor(QColor(kMagentaRgb));
    ASSERT_TRUE(control->Draw());

    ASSERT_TRUE(clock->WaitForWaits(1));
    // (6, 4) lies inside frame 1's area but not on its transparent corner. (17, 2) is in the
    // columns no frame covers, so it shows the colour SetBackgroundColor filled in.
    EXPECT_EQ(Pixel(6, 4), kRedRgb) << c.disposal;
    EXPECT_EQ(Pixel(17, 2), kMagentaRgb) << c.disposal;

    StepTo(2);  // frame 1 drawn over frame 0, its transparent pixel leaving red
    EXPECT_EQ(Pixel(6, 4), kGreenRgb) << c.disposal;
    EXPECT_EQ(Pixel(kFrame1.left(), kFrame1.top()), kRedRgb) << c.disposal;
    EXPECT_EQ(Pixel(kFrame1.right(), kFrame1.bottom()), kGreenRgb) << c.disposal;
    // kFrame1 ends at (9, 6), so (10, 7) lies just outside it and still shows frame 0's red.
    EXPECT_EQ(Pixel(kFrame1.right() + 1, kFrame1.bottom() + 1), kRedRgb) << c.disposal;

    // Moving on applies frame 1's disposal. Disposal 0 or 1 keeps the green, 2 clears the whole
    // area including the transparent pixel, and 3 restores the red beneath. (3, 3), just left of
    // the area, stays red in every case.
    StepTo(3);  // frame 1 disposed of, frame 2 drawn
    EXPECT_EQ(Pixel(6, 4), c.areaAfter) << c.disposal;
    EXPECT_EQ(Pixel(kFrame1.left(), kFrame1.top()), c.transparentPixelAfter) << c.disposal;
    EXPECT_EQ(Pixel(3, 3), kRedRgb) << c.disposal;
    EXPECT_EQ(Pixel(15, 6), kBlueRgb) << c.disposal;

    StepTo(4);  // after the last frame the whole surface is cleared, then frame 0 is drawn
    // The wrap-around clear turns frame 2's blue back into the background.
    EXPECT_EQ(Pixel(15, 6), kMagentaRgb) << c.disposal;
    EXPECT_EQ(Pixel(6, 4), kRedRgb) << c.disposal;
    EXPECT_EQ(control->ShownFrame(), 0) << c.disposal;
    control->StopAnimation();
  }
}

TEST_F(PictureTest, StopThenDrawCarriesOnFromTheFrameItStoppedAt) {
  struct Case {
    int disposal;
    QRgb areaAfter;
  };
  // Only the disposals that change the area under frame 1 are tried, so the resumed frame's
  // disposal can be told apart from keeping it.
  const Case cases[] = {{2, kMagentaRgb}, {3, kRedRgb}};
  for (const auto& c : cases) {
    SetUp();
    ASSERT_TRUE(Load(ThreeFrames(c.disposal)));
    control->SetBackgroundColor(QColor(kMagentaRgb));
    ASSERT_TRUE(control->Draw());
    ASSERT_TRUE(clock->WaitForWaits(1));
    StepTo(2);  // frame 1 on the surface

    control->StopAnimation();
    EXPECT_FALSE(control->IsPlaying());
    EXPECT_EQ(control->ShownFrame(), 1);
    EXPECT_EQ(Pixel(6, 4), kGreenRgb) << "the last frame stays on the surface";

    ASSERT_TRUE(control->Draw());
    ASSERT_TRUE(clock->WaitForWaits(3));
    EXPECT_TRUE(control->IsPlaying());
    // A third wait of 300 ms is frame 1's delay, so drawing resumed at the frame where it stopped.
    EXPECT_EQ(clock->Waits()[2], 300u) << "resumed with frame 1, not the first frame";
    EXPECT_EQ(Pixel(6, 4), kGreenRgb);

    StepTo(4);
    EXPECT_EQ(clock->Waits()[3], 700u);
    // Frame 1's disposal was undone before it was drawn again, so disposing of it now gives
    // what lay under it before the stop.
    EXPECT_EQ(Pixel(6, 4), c.areaAfter) << c.disposal;
    control->StopAnimation();
  }
}

TEST_F(PictureTest, DrawWhilePlayingKeepsOneThread) {
  ASSERT_TRUE(Load(ThreeFrames(1)));
  ASSERT_TRUE(control->Draw());
  ASSERT_TRUE(clock->WaitForWaits(1));
  // A second Draw while the thread runs must not start another thread. After 100 ms only one wait
  // is recorded, and after one step only two.
  ASSERT_TRUE(control->Draw());
  QTest::qWait(100);
  EXPECT_EQ(clock->Waits().size(), 1u);
  StepTo(2);
  QTest::qWait(100);
  EXPECT_EQ(clock->Waits().size(), 2u);
}

TEST_F(PictureTest, AThreadThatMissesTheStopTimeoutNeverTouchesThePictureAgain) {
  // Once this clock is told to stop it ignores the event, so StopAnimation waits 100 ms and then
  // gives up on the thread.
  clock->IgnoreStop();
  control->SetStopTimeout(100);
  ASSERT_TRUE(Load(ThreeFrames(2)));
  ASSERT_TRUE(control->Draw());
  ASSERT_TRUE(clock->WaitForWaits(1));
  control->StopAnimation();  // gives up on the thread after the time-out
  EXPECT_FALSE(control->IsPlaying());

  auto next = std::make_shared<SteppedFrameClock>();
  // The new Draw runs on a second clock, so any wait on the first clock can only come from the
  // abandoned thread.
  control->SetFrameClock(next);
  ASSERT_TRUE(control->Draw());
  ASSERT_TRUE(next->WaitForWaits(1));
  const QImage before = control->SurfaceImage();

  // Release makes the old wait return as if its delay had run out. The thread must then end
  // without a second wait, without changing the surface, and without moving ShownFrame off 0.
  clock->Release();  // the late thread wakes up; it must end without drawing
  ASSERT_TRUE(clock->WaitForReturns(1));
  QTest::qWait(100);
  EXPECT_EQ(clock->Waits().size(), 1u);
  EXPECT_EQ(next->Waits().size(), 1u);
  EXPECT_EQ(control->SurfaceImage(), before);
  EXPECT_EQ(control->ShownFrame(), 0);

  // The control may also go while a late thread still waits.
  auto late = std::make_shared<SteppedFrameClock>();
  late->IgnoreStop();
  // This stops the thread on `next`, which does hear the stop event, before the next clock is
  // swapped in.
  control->StopAnimation();
  control->SetFrameClock(late);
  ASSERT_TRUE(control->Draw());
  ASSERT_TRUE(late->WaitForWaits(1));
  // The control is destroyed while the late thread still waits. After Release, that thread must
  // finish without waiting again on the destroyed control.
  control.reset();
  late->Release();
  ASSERT_TRUE(late->WaitForReturns(1));
  QTest::qWait(100);
  EXPECT_EQ(late->Waits().size(), 1u);
}

TEST_F(PictureTest, LoadFailuresLeaveTheControlEmpty) {
  GifBuilder noImage(8, 8, kColours);
  noImage.GraphicControl(5, 1).Comment("no picture here").Trailer();
  GifBuilder noScreen(0, 0, kColours);
  noScreen.FilledImage(0, 0, 4, 4, kRed).FilledImage(0, 0, 4, 4, kGreen).Trailer();
  GifBuilder noDecodableFrame(8, 8, kColours);
  noDecodableFrame.GraphicControl(5, 1).Raw(UndecodableImage(0, 0, 8, 8));
  noDecodableFrame.GraphicControl(5, 1).Raw(UndecodableImage(0, 0, 8, 8)).Trailer();
  GifBuilder futureVersion(8, 8, kColours, "88a");
  futureVersion.FilledImage(0, 0, 8, 8, kRed).Trailer();
  const Bytes valid = ThreeFrames(1);

  struct Case {
    const char* name;
    Bytes bytes;
    bool isGif;
  };
  const Case cases[] = {
      {"GIF without an image", noImage.bytes(), true},
      {"header only", Bytes(valid.begin(), valid.begin() + 13), true},
      {"cut inside the first frame", Bytes(valid.begin(), valid.begin() + 60), true},
      {"logical screen of 0 x 0", noScreen.bytes(), true},
      {"no frame decodes", noDecodableFrame.bytes(), true},
      {"version 88a is no GIF and no other format", futureVersion.bytes(), false},
      {"not a picture", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, false},
      {"empty", Bytes{}, false},
  };
  for (const auto& c : cases) {
    // Each failing load follows a good load and draw, so it must also stop playback and drop the
    // previous surface.
    ASSERT_TRUE(Load(valid));
    ASSERT_TRUE(control->Draw());
    EXPECT_FALSE(Load(c.bytes)) << c.name;
    EXPECT_EQ(control->IsGif(), c.isGif) << c.name;
    EXPECT_FALSE(control->IsAnimatedGif()) << c.name;
    EXPECT_FALSE(control->IsPlaying()) << c.name;
    EXPECT_EQ(control->FrameCount(), 0) << c.name;
    EXPECT_FALSE(control->Draw()) << c.name;
    EXPECT_TRUE(control->SurfaceImage().isNull()) << c.name;
  }
  // Null data with a non-zero length must fail.
  EXPECT_FALSE(control->Load(nullptr, 10));
}

TEST_F(PictureTest, TruncatedAnimationsPlayOnlyTheFramesTheyHoldWhole) {
  GifBuilder b(20, 10, kColours);
  std::vector<std::size_t> ends;
  b.Application("NETSCAPE2.0", {1, 0, 0});
  b.GraphicControl(10, 1).FilledImage(0, 0, 20, 10, kRed);
  ends.push_back(b.bytes().size());
  b.Comment("between").GraphicControl(10, 3).Image(2, 2, 4, 4, Bytes(16, 1), {0x111111, 0x222222});
  ends.push_back(b.bytes().size());
  b.GraphicControl(10, 2).FilledImage(10, 0, 10, 10, kBlue);
  ends.push_back(b.bytes().size());
  b.Trailer();

  // The cut lengths are counted as in the scanner test. A cut with no whole frame must fail to
  // load, and one with two or more whole frames must animate that many. With exactly one whole
  // frame, only the absence of animation is required.
  for (std::size_t n = 0; n <= b.bytes().size(); ++n) {
    int whole = 0;
    for (std::size_t end : ends) whole += end <= n ? 1 : 0;
    const Bytes cut(b.bytes().begin(), b.bytes().begin() + static_cast<std::ptrdiff_t>(n));
    const bool loaded = Load(cut);
    if (whole == 0) {
      EXPECT_FALSE(loaded) << "cut at " << n;
    }
    if (whole >= 2) {
      EXPECT_TRUE(loaded) << "cut at " << n;
      EXPECT_EQ(control->FrameCount(), whole) << "cut at " << n;
    } else {
      EXPECT_FALSE(control->IsAnimatedGif()) << "cut at " << n;
    }
  }
}

TEST_F(PictureTest, FramesThatDoNotDecodeAreLeftOut) {
  GifBuilder b(8, 8, kColours);
  b.GraphicControl(10, 1).FilledImage(0, 0, 8, 8, kRed);
  b.GraphicControl(20, 1).Raw(UndecodableImage(0, 0, 8, 8));
  b.GraphicControl(30, 1).FilledImage(0, 0, 8, 8, kBlue).Trailer();
  ASSERT_TRUE(Load(b.bytes()));
  EXPECT_TRUE(control->IsAnimatedGif());
  // The undecodable middle frame is dropped. The waits are 100, 300 and then 100 again, frame 0
  // after the wrap, and the dropped frame's 200 never appears.
  EXPECT_EQ(control->FrameCount(), 2);
  ASSERT_TRUE(control->Draw());
  ASSERT_TRUE(clock->WaitForWaits(1));
  StepTo(2);
  StepTo(3);
  EXPECT_EQ(clock->Waits(), (std::vector<std::uint32_t>{100, 300, 100}));
}

// Row r of a w x h frame in colour r % 3: red, green, blue.
Bytes StripedRows(int width, int height) {
  // Used to check rows after decoding: if an interlaced frame's rows landed out of order, the
  // colours would fall on the wrong rows.
  Bytes pixels;
  for (int row = 0; row < height; ++row)
    pixels.insert(pixels.end(), static_cast<std::size_t>(width),
                  static_cast<std::uint8_t>(row % 3));
  return pixels;
}

TEST_F(PictureTest, AFrameLargerThanTheScreenDecodesWholeInterlacedOrNot) {
  const QRgb rowRgb[] = {kRedRgb, kGreenRgb, kBlueRgb};
  for (bool interlaced : {false, true}) {
    // An 8 x 6 screen; the second frame, 12 x 11 at (2, 1), reaches past it on two sides.
    GifBuilder b(8, 6, kColours);
    b.GraphicControl(10, 1).FilledImage(0, 0, 8, 6, kClear);
    b.GraphicControl(10, 1);
    if (interlaced)
      b.InterlacedImage(2, 1, 12, 11, StripedRows(12, 11));
    else
      b.Image(2, 1, 12, 11, StripedRows(12, 11));
    b.Trailer();

    DecodedPicture decoded;
    ASSERT_EQ(DecodePicture(b.bytes().data(), b.bytes().size(), decoded), DecodeResult::Animated);
    ASSERT_EQ(decoded.frames.size(), 2u);
    const PictureFrame& frame = decoded.frames[1];
    EXPECT_EQ(frame.offset, QPoint(2, 1));
    // The decoded picture keeps the frame's full 12 x 11 size rather than being clipped to the 8 x
    // 6 screen.
    ASSERT_EQ(frame.picture.size(), QSize(12, 11)) << interlaced;
    int wrong = 0;
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 12; ++x) wrong += frame.picture.pixel(x, y) != rowRgb[y % 3] ? 1 : 0;
    EXPECT_EQ(wrong, 0) << (interlaced ? "interlaced" : "in row order");

    // Drawn, the part on the screen shows the frame's rows.
    control = std::make_unique<CPictureEx>();
    clock = std::make_shared<SteppedFrameClock>();
    control->SetFrameClock(clock);
    ASSERT_TRUE(Load(b.bytes()));
    ASSERT_TRUE(control->Draw());
    // A step taken before the first wait begins stays in the clock's pass count. The first wait
    // then returns at once, and the check still lands in wait 2.
    StepTo(2);
    wrong = 0;
    for (int y = 1; y < 6; ++y)
      for (int x = 2; x < 8; ++x) wrong += Pixel(x, y) != rowRgb[(y - 1) % 3] ? 1 : 0;
    EXPECT_EQ(wrong, 0) << (interlaced ? "interlaced" : "in row order");
    control->StopAnimation();
  }
}

TEST_F(PictureTest, SmallFramesOnAHugeScreenAreDecodedAtTheirOwnSize) {
  // With the reader allowed 8 MB an image, a frame decoded on the 4000 x 4000 screen (64 MB)
  // would not decode at all.
  const int limit = QImageReader::allocationLimit();
  // Each 4000 x 4000 frame at 4 bytes a pixel would need 64 MB. With the limit at 8 MB, decoding
  // succeeds only if frames are decoded at their own size.
  QImageReader::setAllocationLimit(8);
  GifBuilder b(4000, 4000, kColours);
  for (int i = 0; i < 50; ++i) b.GraphicControl(1, 1).FilledImage(i * 70, i * 70, 10, 10, i % 3);
  b.Trailer();
  DecodedPicture decoded;
  const DecodeResult result = DecodePicture(b.bytes().data(), b.bytes().size(), decoded);
  // The limit is restored before any assertion can return early from the test.
  QImageReader::setAllocationLimit(limit);

  ASSERT_EQ(result, DecodeResult::Animated);
  EXPECT_EQ(decoded.size, QSize(4000, 4000));
  ASSERT_EQ(decoded.frames.size(), 50u);
  const QRgb rgb[] = {kRedRgb, kGreenRgb, kBlueRgb};
  for (int i = 0; i < 50; ++i) {
    const PictureFrame& frame = decoded.frames[static_cast<std::size_t>(i)];
    EXPECT_EQ(frame.picture.size(), QSize(10, 10)) << i;
    EXPECT_EQ(frame.offset, QPoint(i * 70, i * 70)) << i;
    EXPECT_EQ(frame.picture.pixel(9, 9), rgb[i % 3]) << i;
  }
}

TEST_F(PictureTest, BackgroundColourIsTheButtonFaceAfterLoad) {
  EXPECT_EQ(control->BackgroundColor(), QColor(Qt::white));
  control->SetBackgroundColor(QColor(kMagentaRgb));  // not ready: nothing happens
  EXPECT_EQ(control->BackgroundColor(), QColor(Qt::white));

  // The GIF's own background index names blue; the control does not use it.
  Bytes bytes = ThreeFrames(1);
  // Byte 11 is the screen descriptor's background index, after the 6-byte signature, the 4 size
  // bytes and the flags.
  bytes[11] = kBlue;
  ASSERT_TRUE(Load(bytes));
  EXPECT_EQ(control->BackgroundColor(), control->palette().color(QPalette::Button));
  // Frame 0 covers only columns 0 to 13, so (17, 2) still shows the colour a new surface is filled
  // with.
  EXPECT_EQ(Pixel(17, 2), MenuRgb()) << "a new surface is filled with the menu colour";

  control->SetBackgroundColor(QColor(kMagentaRgb));
  EXPECT_EQ(control->BackgroundColor(), QColor(kMagentaRgb));
  const QImage surface = control->SurfaceImage();
  // SetBackgroundColor refills the whole surface, even the part frame 0 would cover, because
  // nothing has been drawn since the load.
  for (int y = 0; y < surface.height(); ++y)
    for (int x = 0; x < surface.width(); ++x) ASSERT_EQ(surface.pixel(x, y), kMagentaRgb);

  control->Unload();
  EXPECT_EQ(control->BackgroundColor(), QColor(Qt::white));
  EXPECT_FALSE(control->Draw());
}

TEST_F(PictureTest, PaintRectChoosesThePartOfThePictureShown) {
  QImage source(60, 50, QImage::Format_RGB32);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 60; ++x) source.setPixel(x, y, qRgb(x * 4, y * 5, 128));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(source.save(&buffer, "PNG"));
  ASSERT_TRUE(control->Load(bytes.constData(), bytes.size()));
  ASSERT_TRUE(control->Draw());

  // The widget takes the picture's 60 x 50 size. Converting to RGB32 makes the comparison one of
  // like formats.
  const QImage whole = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(whole.size(), QSize(60, 50));
  EXPECT_EQ(whole, source);

  const QRect part(10, 10, 40, 30);
  control->SetPaintRect(part);
  EXPECT_EQ(control->GetPaintRect(), part);
  const QImage shown = control->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // After SetPaintRect, the widget's top-left 40 x 30 shows the source from (10, 10) onwards.
  EXPECT_EQ(shown.copy(0, 0, 40, 30), source.copy(part));
}

TEST_F(PictureTest, LoadsFromFilesAndResourcesAndKeepsThePictureWhenOneCannotBeRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("three.gif");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const Bytes bytes = ThreeFrames(2);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  ASSERT_TRUE(control->Load(path));
  EXPECT_EQ(control->FrameCount(), 3);
  // A missing file and a folder both fail, and the three frames loaded before are kept.
  EXPECT_FALSE(control->Load(dir.filePath("missing.gif")));
  EXPECT_FALSE(control->Load(dir.path()));  // a folder is no file
  EXPECT_EQ(control->FrameCount(), 3);
  EXPECT_TRUE(control->Draw());
  control->StopAnimation();

  // Loads resource "165" of type "ANIM", a 200 x 57 animation of four frames. A wrong name or type
  // fails and keeps it.
  ASSERT_TRUE(control->Load(QStringLiteral("165"), QStringLiteral("ANIM")));
  EXPECT_EQ(control->PictureSize(), QSize(200, 57));
  EXPECT_EQ(control->FrameCount(), 4);
  EXPECT_FALSE(control->Load(QStringLiteral("999"), QStringLiteral("ANIM")));
  EXPECT_FALSE(control->Load(QStringLiteral("165"), QStringLiteral("GIF")));
  EXPECT_EQ(control->FrameCount(), 4);
}

TEST_F(PictureTest, WaitAnimationFillsItsBarOneSegmentPerFrame) {
  ASSERT_TRUE(control->Load(QStringLiteral("165"), QStringLiteral("ANIM")));
  ASSERT_EQ(control->FrameCount(), 4);
  // The artwork: an empty band on top for the dialog's text, then four segments 38 pixels
  // wide, 6 apart, centred, from row 30 to 47.
  auto segmentCentre = [](int i) { return QPoint(15 + i * 44 + 19, 39); };
  // A segment counts as filled when its blue exceeds its red by more than 60, and as empty when
  // all three channels exceed 200.
  auto filled = [&](int i) {
    const QRgb p = Pixel(segmentCentre(i).x(), segmentCentre(i).y());
    return qBlue(p) > qRed(p) + 60;
  };
  auto empty = [&](int i) {
    const QRgb p = Pixel(segmentCentre(i).x(), segmentCentre(i).y());
    return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
  };
  ASSERT_TRUE(control->Draw());
  ASSERT_TRUE(clock->WaitForWaits(1));
  EXPECT_TRUE(filled(0));
  EXPECT_TRUE(empty(1) && empty(2) && empty(3));
  EXPECT_EQ(Pixel(100, 8), MenuRgb()) << "the top band is transparent";
  for (std::size_t n = 2; n <= 4; ++n) {
    // At wait n the first n segments are filled and the rest are empty.
    StepTo(n);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(filled(i), i < static_cast<int>(n)) << "frame " << n << " segment " << i;
  }
  StepTo(5);  // cleared and started again
  EXPECT_TRUE(filled(0));
  EXPECT_TRUE(empty(1) && empty(2) && empty(3));
  // Before the wrap the top band showed the new surface's menu colour; after the end-of-loop clear
  // it shows the background colour.
  EXPECT_EQ(Pixel(100, 8), control->BackgroundColor().rgb());
  // All five waits, the fifth being frame 0 again, are 200 ms.
  EXPECT_EQ(clock->Waits(), (std::vector<std::uint32_t>{200, 200, 200, 200, 200}));
}
