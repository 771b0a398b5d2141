#include "CMidiLoaderView.h"

#include "LoaderTexts.h"

namespace tarrowby {

CMidiLoaderView::CMidiLoaderView(LoaderFrame& frame, QWidget* parent)
    : CContentLoaderView(frame,
                         {ContentKind::RingTone(), 1017, 1018, 1020,
                          loader_text::kRingToneAddButton, loader_text::kRingToneHelp},
                         parent) {}

}  // namespace tarrowby
