// The splash window from the program's own pictures: its size, its shape from the mask, what
// it paints, and the message for a missing or broken picture.
#include <QtTest>

#include "app/PictureResource.h"
#include "app/RegionFromBitmap.h"
#include "app/SplashWindow.h"
#include "tests/support/common/ScriptedPrompter.h"

using namespace tarrowby;
using tarrowby::test::ScriptedPrompter;

// Uses the program's built-in pictures: ids 167 and 168 exist, 999 and 998 do not, 901 is present
// but not a picture, and 902 is an all-white mask.
class SplashTest : public QObject {
  Q_OBJECT

 private slots:
  void picturesLoadFromTheResources_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("result");
    QTest::newRow("mask") << 167 << 1;
    QTest::newRow("picture") << 168 << 1;
    QTest::newRow("missing") << 999 << 0;
    QTest::newRow("not a picture") << 901 << 0;
  }

  void picturesLoadFromTheResources() {
    QFETCH(int, id);
    QFETCH(int, result);
    QImage bitmap;
    int width = -1, height = -1;
    // On failure the outputs are left as they were: the image stays null and the sizes keep -1.
    QCOMPARE(LoadPictureResource(id, "GIF", bitmap, width, height), result);
    if (result) {
      QVERIFY(!bitmap.isNull());
      QCOMPARE(width, bitmap.width());
      QCOMPARE(height, bitmap.height());
    } else {
      QVERIFY(bitmap.isNull());
      QCOMPARE(width, -1);
      QCOMPARE(height, -1);
    }
  }

  void theWindowTakesThePictureSizeAndTheMaskShape() {
    QImage mask, picture;
    int mw = 0, mh = 0, w = 0, h = 0;
    QVERIFY(LoadPictureResource(167, "GIF", mask, mw, mh));
    QVERIFY(LoadPictureResource(168, "GIF", picture, w, h));
    // The mask and the picture have the same size, so one mask pixel matches each window pixel.
    QCOMPARE(QSize(mw, mh), QSize(w, h));

    ScriptedPrompter prompter;
    SplashWindow splash(prompter);
    // initialise succeeds without any message and gives the window the picture's size.
    QVERIFY(splash.initialise());
    QVERIFY(prompter.prompts().empty());
    QCOMPARE(splash.size(), QSize(w, h));

    // The shape: every non-white mask pixel, nothing else; neither empty nor the whole window.
    const QRegion shape = splash.mask();
    QVERIFY(!shape.isEmpty());
    QVERIFY(!shape.xored(QRegion(splash.rect())).isEmpty());
    // The window's mask equals the region built from the mask bitmap with white and a tolerance of
    // 16.
    QVERIFY(shape.xored(*RegionFromBitmap(mask, qRgb(255, 255, 255), qRgb(16, 16, 16))).isEmpty());
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (shape.contains(QPoint(x, y)) != ((mask.pixel(x, y) & 0xffffff) != 0xffffff)) ++wrong;
    QCOMPARE(wrong, 0);
    // Rounded corners are cut away; the middle is inside.
    QVERIFY(!shape.contains(QPoint(0, h - 1)));
    QVERIFY(!shape.contains(QPoint(w - 1, h - 1)));
    QVERIFY(shape.contains(QPoint(w / 2, h / 2)));

    // Centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // One pixel of slack allows for rounding when a size is odd.
    QVERIFY(qAbs(splash.geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(splash.geometry().center().y() - screen.center().y()) <= 1);

    // It paints the picture.
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    // The grab is converted to RGB32 so that its pixel values compare directly with the picture's.
    const QImage painted = splash.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected = picture.convertToFormat(QImage::Format_RGB32);
    for (QPoint p : {QPoint(w / 2, h / 2), QPoint(w / 3, h / 4), QPoint(w - 60, h - 40)})
      QCOMPARE(painted.pixel(p), expected.pixel(p));
  }

  void anAllWhiteMaskShowsNothing() {
    ScriptedPrompter prompter;
    SplashWindow splash(prompter, SplashWindow::Pictures{902, 168, "GIF"});
    QVERIFY(splash.initialise());
    QVERIFY(prompter.prompts().empty());
    // An all-white mask gives an empty shape; show() then leaves the window hidden rather than
    // showing an unshaped rectangle.
    QVERIFY(splash.shapeIsEmpty());
    splash.show();
    QCoreApplication::processEvents();
    QVERIFY(!splash.isVisible());
    // The native window, if one was created, must not be visible either.
    QVERIFY(!splash.windowHandle() || !splash.windowHandle()->isVisible());
    // Hiding it again is harmless.
    splash.hide();
    QVERIFY(!splash.isVisible());
  }

  void aMissingOrBrokenPictureIsReported_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("picture");
    QTest::newRow("picture missing") << 167 << 999;
    QTest::newRow("mask missing") << 998 << 168;
    QTest::newRow("picture broken") << 167 << 901;
  }

  void aMissingOrBrokenPictureIsReported() {
    QFETCH(int, mask);
    QFETCH(int, picture);
    ScriptedPrompter prompter;
    SplashWindow splash(prompter, SplashWindow::Pictures{mask, picture, "GIF"});
    const QSize before = splash.size();
    // Any missing or broken picture makes initialise return false.
    QVERIFY(!splash.initialise());
    auto prompts = prompter.prompts();
    QCOMPARE(int(prompts.size()), 1);
    QCOMPARE(QString::fromStdString(prompts[0].text),
             QString("Failed to load a required resource"));
    QCOMPARE(QString::fromStdString(prompts[0].caption), QString("Hubrix"));
    QVERIFY(prompts[0].buttons == Buttons::Ok);
    // A failure leaves the size, mask and picture as they were before initialise.
    QCOMPARE(splash.size(), before);
    QVERIFY(splash.mask().isEmpty());
    QVERIFY(splash.picture().isNull());
  }
};

QTEST_MAIN(SplashTest)
#include "splash_test.moc"
