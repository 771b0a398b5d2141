/*
 * Reads a picture from the Qt resource system. It decodes into a local image first, so the outputs
 * change only when both reading and decoding succeed.
 */
#include "PictureResource.h"

#include <QFile>
#include <QString>

namespace tarrowby {

int LoadPictureResource(int id, const char* type, QImage& bitmap, int& width, int& height) {
  QFile resource(QStringLiteral(":/%1/%2").arg(QString::fromLatin1(type)).arg(id));
  if (!resource.open(QIODevice::ReadOnly)) return 0;
  QImage decoded;
  if (!decoded.loadFromData(resource.readAll()) || decoded.isNull()) return 0;
  bitmap = decoded;
  width = decoded.width();
  height = decoded.height();
  return 1;
}

}  // namespace tarrowby
