/*
 * Runs the modal proxy login: OK goes through accept, which keeps the dialog open while either
 * field is empty and reports that through prompter(). Only an accepted OK clears cancelled_, so a
 * caller checks cancelled() after exec() before taking userName() and password(), then calls
 * clearPassword().
 */
#include "CProxyAuthDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "CredentialsForm.h"
#include "QtPrompter.h"
#include "common/StringTable.h"

namespace tarrowby {

CProxyAuthDlg::CProxyAuthDlg(QWidget* parent, Prompter* prompter)
    : QDialog(parent), prompter_(prompter) {
  setWindowTitle(tr("Proxy Authentication Request"));
  auto* note =
      new QLabel(tr("Please enter your username and password for your proxy server so that the "
                    "application can authenticate with your proxy server.\n\n"
                    "Note:  You may be prompted to re-enter your password a second time."),
                 this);
  note->setWordWrap(true);
  // The form's OK and Cancel are wired to this dialog's accept and reject, and its edits are
  // parented here, so the dialog deletes them with itself.
  const CredentialsForm form = MakeCredentialsForm(this, tr("Username:"), tr("Password"));
  userEdit_ = form.userEdit;
  passwordEdit_ = form.passwordEdit;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note);
  layout->addLayout(form.row);
  note->setMinimumWidth(320);
}

// Runs in this destructor's body, before QDialog's destructor deletes the child widgets, so
// passwordEdit_ is still alive here.
CProxyAuthDlg::~CProxyAuthDlg() { clearPassword(); }

Prompter& CProxyAuthDlg::prompter() {
  if (prompter_) return *prompter_;
  if (!ownPrompter_) ownPrompter_ = std::make_unique<QtPrompter>(this);
  return *ownPrompter_;
}

void CProxyAuthDlg::clearPassword() {
  password_.fill(QLatin1Char(' '));
  password_.clear();
  passwordEdit_->clear();
}

void CProxyAuthDlg::accept() {
  password_ = passwordEdit_->text();
  userName_ = userEdit_->text();
  if (userName_.isEmpty() || password_.isEmpty()) {
    prompter().message(text(IDS_PROXY_FIELDS_REQUIRED), kAppCaption, Buttons::Ok);
    return;  // the dialog stays open
  }
  cancelled_ = false;
  QDialog::accept();
}

void CProxyAuthDlg::reject() {
  cancelled_ = true;
  QDialog::reject();
}

}  // namespace tarrowby
