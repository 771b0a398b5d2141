#pragma once
// Asks for the proxy's user name and password when a proxy answers 407. OK is refused until
// both fields are filled.
#include <QDialog>
#include <QString>

#include <memory>

#include "common/Prompter.h"

class QLineEdit;

namespace tarrowby {

class CProxyAuthDlg : public QDialog {
  Q_OBJECT

 public:
  // prompter: where the dialog's own message goes; null for message boxes owned by the dialog.
  explicit CProxyAuthDlg(QWidget* parent = nullptr, Prompter* prompter = nullptr);
  ~CProxyAuthDlg() override;

  bool cancelled() const { return cancelled_; }
  const QString& userName() const { return userName_; }
  const QString& password() const { return password_; }
  // Forgets the password once the caller has taken it.
  void clearPassword();

  void accept() override;  // OK
  void reject() override;  // Cancel

 private:
  Prompter& prompter();

  Prompter* prompter_;
  std::unique_ptr<Prompter> ownPrompter_;  // made when no prompter was given
  QLineEdit* userEdit_;
  QLineEdit* passwordEdit_;
  bool cancelled_ = true;  // until OK is accepted
  QString userName_;
  QString password_;
};

}  // namespace tarrowby
