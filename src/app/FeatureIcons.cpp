/*
 * Paints the feature bar's icons in code. Each drawing function paints one icon in 32-unit
 * coordinates, and DrawFeatureIcon scales the painter to the requested pixel size and picks the
 * function by image index. FeatureIcon then gathers the 16 and 32 pixel renderings into one QIcon.
 * The functions share only the palette colours, and each sets its own pen and brush before
 * drawing.
 */
#include "FeatureIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace tarrowby {
namespace {

// The splash window's colours.
const QColor kNavy(0x12, 0x30, 0x52);
const QColor kTeal(0x0c, 0x7a, 0x84);
const QColor kAmber(0xf2, 0xa9, 0x3b);
const QColor kMist(0xc9, 0xe8, 0xec);

// A handset: body, screen, key.
void phone(QPainter& p, const QRectF& body) {
  p.setPen(Qt::NoPen);
  p.setBrush(kNavy);
  p.drawRoundedRect(body, 3, 3);
  p.setBrush(kMist);
  // The screen inset; applications repeats the same adjustment to place its tiles, so the two must
  // change together.
  p.drawRoundedRect(body.adjusted(2.5, 3.5, -2.5, -7), 1, 1);
  p.setBrush(kAmber);
  p.drawEllipse(QPointF(body.center().x(), body.bottom() - 3.5), 1.6, 1.6);
}

// 157: J2ME applications, a phone whose screen holds four application tiles.
void applications(QPainter& p) {
  const QRectF body(8, 2, 16, 28);
  phone(p, body);
  const QRectF screen = body.adjusted(2.5, 3.5, -2.5, -7);
  const double gap = 1.4;
  // Two columns and two rows, with three gaps across each: the screen is 11 by 17.5, so w = (11 -
  // 4.2) / 2 = 3.4 and h = (17.5 - 4.2) / 2 = 6.65.
  const double w = (screen.width() - 3 * gap) / 2, h = (screen.height() - 3 * gap) / 2;
  const QColor tiles[] = {kTeal, kAmber, kAmber, kTeal};
  for (int i = 0; i < 4; ++i) {
    p.setBrush(tiles[i]);
    // Tile i sits in column i % 2 and row i / 2; tile 3, for example, starts at x = 10.5 + 1.4 +
    // 4.8 = 16.7.
    p.drawRoundedRect(QRectF(screen.left() + gap + (i % 2) * (w + gap),
                             screen.top() + gap + (i / 2) * (h + gap), w, h),
                      0.8, 0.8);
  }
}

// 155: ring tones, two notes joined by an amber beam.
void ringTones(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kNavy);
  p.drawEllipse(QPointF(8.5, 25), 5, 4);
  p.drawEllipse(QPointF(22.5, 22), 5, 4);
  p.drawRect(QRectF(11.2, 7, 2.6, 18));
  p.drawRect(QRectF(25.2, 4, 2.6, 18));
  QPainterPath beam;
  beam.moveTo(11.2, 6.5);
  beam.lineTo(27.8, 3);
  beam.lineTo(27.8, 8.5);
  beam.lineTo(11.2, 12);
  beam.closeSubpath();
  p.setBrush(kAmber);
  p.drawPath(beam);
}

// 156: wallpaper, a framed picture of a hill under the sun.
void wallpaper(QPainter& p) {
  const QRectF frame(2, 5, 28, 22);
  p.setPen(Qt::NoPen);
  p.setBrush(kNavy);
  p.drawRoundedRect(frame, 2.5, 2.5);
  const QRectF sky = frame.adjusted(2.5, 2.5, -2.5, -2.5);
  p.setBrush(kMist);
  p.drawRect(sky);
  p.setBrush(kAmber);
  p.drawEllipse(QPointF(sky.right() - 5.5, sky.top() + 5), 3, 3);
  QPainterPath hills;
  // The ridge runs from the sky's bottom-left corner over a peak at left + 8 and down to the
  // bottom-right corner; closing along the bottom fills all below it.
  hills.moveTo(sky.left(), sky.bottom());
  hills.lineTo(sky.left(), sky.bottom() - 4);
  hills.lineTo(sky.left() + 8, sky.top() + 6);
  hills.lineTo(sky.left() + 14, sky.bottom() - 6);
  hills.lineTo(sky.left() + 18, sky.bottom() - 9);
  hills.lineTo(sky.right(), sky.bottom() - 3);
  hills.lineTo(sky.right(), sky.bottom());
  hills.closeSubpath();
  p.setBrush(kTeal);
  p.drawPath(hills);
}

