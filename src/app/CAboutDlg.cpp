/*
 * Builds the about dialog's grid, with the icon spanning two rows, the name over the version in
 * the middle column and the OK box on the right. It fills the version label from the first version
 * file it finds. If none is found it shows a message through a prompter, made and owned by the
 * dialog when none was given.
 */
#include "CAboutDlg.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "QtPrompter.h"
#include "common/StringTable.h"

namespace tarrowby {

bool ReadVersionFile(const QString& path, QString& version) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Ten zeroed bytes but only nine read, so a zero always ends the text. A file holding "1.2.3", a
  // zero byte and "xyz" gives "1.2.3", and a longer file gives its first nine bytes. An empty file
  // gives an empty version but still returns true.
  char buffer[10] = {};
  file.read(buffer, 9);
  version = QString::fromLocal8Bit(buffer, qstrnlen(buffer, 9));  // up to a zero byte
  return true;
}

CAboutDlg::CAboutDlg(QWidget* parent, Prompter* prompter, const QString& folder) : QDialog(parent) {
  setWindowTitle(tr("About Tarrowby"));
  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon(QStringLiteral(":/ICON/128")).pixmap(32, 32));
  auto* name = new QLabel(tr("Tarrowby"), this);
  versionLabel_ = new QLabel(this);
  versionLabel_->setObjectName("version");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Vertical, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &CAboutDlg::accept);

  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(name, 0, 1);
  layout->addWidget(versionLabel_, 1, 1);
  layout->addWidget(buttons, 0, 2, 2, 1);
  layout->setColumnMinimumWidth(1, 160);

  const QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
  QString version;
  // Beside the program in a build; an installed program finds it under share/ of its prefix.
  if (ReadVersionFile(dir + QStringLiteral("/ver.ini"), version) ||
      (folder.isEmpty() &&
       ReadVersionFile(dir + QStringLiteral("/../share/tarrowby/ver.ini"), version))) {
    // Every "%s" in the format is replaced by the version, not only the first.
    versionText_ =
        QString::fromUtf8(text(IDS_VERSION_FORMAT)).replace(QStringLiteral("%s"), version);
    versionLabel_->setText(versionText_);
  } else {
    // The made prompter lives in ownPrompter_, so it stays valid as long as the dialog does.
    if (!prompter) {
      ownPrompter_ = std::make_unique<QtPrompter>(this);
      prompter = ownPrompter_.get();
    }
    prompter->message(text(IDS_VERSION_FILE_MISSING), kAppCaption, Buttons::Ok);
  }
}

CAboutDlg::~CAboutDlg() = default;

}  // namespace tarrowby
