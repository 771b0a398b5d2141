#pragma once
// The feature bar's seven icons (resources 157, 155, 156, 133, 134, 135 and 163 in image order
// 0..6), drawn at run time in the program's colours: flat shapes on a 32-unit grid, painted at
// 16 and 32 pixels.
#include <QIcon>
#include <QImage>

namespace tarrowby {

inline constexpr int kFeatureIconCount = 7;

// The icon of image index 0..6 at size x size pixels, on a transparent ground; a null image
// for an index out of range.
QImage DrawFeatureIcon(int image, int size);

// The icon with both its 16 and 32 pixel forms.
QIcon FeatureIcon(int image);

}  // namespace tarrowby
