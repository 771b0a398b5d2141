/*
 * Builds the shared credentials block for a dialog. The edits are parented to the dialog at once,
 * while the form and row layouts have no parent until the caller adds row to the dialog's layout,
 * which then owns them.
 */
#include "CredentialsForm.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace tarrowby {

CredentialsForm MakeCredentialsForm(QDialog* dialog, const QString& userLabel,
                                    const QString& passwordLabel) {
  CredentialsForm form;
  form.userEdit = new QLineEdit(dialog);
  form.userEdit->setObjectName("userName");
  form.passwordEdit = new QLineEdit(dialog);
  form.passwordEdit->setObjectName("password");
  form.passwordEdit->setEchoMode(QLineEdit::Password);

  auto* fields = new QFormLayout;
  fields->addRow(userLabel, form.userEdit);
  fields->addRow(passwordLabel, form.passwordEdit);
  auto* buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, dialog);
  // With OK as the default button, Enter in either edit presses OK and so reaches the dialog's
  // accept.
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  // accept and reject are virtual: the dialog's own versions run.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

  form.row = new QHBoxLayout;
  form.row->addLayout(fields);
  form.row->addWidget(buttons);
  return form;
}

}  // namespace tarrowby
