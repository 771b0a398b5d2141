#pragma once
// The borderless start-up window: picture 168, shaped by its mask 167 (white is outside).
#include <QImage>
#include <QWidget>

#include "common/Prompter.h"

namespace tarrowby {

class SplashWindow : public QWidget {
  Q_OBJECT

 public:
  // The resources the window is made of; tests may name others.
  struct Pictures {
    int mask = 167;
    int picture = 168;
    const char* type = "GIF";
  };

  explicit SplashWindow(Prompter& prompter, QWidget* parent = nullptr);
  SplashWindow(Prompter& prompter, Pictures pictures, QWidget* parent = nullptr);

  // Loads both pictures, sizes the window to the picture, centres it on the screen and shapes
  // it by the mask. When a picture is missing shows "Failed to load a required resource" and
  // returns false: the window then keeps its size and has no shape.
  bool initialise();

  const QImage& picture() const { return picture_; }
  // True when the mask left nothing of the window: it is then never shown.
  bool shapeIsEmpty() const { return shapeIsEmpty_; }

  // An empty shape shows nothing. Qt reads an empty mask region as "no mask", the whole
  // rectangle, so the window stays hidden instead.
  void setVisible(bool visible) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Prompter& prompter_;
  Pictures pictures_;
  QImage picture_;
  bool shapeIsEmpty_ = false;
};

}  // namespace tarrowby
