#pragma once
// A window shape from a mask picture: every run of non-transparent pixels in a row becomes a
// one-pixel-high rectangle; the rectangles are combined into the region in batches.
#include <QImage>
#include <QRegion>
#include <QRgb>

#include <optional>

namespace tarrowby {

inline constexpr int kRegionBatch = 2000;

// A pixel is transparent when each of its colour components lies between the transparent
// colour's component and that component plus the tolerance's (capped at 255). Nothing when the
// bitmap is missing. batch: how many rectangles are gathered before they join the region.
std::optional<QRegion> RegionFromBitmap(const QImage& bitmap, QRgb transparent, QRgb tolerance,
                                        int batch = kRegionBatch);

}  // namespace tarrowby
