#pragma once
// "User Login": takes the developer's user name and password and performs the login itself on
// OK. It always ends with OK after a login attempt, whatever its outcome, and with Cancel only
// when the user cancels (nothing is sent then). The login runs on a worker while the window
// keeps answering, the dialog greyed; its questions (proxy, certificate, failure) are asked
// on the user interface's thread. The password is forgotten once the login is over; the
// caller reads failed() and userName().
#include <QDialog>
#include <QString>

#include <memory>

#include "common/Prompter.h"
#include "siteclient/ServerConnection.h"

class QLineEdit;

namespace tarrowby {

class CLoginDlg : public QDialog {
  Q_OBJECT

 public:
  // context: the application's server settings; rights: written on a successful login;
  // prompter: where the failure messages go, null for message boxes owned by the dialog.
  CLoginDlg(ServerContext& context, AccountRights& rights, QWidget* parent = nullptr,
            Prompter* prompter = nullptr);
  ~CLoginDlg() override;

  int failed() const { return failed_; }
  const QString& userName() const { return userName_; }

  void accept() override;  // OK: the login
  void reject() override;  // Cancel, Escape or closing: not while the login runs

 private:
  Prompter& prompter();

  ServerContext& context_;
  AccountRights& rights_;
  Prompter* prompter_;
  std::unique_ptr<Prompter> ownPrompter_;  // made when no prompter was given
  QLineEdit* userEdit_;
  QLineEdit* passwordEdit_;
  int failed_ = 1;
  bool loggingIn_ = false;
  QString userName_;
};

}  // namespace tarrowby
