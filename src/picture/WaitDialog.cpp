#include "WaitDialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

#include "CPictureEx.h"

namespace tarrowby {

namespace {
constexpr int kMargin = 2;           // around the picture: 200x57 in a 204x61 dialog
constexpr int kTextBandHeight = 22;  // the picture's empty top band, where the text sits
}  // namespace

WaitDialog::WaitDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_picture(new CPictureEx(this)),
      m_text(new QLabel(QStringLiteral("Please Wait..."), this)),
      m_detail(new QLabel(this)) {
  setModal(false);
  setWindowTitle(QStringLiteral("Please Wait..."));
  m_picture->Load(QStringLiteral("165"), QStringLiteral("ANIM"));
  m_picture->hide();
  // The text lies over the picture's empty band; it is drawn above the picture.
  m_text->setAlignment(Qt::AlignCenter);
  m_text->raise();
  m_detail->setAlignment(Qt::AlignCenter);
  m_detail->setTextFormat(Qt::PlainText);
  m_detail->hide();
  layOut();
}

void WaitDialog::setDetail(const QString& detail) {
  // Elided to the dialog's width, so a long file name cannot widen it.
  m_detailText = detail;
  const int width = kWidth - 2 * kMargin;
  m_detail->setText(m_detail->fontMetrics().elidedText(detail, Qt::ElideMiddle, width));
  m_detail->setVisible(!detail.isEmpty());
  layOut();
}

QString WaitDialog::detail() const { return m_detailText; }

void WaitDialog::layOut() {
  const int pictureWidth = kWidth - 2 * kMargin;
  const int pictureHeight = kHeight - 2 * kMargin;
  m_picture->move(kMargin, kMargin);
  m_text->setGeometry(kMargin, kMargin, pictureWidth, kTextBandHeight);
  int height = kHeight;
  if (!m_detail->isHidden()) {
    const int line = m_detail->fontMetrics().height();
    m_detail->setGeometry(kMargin, kMargin + pictureHeight, pictureWidth, line);
    height += line + kMargin;
  }
  // Resized without moving; the size is fixed, the user cannot drag it.
  setFixedSize(kWidth, height);
}

void WaitDialog::centreOverParent() {
  QRect area;
  if (QWidget* owner = parentWidget()) {
    area = owner->window()->frameGeometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  } else {
    return;
  }
  QRect frame = frameGeometry();
  frame.moveCenter(area.center());
  move(frame.topLeft() + (pos() - frameGeometry().topLeft()));
}

void WaitDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  m_picture->show();
  m_picture->Draw();
}

void WaitDialog::hideEvent(QHideEvent* event) {
  m_picture->hide();
  m_picture->StopAnimation();
  QDialog::hideEvent(event);
}

void WaitDialog::closeEvent(QCloseEvent* event) {
  // The wait ends when the work does, not when the user closes the window.
  event->ignore();
}

void WaitDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // QDialog would reject (hide) the dialog
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace tarrowby
