#include "CWallpaperLoaderView.h"

#include "LoaderTexts.h"

namespace tarrowby {

CWallpaperLoaderView::CWallpaperLoaderView(LoaderFrame& frame, QWidget* parent)
    : CContentLoaderView(frame,
                         {ContentKind::Wallpaper(), 1025, 1026, 1027,
                          loader_text::kWallpaperAddButton, loader_text::kWallpaperHelp},
                         parent) {}

}  // namespace tarrowby
