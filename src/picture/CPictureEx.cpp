/*
 * Implements the picture widget as a thin Qt shell over a PicturePlayer. Each Load variant reduces
 * its source to a byte block for the player. The setters forward their value and then repaint, and
 * painting hands the widget's painter to the player. The nested WidgetHost is how the player
 * reaches back to the widget to resize it, repaint it and read palette colours. m_host is declared
 * before m_player, so it is built first, and the player can hold a reference to it.
 */
#include "CPictureEx.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPalette>
#include <new>

#include "PictureResources.h"
#include "PictureTrace.h"

namespace tarrowby {

CPictureEx::CPictureEx(QWidget* parent) : QWidget(parent), m_host(*this), m_player(m_host) {
  InitPictureResources();
}

CPictureEx::~CPictureEx() {
  // The animation thread must be gone before the widget is.
  m_player.Unload();
}

bool CPictureEx::Load(const void* block, std::int64_t size) {
  return m_player.Load(static_cast<const std::uint8_t*>(block), size);
}

bool CPictureEx::Load(const QString& fileName) {
  const QByteArray name = fileName.toLocal8Bit();
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    PictureTrace("Load (file): Error opening file %s\n", name.constData());
    return false;
  }
  QByteArray bytes;
  try {
    bytes = file.readAll();
  } catch (const std::bad_alloc&) {
    PictureTrace("Load (file): Error allocating memory\n");
    return false;
  }
  // A short read, with fewer bytes than the file's size, also counts as a failure.
  if (file.error() != QFileDevice::NoError || bytes.size() != file.size()) {
    PictureTrace("Load (file): An exception occured while reading the file %s\n", name.constData());
    return false;
  }
  // The block belongs to this function; the player's Load is documented as not keeping it.
  return Load(bytes.constData(), bytes.size());
}

bool CPictureEx::Load(const QString& resourceName, const QString& resourceType) {
  const QByteArray name = resourceName.toLocal8Bit();
  QFile resource(QStringLiteral(":/%1/%2").arg(resourceType, resourceName));
  if (!resource.open(QIODevice::ReadOnly)) {
    PictureTrace("Load (resource): Error loading resource %s\n", name.constData());
    return false;
  }
  const QByteArray bytes = resource.readAll();
  // A resource that reads short is treated the same as a missing one.
  if (bytes.size() != resource.size()) {
    PictureTrace("Load (resource): Error loading resource %s\n", name.constData());
    return false;
  }
  return Load(bytes.constData(), bytes.size());
}

void CPictureEx::SetBackgroundColor(const QColor& colour) {
  m_player.SetBackgroundColor(colour);
  update();
}

void CPictureEx::SetPaintRect(const QRect& rect) {
  m_player.SetPaintRect(rect);
  update();
}

QSize CPictureEx::sizeHint() const {
  const QSize picture = m_player.PictureSize();
  // An invalid or empty picture size, as before any load, falls back to QWidget's default hint.
  return picture.isValid() && !picture.isEmpty() ? picture : QWidget::sizeHint();
}

void CPictureEx::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The player copies only its surface, so the widget itself never decodes anything.
  m_player.OnPaint(painter);
}

void CPictureEx::WidgetHost::ResizeWindow(QSize size) {
  m_control.resize(size);
  // updateGeometry lets a layout pick up the new sizeHint, which now follows the picture.
  m_control.updateGeometry();
}

void CPictureEx::WidgetHost::Invalidate() {
  // Posted, so the animation thread never touches the widget itself.
  QMetaObject::invokeMethod(
      &m_control, [control = &m_control] { control->update(); }, Qt::QueuedConnection);
}

QColor CPictureEx::WidgetHost::ButtonFaceColor() const {
  // Read from this widget's own palette.
  return m_control.palette().color(QPalette::Button);
}

QColor CPictureEx::WidgetHost::MenuColor() const {
  // Unlike the button colour, this comes from the application palette for QMenu.
  return QApplication::palette("QMenu").color(QPalette::Window);
}

}  // namespace tarrowby
