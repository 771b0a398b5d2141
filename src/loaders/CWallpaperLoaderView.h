#pragma once
// The form behind "Load Wallpaper": GIF pictures collected in the download list (1025),
// "&Add" (1026), "&Remove" (1027), "Down&load..." (1002).
#include "CContentLoaderView.h"

namespace tarrowby {

class CWallpaperLoaderView : public CContentLoaderView {
  Q_OBJECT

 public:
  explicit CWallpaperLoaderView(LoaderFrame& frame, QWidget* parent = nullptr);
};

}  // namespace tarrowby
