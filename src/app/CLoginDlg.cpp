#include "CLoginDlg.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "CredentialsForm.h"
#include "QtPrompter.h"
#include "QtPump.h"
#include "UiThreadPrompter.h"
#include "common/WorkerFlags.h"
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
  if (loggingIn_) return;  // OK again while the login runs
  userName_ = userEdit_->text();
  std::string password = passwordEdit_->text().toStdString();
  passwordEdit_->clear();
  loggingIn_ = true;
  setEnabled(false);

  // The connection's own questions (proxy, certificate) come from the worker too.
  UiThreadPrompter asked(prompter(), this);
  std::optional<UiThreadPrompter> connectionAsked;
  Prompter* const connectionPrompter = context_.prompter;
  if (connectionPrompter) {
    connectionAsked.emplace(*connectionPrompter, this);
    context_.prompter = &*connectionAsked;
  }
  const std::string user = userName_.toStdString();
  int failed = 1;
  WorkerFlags flags;
  flags.clear();
  auto login = [&] {
    try {
      failed = RunLogin(context_, user, password, rights_, asked);
    } catch (const std::exception&) {
      failed = 1;
    }
    flags.finish(1);  // the last touch of what the login shares
  };
  std::thread worker;
  try {
    worker = std::thread(login);
  } catch (const std::system_error&) {
    login();  // no worker to be had: the login runs here, as it must run
  }
  if (worker.joinable()) {
    QtPump().pumpUntilDone(flags);
    worker.join();
  }
  context_.prompter = connectionPrompter;
  failed_ = failed;
  wipe(password);
  setEnabled(true);
  loggingIn_ = false;
  QDialog::accept();
}

void CLoginDlg::reject() {
  if (loggingIn_) return;
  QDialog::reject();
}

}  // namespace tarrowby
