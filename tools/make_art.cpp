// Draws the program's artwork: the splash picture and its mask (white is outside the window),
// and the application icon. Writes PNG files; make_art.sh turns the splash pair into the GIFs
// kept in src/app/resources.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 300;
const QPointF kEmblemCentre(98, 64);
constexpr double kEmblemRadius = 62;

const QColor kNavy(0x12, 0x30, 0x52);
const QColor kTeal(0x0c, 0x7a, 0x84);
const QColor kEdge(0x08, 0x1b, 0x2e);
const QColor kAmber(0xf2, 0xa9, 0x3b);
const QColor kMist(0xc9, 0xe8, 0xec);

// The window's outline: a card with rounded corners and a round emblem rising above its top.
QPainterPath outline() {
  QPainterPath card;
  card.addRoundedRect(QRectF(2, 30, kWidth - 4, kHeight - 32), 26, 26);
  QPainterPath emblem;
  emblem.addEllipse(kEmblemCentre, kEmblemRadius, kEmblemRadius);
  return card.united(emblem);
}

// A phone with an arrow coming down into it, centred on c, about size s across.
void drawPhoneGlyph(QPainter& p, QPointF c, double s) {
  QRectF body(c.x() - s * 0.26, c.y() - s * 0.40, s * 0.52, s * 0.86);
  p.setPen(Qt::NoPen);
  p.setBrush(kNavy);
  p.drawRoundedRect(body, s * 0.08, s * 0.08);
  QRectF screen = body.adjusted(s * 0.06, s * 0.10, -s * 0.06, -s * 0.24);
  QLinearGradient glass(screen.topLeft(), screen.bottomRight());
  glass.setColorAt(0, QColor(0x39, 0xb8, 0xc2));
  glass.setColorAt(1, kTeal);
  p.setBrush(glass);
  p.drawRoundedRect(screen, s * 0.03, s * 0.03);
  p.setBrush(kMist);
  p.drawEllipse(QPointF(body.center().x(), body.bottom() - s * 0.12), s * 0.05, s * 0.05);

  // The arrow: a shaft and a head, amber with a dark rim so it reads on the screen.
  QPainterPath arrow;
  const double x = c.x(), top = c.y() - s * 0.56, tip = c.y() + s * 0.12;
  arrow.moveTo(x - s * 0.07, top);
  arrow.lineTo(x + s * 0.07, top);
  arrow.lineTo(x + s * 0.07, tip - s * 0.16);
  arrow.lineTo(x + s * 0.18, tip - s * 0.16);
  arrow.lineTo(x, tip);
  arrow.lineTo(x - s * 0.18, tip - s * 0.16);
  arrow.lineTo(x - s * 0.07, tip - s * 0.16);
  arrow.closeSubpath();
  p.setPen(QPen(kEdge, s * 0.025, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kAmber);
  p.drawPath(arrow);
}

void drawEmblem(QPainter& p, QPointF c, double r) {
  QRadialGradient face(c - QPointF(r * 0.3, r * 0.3), r * 1.4);
  face.setColorAt(0, QColor(0xff, 0xff, 0xff));
  face.setColorAt(1, QColor(0xd6, 0xe6, 0xee));
  p.setPen(QPen(kAmber, r * 0.09));
  p.setBrush(face);
  p.drawEllipse(c, r - r * 0.045, r - r * 0.045);
  drawPhoneGlyph(p, c + QPointF(0, r * 0.06), r * 1.05);
}

QImage splash() {
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QPainterPath shape = outline();

  // The card, with faint rings spreading from its right side like a signal.
  QLinearGradient fill(0, 30, kWidth, kHeight);
  fill.setColorAt(0, kNavy);
  fill.setColorAt(1, kTeal);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawPath(shape);
  p.save();
  p.setClipPath(shape);
  p.setBrush(Qt::NoBrush);
  for (int i = 1; i <= 5; ++i) {
    p.setPen(QPen(QColor(255, 255, 255, 26 - i * 3), 10));
    p.drawEllipse(QPointF(kWidth + 40, kHeight + 10), 70.0 * i, 70.0 * i);
  }
  p.restore();

  // A dark rim drawn across the outline, so the shaped window's edge pixels are all rim.
  p.setPen(QPen(kEdge, 3));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);

  drawEmblem(p, kEmblemCentre, kEmblemRadius);

  QFont title(QStringLiteral("DejaVu Sans"));
  title.setPixelSize(46);
  title.setBold(true);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QPointF(182, 104), QStringLiteral("Tarrowby"));

  QFont sub(QStringLiteral("DejaVu Sans"));
  sub.setPixelSize(16);
  p.setFont(sub);
  p.setPen(kMist);
  p.drawText(QPointF(184, 132), QStringLiteral("Developer content loader"));
  p.setPen(QPen(kAmber, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(186, 150), QPointF(268, 150));

  QFont small(QStringLiteral("DejaVu Sans"));
  small.setPixelSize(13);
  p.setFont(small);
  p.setPen(kMist);
  p.drawText(QRectF(40, 172, kWidth - 80, 20), Qt::AlignLeft,
             QStringLiteral("J2ME applications  \u00b7  ring tones  \u00b7  wallpapers"));
  p.setPen(QColor(255, 255, 255, 170));
  p.drawText(QRectF(40, 246, 260, 20), Qt::AlignLeft,
             QStringLiteral("Connecting to the developer server\u2026"));

  QFont maker(QStringLiteral("DejaVu Sans"));
  maker.setPixelSize(14);
  maker.setBold(true);
  p.setFont(maker);
  p.setPen(Qt::white);
  p.drawText(QRectF(kWidth - 200, 244, 170, 22), Qt::AlignRight, QStringLiteral("Norvane Inc."));
  p.end();
  return img;
}

// The same outline, filled without smoothing: black inside, pure white outside.
QImage mask() {
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawPath(outline());
  p.end();
  return img;
}

QImage icon(int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  drawEmblem(p, QPointF(size / 2.0, size / 2.0), size / 2.0 - 1);
  p.end();
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_art OUTPUT_FOLDER\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  bool ok = splash().save(out + "/splash.png") && mask().save(out + "/splash_mask.png") &&
            icon(64).save(out + "/app_icon.png");
  // The desktop's icon theme sizes, drawn at each size rather than scaled.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    ok = ok && icon(size).save(out + QStringLiteral("/tarrowby-%1.png").arg(size));
  return ok ? 0 : 1;
}
