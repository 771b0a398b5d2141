#pragma once
// The user name and password fields that the login and proxy dialogs both ask with: the two
// edits in a form (object names "userName" and "password", the password hidden) beside a
// vertical OK/Cancel box whose OK is the default and which accepts or rejects the dialog.
#include <QString>

class QDialog;
class QHBoxLayout;
class QLineEdit;

namespace tarrowby {

struct CredentialsForm {
  QLineEdit* userEdit = nullptr;
  QLineEdit* passwordEdit = nullptr;
  QHBoxLayout* row = nullptr;  // fields and buttons, for the dialog to place in its layout
};

// The labels come from the dialog, which words them its own way.
CredentialsForm MakeCredentialsForm(QDialog* dialog, const QString& userLabel,
                                    const QString& passwordLabel);

}  // namespace tarrowby
