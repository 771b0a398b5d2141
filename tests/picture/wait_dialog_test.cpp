/*
 * Checks a WaitDialog built fresh for each test as a child of a shown 800×600 main window. The
 * dialog is a modeless "Please Wait..." box whose picture animation plays only while the dialog is
 * shown. The user cannot close it, and only its owner's hide() removes it. An optional detail line
 * and an optional transfer area with a progress bar and Cancel button each make it taller but
 * never wider. Esc or Cancel sends cancelRequested once, and only while cancelling is allowed.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

#include "QtTestApp.h"
#include "picture/CPictureEx.h"
#include "picture/WaitDialog.h"

using namespace tarrowby;
using namespace tarrowby::test;

namespace {

// Searches every descendant label, not just direct children, and returns the first whose text
// matches exactly, or nullptr; tests find labels by what they show, not by name.
QLabel* LabelWithText(const QWidget& dialog, const QString& text) {
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (label->text() == text) return label;
  return nullptr;
}

class WaitDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame.setGeometry(100, 80, 800, 600);
    frame.show();
    dialog = new WaitDialog(&frame);
  }
  // Members are built in declaration order, so the application exists before the frame widget is
  // constructed.
  QApplication& app = TestApp();  // before any widget
  QMainWindow frame;
  WaitDialog* dialog = nullptr;  // owned by the frame
};

}  // namespace

TEST_F(WaitDialogTest, IsAModelessPleaseWaitWithTheAnimationLoaded) {
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->size(), QSize(WaitDialog::kWidth, WaitDialog::kHeight));
  QLabel* text = LabelWithText(*dialog, QStringLiteral("Please Wait..."));
  ASSERT_NE(text, nullptr);
  CPictureEx* picture = dialog->picture();
  // The size and frame count pin down which animation the dialog loads; any other resource changes
  // both.
  EXPECT_EQ(picture->PictureSize(), QSize(200, 57));
  EXPECT_EQ(picture->FrameCount(), 4);
  EXPECT_TRUE(dialog->rect().contains(picture->geometry()));
  // Before the first show the picture is neither visible nor playing: playback follows the
  // dialog's visibility.
  EXPECT_FALSE(picture->isVisible());
  EXPECT_FALSE(picture->IsPlaying());
}

TEST_F(WaitDialogTest, ShowingPlaysTheAnimationAndHidingStopsIt) {
  CPictureEx* picture = dialog->picture();
  // A second round proves a later show restarts the animation that the previous hide stopped.
  for (int round = 0; round < 2; ++round) {
    dialog->show();
    EXPECT_TRUE(picture->isVisible()) << round;
    // Playing may start only once the event loop runs, so this polls; visibility, by contrast,
    // changes at once.
    EXPECT_TRUE(WaitUntil([&] { return picture->IsPlaying(); })) << round;
    dialog->hide();
    EXPECT_FALSE(picture->isVisible()) << round;
    // Hiding stops playback at once, with no waiting.
    EXPECT_FALSE(picture->IsPlaying()) << round;
  }
}

TEST_F(WaitDialogTest, TheUserCannotCloseItWhileTheWorkRuns) {
  dialog->show();
  // close() returns false because the close request is refused.
  EXPECT_FALSE(dialog->close());
  EXPECT_TRUE(dialog->isVisible());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dialog, &escape);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->picture()->IsPlaying() ||
              WaitUntil([&] { return dialog->picture()->IsPlaying(); }));
  dialog->hide();  // the owner hides it when the work is done
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(WaitDialogTest, DetailLineShowsBeneathThePictureAndGoesWhenEmpty) {
  const QString detail = QStringLiteral("Installing file 2 of 5: Game.jad");
  dialog->setDetail(detail);
  dialog->show();
  EXPECT_EQ(dialog->detail(), detail);
  QLabel* line = LabelWithText(*dialog, detail);
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(dialog->width(), WaitDialog::kWidth);
  // A detail line adds height only; the width stays fixed.
  EXPECT_GT(dialog->height(), WaitDialog::kHeight);
  EXPECT_GE(line->geometry().top(), dialog->picture()->geometry().bottom());
  EXPECT_LE(line->geometry().bottom(), dialog->height());

  // A long name is shortened to the dialog's width rather than widening it.
  dialog->setDetail(QStringLiteral("Installing file 5 of 5: ") + QString(200, QLatin1Char('x')) +
                    QStringLiteral(".jad"));
  EXPECT_EQ(dialog->width(), WaitDialog::kWidth);

  // An empty detail hides the existing label rather than deleting it, so line is still valid here,
  // and the size falls back to the plain one.
  dialog->setDetail(QString());
  EXPECT_EQ(dialog->detail(), QString());
  EXPECT_FALSE(line->isVisible());
  EXPECT_EQ(dialog->size(), QSize(WaitDialog::kWidth, WaitDialog::kHeight));
}

TEST_F(WaitDialogTest, CentresOverItsParent) {
  dialog->show();
  // The second placement moves and resizes the parent, so centring is checked after the parent
  // changes, not just on first show.
  for (const QRect& placement : {QRect(100, 80, 800, 600), QRect(400, 300, 500, 400)}) {
    frame.setGeometry(placement);
    dialog->centreOverParent();
    const QPoint gap = dialog->frameGeometry().center() - frame.frameGeometry().center();
    // A gap of at most 2 allows one pixel of rounding per axis when halving odd sizes.
    EXPECT_LE(gap.manhattanLength(), 2) << gap.x() << "," << gap.y();
  }
}

TEST_F(WaitDialogTest, TransferAndCancelShowBeneathTheDetailAndGoAgain) {
  QSignalSpy cancels(dialog, &WaitDialog::cancelRequested);
  dialog->setDetail(QStringLiteral("Installing file 1 of 1: Game.jad"));
  dialog->show();
  // The height with a detail line but no transfer area; hiding the transfer must return to exactly
  // this.
  const int plainHeight = dialog->height();
  // Esc while no Cancel is offered changes nothing.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dialog, &escape);
  EXPECT_EQ(cancels.count(), 0);

  // The bar is filled directly with the value 420; the third argument is left empty.
  dialog->showTransfer(420, QStringLiteral("42.0 KB of 100.0 KB"), QString());
  dialog->setCancelable(true);
  EXPECT_TRUE(dialog->transferShown());
  EXPECT_EQ(dialog->progressBar()->value(), 420);
  EXPECT_EQ(dialog->bytesText(), QStringLiteral("42.0 KB of 100.0 KB"));
  EXPECT_TRUE(dialog->cancelButton()->isVisible());
  EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(dialog->width(), WaitDialog::kWidth);
  EXPECT_GT(dialog->height(), plainHeight);
  // Everything lies beneath the picture, inside the dialog, in order.
  const QWidget* order[] = {dialog->picture(), dialog->progressBar(), dialog->cancelButton()};
  // Pairs consecutive widgets: i=1 puts the bar below the picture, and i=2 puts Cancel below the
  // bar.
  for (int i = 1; i < 3; ++i)
    EXPECT_GE(order[i]->geometry().top(), order[i - 1]->geometry().bottom()) << i;
  EXPECT_LE(dialog->cancelButton()->geometry().bottom(), dialog->height());

  // Esc is Cancel: asked once, the button then waits for the transfer to end.
  QApplication::sendEvent(dialog, &escape);
  EXPECT_EQ(cancels.count(), 1);
  // After one request cancelling is switched off, so the button click below sends nothing more and
  // the dialog stays until its owner hides it.
  EXPECT_FALSE(dialog->cancelable());
  dialog->cancelButton()->click();
  EXPECT_EQ(cancels.count(), 1);
  EXPECT_TRUE(dialog->isVisible());

  // Both calls are needed to return to plainHeight: one removes the bar, the other the button.
  dialog->hideTransfer();
  dialog->setCancelable(false);
  EXPECT_FALSE(dialog->transferShown());
  EXPECT_FALSE(dialog->cancelButton()->isVisible());
  EXPECT_EQ(dialog->height(), plainHeight);
}