// 133: the phone link, a handset with signal waves.
void phoneLink(QPainter& p) {
  phone(p, QRectF(4, 4, 14, 25));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kTeal, 2.2, Qt::SolidLine, Qt::RoundCap));
  // Qt arc angles are in sixteenths of a degree, counter-clockwise from three o'clock, so each
  // wave is centred on the horizontal to the handset's right.
  p.drawArc(QRectF(15, 6, 10, 12), -60 * 16, 120 * 16);
  p.setPen(QPen(kAmber, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(QRectF(15, 1, 16, 22), -55 * 16, 110 * 16);
}

// 134: preferences, a cog wheel.
void preferences(QPainter& p) {
  const QPointF c(16, 16);
  QPainterPath cog;
  const int teeth = 8;
  const double outer = 14.5, inner = 10.8;
  for (int i = 0; i < teeth * 4; ++i) {
    // Each tooth: rise, top, fall, root, a quarter of its angle each.
    const double angle = (i - 0.5) * M_PI * 2 / (teeth * 4);
    const double r = (i % 4 == 0 || i % 4 == 1) ? outer : inner;
    const QPointF point(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle));
    if (i == 0)
      cog.moveTo(point);
    else
      cog.lineTo(point);
  }
  cog.closeSubpath();
  QPainterPath hole;
  hole.addEllipse(c, 4.5, 4.5);
  p.setPen(Qt::NoPen);
  p.setBrush(kNavy);
  // Subtracting the hole leaves a ring, so a transparent gap shows between the cog and the smaller
  // amber hub drawn next.
  p.drawPath(cog.subtracted(hole));
  p.setBrush(kAmber);
  p.drawEllipse(c, 2.6, 2.6);
}

// 135: the developer server, a tower of two drive bays.
void server(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kNavy);
  p.drawRoundedRect(QRectF(6, 2, 20, 28), 2.5, 2.5);
  for (int bay = 0; bay < 2; ++bay) {
    const QRectF slot(9, 6 + bay * 8, 14, 5);
    p.setBrush(kMist);
    p.drawRoundedRect(slot, 1, 1);
    p.setBrush(bay == 0 ? kTeal : kAmber);
    p.drawEllipse(QPointF(slot.right() - 2.5, slot.center().y()), 1.3, 1.3);
  }
  p.setBrush(kTeal);
  p.drawRect(QRectF(9, 24, 14, 2));
}

// 163: download history, a clock face with a turning arrow round it.
void history(QPainter& p) {
  const QPointF c(16, 16);
  p.setPen(Qt::NoPen);
  p.setBrush(kNavy);
  p.drawEllipse(c, 11.5, 11.5);
  p.setBrush(kMist);
  p.drawEllipse(c, 9, 9);
  p.setPen(QPen(kNavy, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c, QPointF(16, 9.5));
  p.drawLine(c, QPointF(20.5, 18.5));
  p.setPen(QPen(kAmber, 2.4, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // The rectangle gives radius 14.5 around the centre; the arc runs counter-clockwise from 100 to
  // 220 degrees, over the face's upper left.
  p.drawArc(QRectF(1.5, 1.5, 29, 29), 100 * 16, 120 * 16);
  QPainterPath head;
  const double a = 100 * M_PI / 180;
  // The y term is subtracted because image y grows downwards: at 100 degrees the tip lands near
  // (13.5, 1.7), the arc's starting end.
  const QPointF tip(c.x() + 14.5 * std::cos(a), c.y() - 14.5 * std::sin(a));
  head.moveTo(tip + QPointF(4.5, -2.2));
  head.lineTo(tip + QPointF(-0.8, 3.8));
  head.lineTo(tip + QPointF(-1.5, -3.2));
  head.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kAmber);
  p.drawPath(head);
}

}  // namespace

QImage DrawFeatureIcon(int image, int size) {
  if (image < 0 || image >= kFeatureIconCount || size <= 0) return {};
  QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage's pixels are not initialised, so the fill provides the transparent ground.
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  // Maps the 32-unit grid onto the pixels: at 16 pixels every coordinate is scaled by 0.5.
  p.scale(size / 32.0, size / 32.0);
  switch (image) {
    case 0:
      applications(p);
      break;
    case 1:
      ringTones(p);
      break;
    case 2:
      wallpaper(p);
      break;
    case 3:
      phoneLink(p);
      break;
    case 4:
      preferences(p);
      break;
    case 5:
      server(p);
      break;
    case 6:
      history(p);
      break;
  }
  return icon;
}

QIcon FeatureIcon(int image) {
  QIcon icon;
  for (int size : {16, 32}) icon.addPixmap(QPixmap::fromImage(DrawFeatureIcon(image, size)));
  return icon;
}

}  // namespace tarrowby
