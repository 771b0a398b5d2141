#pragma once
// "About Tarrowby": the program's name and its version, read from "ver.ini" beside the
// executable (its first 9 bytes, up to a zero byte).
#include <QDialog>
#include <QString>

#include <memory>

#include "common/Prompter.h"

class QLabel;

namespace tarrowby {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  // folder: where "ver.ini" is looked for; empty for the executable's folder. prompter: where
  // the missing-file message goes, null for a message box owned by the dialog.
  explicit CAboutDlg(QWidget* parent = nullptr, Prompter* prompter = nullptr,
                     const QString& folder = QString());
  ~CAboutDlg() override;

  const QString& versionText() const { return versionText_; }

 private:
  std::unique_ptr<Prompter> ownPrompter_;  // made when no prompter was given
  QLabel* versionLabel_;
  QString versionText_;
};

// The version text of a "ver.ini": up to its first 9 bytes, ending earlier at a zero byte.
// False when the file cannot be opened.
bool ReadVersionFile(const QString& path, QString& version);

}  // namespace tarrowby
