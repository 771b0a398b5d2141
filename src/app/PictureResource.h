#pragma once
// Pictures kept in the program's resources under ":/<type>/<id>", e.g. ":/GIF/168".
#include <QImage>

namespace tarrowby {

// Decodes the resource into bitmap and gives its size: 1, or 0 when the resource is missing
// or cannot be decoded (the outputs are then left as they were).
int LoadPictureResource(int id, const char* type, QImage& bitmap, int& width, int& height);

}  // namespace tarrowby
