#pragma once
// The "Please Wait..." dialog that the main frame shows, modeless, while a long operation
// runs: the text over the animated picture (the "ANIM" resource 165), and one optional line of
// detail beneath, e.g. which file of how many is being installed. Showing it starts the
// animation; hiding it stops it. While shown it cannot be closed by the user.
#include <QDialog>
#include <QString>

class QLabel;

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

  CPictureEx* picture() const { return m_picture; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void layOut();

  CPictureEx* m_picture;
  QLabel* m_text;
  QLabel* m_detail;
  QString m_detailText;
};

}  // namespace tarrowby
