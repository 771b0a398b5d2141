/*
 * Sets up the shared content loader view for ring tones; only the kind, the control ids and the
 * two texts differ from the wallpaper form.
 */
#include "CMidiLoaderView.h"

#include "LoaderTexts.h"

namespace tarrowby {

// Designated initializers must follow the settings struct's declaration order.
CMidiLoaderView::CMidiLoaderView(LoaderFrame& frame, QWidget* parent)
    : CContentLoaderView(frame,
                         {.kind = ContentKind::RingTone(),
                          .listId = 1017,
                          .addId = 1018,
                          .removeId = 1020,
                          .addText = loader_text::kRingToneAddButton,
                          .formatHelp = loader_text::kRingToneHelp},
                         parent) {}

}  // namespace tarrowby
