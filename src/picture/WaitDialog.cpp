#include "WaitDialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "CPictureEx.h"

namespace tarrowby {

namespace {
constexpr int kMargin = 2;           // around the picture: 200x57 in a 204x61 dialog
constexpr int kTextBandHeight = 22;  // the picture's empty top band, where the text sits
constexpr int kBarHeight = 14;
}  // namespace

WaitDialog::WaitDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_picture(new CPictureEx(this)),
      m_text(new QLabel(QStringLiteral("Please Wait..."), this)),
      m_detail(new QLabel(this)),
      m_bar(new QProgressBar(this)),
      m_bytes(new QLabel(this)),
      m_timeLeft(new QLabel(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)) {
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
  // The transfer: a plain bar (no busy animation: it moves only when bytes move).
  m_bar->setRange(0, 1000);
  m_bar->setTextVisible(false);
  m_bar->setAccessibleName(QStringLiteral("Transfer progress"));
  for (QLabel* line : {m_bytes, m_timeLeft}) {
    line->setAlignment(Qt::AlignCenter);
    line->setTextFormat(Qt::PlainText);
  }
  m_bar->hide();
  m_bytes->hide();
  m_timeLeft->hide();
  m_cancel->setAccessibleName(QStringLiteral("Cancel"));
  m_cancel->setAccessibleDescription(QStringLiteral("Stops the install in progress"));
  m_cancel->setAutoDefault(false);
  m_cancel->hide();
  connect(m_cancel, &QPushButton::clicked, this, &WaitDialog::cancel);
  layOut();
}

void WaitDialog::showTransfer(int permille, const QString& bytes, const QString& timeLeft) {
  m_bar->setValue(permille < 0 ? 0 : permille > 1000 ? 1000 : permille);
  m_bytes->setText(bytes);
  m_timeLeft->setText(timeLeft);
  if (m_bar->isHidden()) {
    m_bar->show();
    m_bytes->show();
    m_timeLeft->show();
    layOut();
  }
}

void WaitDialog::hideTransfer() {
  if (m_bar->isHidden()) return;
  m_bar->hide();
  m_bytes->hide();
  m_timeLeft->hide();
  m_bar->setValue(0);
  m_bytes->clear();
  m_timeLeft->clear();
  layOut();
}

bool WaitDialog::transferShown() const { return !m_bar->isHidden(); }

void WaitDialog::setCancelable(bool cancelable) {
  m_cancel->setEnabled(cancelable);
  if (cancelable == !m_cancel->isHidden()) return;
  m_cancel->setVisible(cancelable);
  if (cancelable) m_cancel->setFocus();
  layOut();
}

bool WaitDialog::cancelable() const { return !m_cancel->isHidden() && m_cancel->isEnabled(); }

QString WaitDialog::bytesText() const { return m_bytes->text(); }

QString WaitDialog::timeLeftText() const { return m_timeLeft->text(); }

void WaitDialog::cancel() {
  if (!cancelable()) return;
  // Once: the request stops at its next piece, which may take a moment on a slow line.
  m_cancel->setEnabled(false);
  emit cancelRequested();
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
  m_picture->move(kMargin, kMargin);
  m_text->setGeometry(kMargin, kMargin, pictureWidth, kTextBandHeight);
  int height = kHeight;
  const int line = m_detail->fontMetrics().height();
  auto place = [&](QWidget* widget, int rowHeight) {
    widget->setGeometry(kMargin, height - kMargin, pictureWidth, rowHeight);
    height += rowHeight + kMargin;
  };
  if (!m_detail->isHidden()) place(m_detail, line);
  if (!m_bar->isHidden()) {
    place(m_bar, kBarHeight);
    place(m_bytes, line);
    place(m_timeLeft, line);
  }
  if (!m_cancel->isHidden()) {
    const QSize button = m_cancel->sizeHint();
    m_cancel->setGeometry((kWidth - button.width()) / 2, height - kMargin, button.width(),
                          button.height());
    height += button.height() + kMargin;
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
    cancel();         // Esc is Cancel while one is offered
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace tarrowby
