#pragma once
// What the picture player needs of the window that shows its surface.
#include <QColor>
#include <QSize>

namespace tarrowby {

class PictureHost {
 public:
  virtual ~PictureHost() = default;
  // Resizes the window to the picture, keeping its position and stacking order.
  virtual void ResizeWindow(QSize size) = 0;
  // Asks for a repaint without erasing. Called from the animation thread too.
  virtual void Invalidate() = 0;
  // The system's button face colour (the background colour after a load) and menu colour
  // (what a new surface is filled with).
  virtual QColor ButtonFaceColor() const = 0;
  virtual QColor MenuColor() const = 0;
};

}  // namespace tarrowby
