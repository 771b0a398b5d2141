/*
 * Implements Prompter with Qt dialogs: message boxes, the proxy credentials dialog and the
 * open-file dialog. Each is built and run modally inside onUiThread, so a worker thread can call
 * the prompter and wait for the answer. The local helpers translate between the Prompter enums and
 * QMessageBox's buttons and icons, while NameFiltersFromPattern and FitFileDialogColumns prepare
 * the file dialog.
 */
#include "QtPrompter.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QTreeView>

#include "CProxyAuthDlg.h"
#include "FileFilter.h"

namespace tarrowby {
namespace {

QMessageBox::StandardButtons standardButtons(Buttons b) {
  switch (b) {
    case Buttons::Ok:
      return QMessageBox::Ok;
    case Buttons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case Buttons::RetryCancel:
      return QMessageBox::Retry | QMessageBox::Cancel;
  }
  // Reached only for a value outside the enum; a plain OK box is the fallback.
  return QMessageBox::Ok;
}

QMessageBox::Icon boxIcon(Icon i) {
  switch (i) {
    case Icon::None:
      return QMessageBox::NoIcon;
    case Icon::Information:
      return QMessageBox::Information;
    case Icon::Exclamation:
      return QMessageBox::Warning;
    case Icon::Error:
      return QMessageBox::Critical;
    case Icon::Question:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// A box closed without a button (Escape, the window's close) counts as its cancelling answer.
Answer answerFor(int button, Buttons offered) {
  switch (button) {
    case QMessageBox::Ok:
      return Answer::Ok;
    case QMessageBox::Cancel:
      return Answer::Cancel;
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    case QMessageBox::Retry:
      return Answer::Retry;
  }
  // Any other exec() result falls back to the answer the offered set treats as cancelling: No for
  // Yes/No, Ok for a lone OK.
  switch (offered) {
    case Buttons::Ok:
      return Answer::Ok;
    case Buttons::YesNo:
      return Answer::No;
    default:
      return Answer::Cancel;
  }
}

}  // namespace

void FitFileDialogColumns(QFileDialog& dialog) {
  // Qt's own dialog opens too narrow for its detail columns, which then show "203...tes":
  // the name takes what is left, the size, type and date their whole text, and the dialog
  // opens wide enough for all of them (never past the screen).
  if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(60);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  // The size is at least 820 by 480 and at most nine tenths of the screen's free area: on a 1920
  // by 1040 area the cap is 1728 by 936.
  QSize size = dialog.sizeHint().expandedTo(QSize(820, 480));
  if (const QScreen* screen = dialog.screen())
    size = size.boundedTo(screen->availableSize() * 9 / 10);
  dialog.resize(size);
}

QtPrompter::QtPrompter(QWidget* owner) : owner_(owner) {}

template <typename Work>
void QtPrompter::onUiThread(Work work) {
  // On another thread the work is queued to the prompter's thread and the caller blocks until it
  // has run, which is why the callers' lambdas can capture their locals by reference.
  if (QThread::currentThread() == thread())
    work();
  else
    QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

Answer QtPrompter::message(const std::string& text, const std::string& caption, Buttons buttons,
                           Icon icon) {
  Answer answer = Answer::Cancel;
  onUiThread([&] {
    QMessageBox box(boxIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    standardButtons(buttons), owner_);
    answer = answerFor(box.exec(), buttons);
  });
  return answer;
}

bool QtPrompter::askProxyCredentials(ProxyCredentials& out) {
  bool given = false;
  onUiThread([&] {
    // No prompter is passed, so the dialog's fields-required message goes through a QtPrompter the
    // dialog creates itself.
    CProxyAuthDlg dialog(owner_);
    dialog.exec();
    if (!dialog.cancelled()) {
      out.user = dialog.userName().toStdString();
      out.password = dialog.password().toStdString();
      given = true;
    }
    // Cleared on both paths, after any copy into out has been made; out keeps its own strings.
    dialog.clearPassword();
  });
  return given;
}

std::vector<std::string> QtPrompter::chooseFiles(const FileChoice& choice) {
  std::vector<std::string> files;
  onUiThread([&] {
    QFileDialog dialog(owner_, QString::fromStdString(choice.title),
                       QString::fromStdString(choice.startFolder));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(choice.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFiltersFromPattern(choice.filter));
    FitFileDialogColumns(dialog);
    // Cancel leaves files empty, which tells the caller that nothing was chosen.
    if (dialog.exec() != QDialog::Accepted) return;
    for (const QString& f : dialog.selectedFiles()) files.push_back(f.toStdString());
  });
  return files;
}

}  // namespace tarrowby
