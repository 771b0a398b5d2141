#include "CProxyAuthDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "QtPrompter.h"
#include "StringTable.h"

namespace tarrowby {

CProxyAuthDlg::CProxyAuthDlg(QWidget* parent, Prompter* prompter)
    : QDialog(parent), prompter_(prompter) {
  setWindowTitle(tr("Proxy Authentication Request"));
  auto* note = new QLabel(
      tr("Please enter your username and password for your proxy server so that the "
         "application can authenticate with your proxy server.\n\n"
         "Note:  You may be prompted to re-enter your password a second time."),
      this);
  note->setWordWrap(true);
  userEdit_ = new QLineEdit(this);
  userEdit_->setObjectName("userName");
  passwordEdit_ = new QLineEdit(this);
  passwordEdit_->setObjectName("password");
  passwordEdit_->setEchoMode(QLineEdit::Password);

  auto* fields = new QFormLayout;
  fields->addRow(tr("Username:"), userEdit_);
  fields->addRow(tr("Password"), passwordEdit_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                       Qt::Vertical, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &CProxyAuthDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CProxyAuthDlg::reject);

  auto* lower = new QHBoxLayout;
  lower->addLayout(fields);
  lower->addWidget(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note);
  layout->addLayout(lower);
  note->setMinimumWidth(320);
}

CProxyAuthDlg::~CProxyAuthDlg() {
  clearPassword();
  delete ownPrompter_;
}

Prompter& CProxyAuthDlg::prompter() {
  if (prompter_) return *prompter_;
  if (!ownPrompter_) ownPrompter_ = new QtPrompter(this);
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
