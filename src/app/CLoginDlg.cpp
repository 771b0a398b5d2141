#include "CLoginDlg.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include <string>

#include "CredentialsForm.h"
#include "QtPrompter.h"
#include "session/LoginFlow.h"

namespace tarrowby {
namespace {

// Overwrites a secret before its memory is given back.
void wipe(std::string& s) {
  for (char& c : s) c = '\0';
  s.clear();
}

}  // namespace

CLoginDlg::CLoginDlg(ServerContext& context, AccountRights& rights, QWidget* parent,
                     Prompter* prompter)
    : QDialog(parent), context_(context), rights_(rights), prompter_(prompter) {
  setWindowTitle(tr("User Login"));
  const CredentialsForm form = MakeCredentialsForm(this, tr("Username:"), tr("Password:"));
  userEdit_ = form.userEdit;
  passwordEdit_ = form.passwordEdit;
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(form.row);
  // The dialog is as tall as its fields and buttons, no taller.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

CLoginDlg::~CLoginDlg() = default;

Prompter& CLoginDlg::prompter() {
  if (prompter_) return *prompter_;
  if (!ownPrompter_) ownPrompter_ = std::make_unique<QtPrompter>(this);
  return *ownPrompter_;
}

void CLoginDlg::accept() {
  userName_ = userEdit_->text();
  std::string password = passwordEdit_->text().toStdString();
  passwordEdit_->clear();
  failed_ = RunLogin(context_, userName_.toStdString(), password, rights_, prompter());
  wipe(password);
  QDialog::accept();
}

}  // namespace tarrowby
