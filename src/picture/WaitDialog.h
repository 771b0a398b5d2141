#pragma once
// The "Please Wait..." dialog that the main frame shows, modeless, while a long operation
// runs: the text over the animated picture (the "ANIM" resource 165), and one optional line of
// detail beneath, e.g. which file of how many is being installed. While a file is sent to the
// phone it also shows the transfer (a progress bar, bytes sent of total, the time left) and
// may offer "Cancel" (also Esc). Showing it starts the animation; hiding it stops it. While
// shown it cannot be closed by the user.
#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tarrowby {

class CPictureEx;

class WaitDialog : public QDialog {
  Q_OBJECT

 public:
  // The dialog's size without a detail line.
  static constexpr int kWidth = 204;
  static constexpr int kHeight = 61;

  explicit WaitDialog(QWidget* parent = nullptr);

  // The line beneath the picture; empty hides it (and the dialog shrinks back).
  void setDetail(const QString& detail);
  QString detail() const;
  // Moves the dialog so that it is centred over its parent (or the screen without one).
  void centreOverParent();

  // The transfer beneath the detail line: permille 0..1000 of the bar, "12.5 KB of 300.0 KB",
  // and the time left (empty until it can be estimated).
  void showTransfer(int permille, const QString& bytes, const QString& timeLeft);
  void hideTransfer();
  bool transferShown() const;
  // Offers "Cancel" (the button, Esc and the button's accessible press) or takes it away.
  void setCancelable(bool cancelable);
  bool cancelable() const;

  CPictureEx* picture() const { return m_picture; }
  QProgressBar* progressBar() const { return m_bar; }
  QPushButton* cancelButton() const { return m_cancel; }
  QString bytesText() const;
  QString timeLeftText() const;

 signals:
  // The user asked to stop the transfer; the button stays disabled until offered again.
  void cancelRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void layOut();
  void cancel();

  CPictureEx* m_picture;
  QLabel* m_text;
  QLabel* m_detail;
  QString m_detailText;
  QProgressBar* m_bar;
  QLabel* m_bytes;
  QLabel* m_timeLeft;
  QPushButton* m_cancel;
};

}  // namespace tarrowby
