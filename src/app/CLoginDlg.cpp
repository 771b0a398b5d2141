#include "CLoginDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "LoginFlow.h"
#include "QtPrompter.h"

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
  userEdit_ = new QLineEdit(this);
  userEdit_->setObjectName("userName");
  passwordEdit_ = new QLineEdit(this);
  passwordEdit_->setObjectName("password");
  passwordEdit_->setEchoMode(QLineEdit::Password);

  auto* fields = new QFormLayout;
  fields->addRow(tr("Username:"), userEdit_);
  fields->addRow(tr("Password:"), passwordEdit_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                       Qt::Vertical, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &CLoginDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CLoginDlg::reject);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(buttons);
}

CLoginDlg::~CLoginDlg() { delete ownPrompter_; }

Prompter& CLoginDlg::prompter() {
  if (prompter_) return *prompter_;
  if (!ownPrompter_) ownPrompter_ = new QtPrompter(this);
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
