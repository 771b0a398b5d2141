/*
 * Sets up the shared content loader view for wallpapers; only the kind, the control ids and the
 * two texts differ from the ring tone form.
 */
#include "CWallpaperLoaderView.h"

#include "LoaderTexts.h"

namespace tarrowby {

// Designated initializers must follow the settings struct's declaration order.
CWallpaperLoaderView::CWallpaperLoaderView(LoaderFrame& frame, QWidget* parent)
    : CContentLoaderView(frame,
                         {.kind = ContentKind::Wallpaper(),
                          .listId = 1025,
                          .addId = 1026,
                          .removeId = 1027,
                          .addText = loader_text::kWallpaperAddButton,
                          .formatHelp = loader_text::kWallpaperHelp},
                         parent) {}

}  // namespace tarrowby
