/*
 * The constructor only records the resource ids; initialise loads the mask and picture, reporting
 * a failure through the prompter, then sizes the window to the picture, centres it on the primary
 * screen and shapes it from the mask. paintEvent draws the picture, or white when none is held.
 */
#include "SplashWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "PictureResource.h"
#include "RegionFromBitmap.h"
#include "common/StringTable.h"

namespace tarrowby {

SplashWindow::SplashWindow(Prompter& prompter, QWidget* parent)
    : SplashWindow(prompter, Pictures{}, parent) {}

SplashWindow::SplashWindow(Prompter& prompter, Pictures pictures, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      prompter_(prompter),
      pictures_(pictures) {
  // Every pixel is painted in paintEvent, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool SplashWindow::initialise() {
  QImage mask, picture;
  int maskWidth = 0, maskHeight = 0, width = 0, height = 0;
  if (!LoadPictureResource(pictures_.mask, pictures_.type, mask, maskWidth, maskHeight) ||
      !LoadPictureResource(pictures_.picture, pictures_.type, picture, width, height)) {
    prompter_.message(text(IDS_RESOURCE_LOAD_FAILED), kFrameworkCaption, Buttons::Ok);
    return false;
  }
  picture_ = picture;
  resize(width, height);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());
  // White, with a tolerance of 16 a component: only pure white is outside.
  if (std::optional<QRegion> shape =
          RegionFromBitmap(mask, qRgb(255, 255, 255), qRgb(16, 16, 16))) {
    // Reached only when the mask converted to a region; otherwise the window stays unshaped and
    // shapeIsEmpty_ keeps its value.
    shapeIsEmpty_ = shape->isEmpty();
    if (shapeIsEmpty_)
      hide();
    else
      setMask(*shape);
  }
  return true;
}

void SplashWindow::setVisible(bool visible) { QWidget::setVisible(visible && !shapeIsEmpty_); }

void SplashWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (picture_.isNull())
    painter.fillRect(rect(), Qt::white);
  else
    painter.drawImage(0, 0, picture_);
}

}  // namespace tarrowby
