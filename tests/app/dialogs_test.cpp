// The proxy and About dialogs, and the Qt prompter that shows message boxes, the proxy dialog
// and the open-file dialog, also for worker threads.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <fstream>
#include <future>
#include <thread>

#include "UiScript.h"
#include "app/CAboutDlg.h"
#include "app/CLoginDlg.h"
#include "app/CProxyAuthDlg.h"
#include "app/FileFilter.h"
#include "app/QtPrompter.h"
#include "tests/support/common/ScriptedPrompter.h"

#ifndef Q_MOC_RUN  // moc cannot read the table's generated enum
#include "common/StringTable.h"
#endif

using namespace tarrowby;
using tarrowby::test::ScriptedPrompter;
using tarrowby::test::whenModal;

namespace {

// Returns null when the dialog has no button box, so callers that click the result straight away
// rely on each dialog here having one.
QPushButton* dialogButton(QDialog* d, QDialogButtonBox::StandardButton which) {
  auto* box = d->findChild<QDialogButtonBox*>();
  return box ? box->button(which) : nullptr;
}

// The byte count comes from the array's size and not from a terminating zero, so contents with
// embedded zero bytes, as in the About rows, reach the file whole.
void writeBytes(const QString& path, const QByteArray& bytes) {
  std::ofstream(path.toStdString(), std::ios::binary).write(bytes.data(), bytes.size());
}

}  // namespace

// Qt Test runs each private slot as a test, and feeds each slot ending in _data as rows to the
// slot of the same name without it.
class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row leaves at least one of the two fields empty, so OK must be refused in every row.
  void proxyDialogRefusesOkUntilBothFieldsAreFilled_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("both empty") << ""
                                << "";
    QTest::newRow("no password") << "proxyuser"
                                 << "";
    QTest::newRow("no user name") << ""
                                  << "secret";
  }

  // A refused OK keeps the dialog open, leaves it cancelled and shows exactly one message; filling
  // both fields then accepts it, and the message count staying at 1 shows the accepted click shows
  // no second message.
  void proxyDialogRefusesOkUntilBothFieldsAreFilled() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    ScriptedPrompter prompter;
    // Its messages go to the scripted prompter and not to a real box, so the refused click does
    // not block the test.
    CProxyAuthDlg dialog(nullptr, &prompter);
    dialog.show();
    auto* userEdit = dialog.findChild<QLineEdit*>("userName");
    auto* passwordEdit = dialog.findChild<QLineEdit*>("password");
    QCOMPARE(passwordEdit->echoMode(), QLineEdit::Password);
    QTest::keyClicks(userEdit, user);
    QTest::keyClicks(passwordEdit, password);
    dialogButton(&dialog, QDialogButtonBox::Ok)->click();

    QVERIFY(dialog.isVisible());
    // Cancelled stays true after a refused OK; only an accepted OK clears it.
    QVERIFY(dialog.cancelled());
    auto prompts = prompter.prompts();
    QCOMPARE(int(prompts.size()), 1);
    QCOMPARE(QString::fromStdString(prompts[0].text),
             QString("You must enter both a username and password before clicking ok."));
    QCOMPARE(QString::fromStdString(prompts[0].caption), QString("Tarrowby"));

    // Filling the missing field lets OK through.
    userEdit->setText("proxyuser");
    passwordEdit->setText("secret");
    dialogButton(&dialog, QDialogButtonBox::Ok)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.cancelled());
    QCOMPARE(dialog.userName(), QString("proxyuser"));
    QCOMPARE(dialog.password(), QString("secret"));
    QCOMPARE(int(prompter.prompts().size()), 1);
  }

  // Cancel with both fields filled still counts as cancelled and shows no message, so the field
  // check runs only for OK.
  void proxyDialogCancelIsCancelled() {
    ScriptedPrompter prompter;
    CProxyAuthDlg dialog(nullptr, &prompter);
    dialog.show();
    dialog.findChild<QLineEdit*>("userName")->setText("u");
    dialog.findChild<QLineEdit*>("password")->setText("p");
    dialogButton(&dialog, QDialogButtonBox::Cancel)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.cancelled());
    QVERIFY(prompter.prompts().empty());
  }

  // The credentials are asked for on a worker thread while this thread pumps events; the test
  // expects the real dialog to run on the application's thread with the prompter's owner as its
  // parent, and a password holding colons to come back whole.
  void proxyCredentialsAskedFromAWorkerUseTheRealDialog() {
    QWidget owner;
    QtPrompter prompter(&owner);
    QThread* dialogThread = nullptr;
    QWidget* dialogParent = nullptr;
    whenModal<CProxyAuthDlg>([&](CProxyAuthDlg* d) {
      dialogThread = d->thread();
      dialogParent = d->parentWidget();
      QCOMPARE(d->windowTitle(), QString("Proxy Authentication Request"));
      d->findChild<QLineEdit*>("userName")->setText("proxy user");
      d->findChild<QLineEdit*>("password")->setText("pw:with:colons");
      dialogButton(d, QDialogButtonBox::Ok)->click();
    });
    // Both start as "old" so that a value left unchanged would fail the comparisons below.
    ProxyCredentials creds{"old", "old"};
    auto asked =
        std::async(std::launch::async, [&] { return prompter.askProxyCredentials(creds); });
    // Without this pumping the poll timer of whenModal never fires on this thread, the dialog is
    // never answered and the worker waits for ever; each pass waits 1 ms for the worker, then runs
    // events for up to 5 ms.
    while (asked.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QVERIFY(asked.get());
    QCOMPARE(QString::fromStdString(creds.user), QString("proxy user"));
    QCOMPARE(QString::fromStdString(creds.password), QString("pw:with:colons"));
    QCOMPARE(dialogThread, QCoreApplication::instance()->thread());
    QCOMPARE(dialogParent, &owner);

    // Cancelled: false, and the credentials are left as they were.
    whenModal<CProxyAuthDlg>(
        [](CProxyAuthDlg* d) { dialogButton(d, QDialogButtonBox::Cancel)->click(); });
    QVERIFY(!prompter.askProxyCredentials(creds));
    // Still the value from the first round: a cancelled dialog writes nothing back.
    QCOMPARE(QString::fromStdString(creds.user), QString("proxy user"));
  }

  // Each row gives the buttons asked for, the standard button to press, the answer the prompter
  // must return and the box icon it must show.
  void messageBoxFromAWorkerIsShownOnTheUiThread_data() {
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("icon");
    QTest::newRow("ok") << int(Buttons::Ok) << int(QMessageBox::Ok) << int(Answer::Ok)
                        << int(QMessageBox::NoIcon);
    QTest::newRow("cancel") << int(Buttons::OkCancel) << int(QMessageBox::Cancel)
                            << int(Answer::Cancel) << int(QMessageBox::Warning);
    QTest::newRow("yes") << int(Buttons::YesNo) << int(QMessageBox::Yes) << int(Answer::Yes)
                         << int(QMessageBox::Question);
    QTest::newRow("no") << int(Buttons::YesNo) << int(QMessageBox::No) << int(Answer::No)
                        << int(QMessageBox::Question);
    QTest::newRow("retry") << int(Buttons::RetryCancel) << int(QMessageBox::Retry)
                           << int(Answer::Retry) << int(QMessageBox::Critical);
  }

  void messageBoxFromAWorkerIsShownOnTheUiThread() {
    QFETCH(int, buttons);
    QFETCH(int, press);
    QFETCH(int, answer);
    QFETCH(int, icon);
    // The two arrays are parallel: the loop finds the Icon whose box icon equals the row's; for
    // the "cancel" row Warning sits at index 2, so Icon::Exclamation is asked for. With no match
    // the request stays Icon::None.
    const Icon icons[] = {Icon::None, Icon::Information, Icon::Exclamation, Icon::Error,
                          Icon::Question};
    const QMessageBox::Icon boxIcons[] = {QMessageBox::NoIcon, QMessageBox::Information,
                                          QMessageBox::Warning, QMessageBox::Critical,
                                          QMessageBox::Question};
    Icon ask = Icon::None;
    for (int i = 0; i < 5; ++i)
      if (boxIcons[i] == icon) ask = icons[i];

    QWidget owner;
    QtPrompter prompter(&owner);
    QString seenText, seenCaption;
    QThread* boxThread = nullptr;
    QWidget* boxParent = nullptr;
    int seenIcon = -1;
    // Everything the box shows is recorded before the button is pressed, as the box is gone once
    // the click closes it.
    whenModal<QMessageBox>([&](QMessageBox* box) {
      seenText = box->text();
      seenCaption = box->windowTitle();
      seenIcon = box->icon();
      boxThread = box->thread();
      boxParent = box->parentWidget();
      box->button(QMessageBox::StandardButton(press))->click();
    });
    // The message is asked for from a worker thread, so the prompter must carry it over to the UI
    // thread and back.
    auto shown = std::async(std::launch::async, [&] {
      return prompter.message("The phone is not responding.", "Tarrowby", Buttons(buttons), ask);
    });
    while (shown.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCOMPARE(int(shown.get()), answer);
    QCOMPARE(seenText, QString("The phone is not responding."));
    QCOMPARE(seenCaption, QString("Tarrowby"));
    QCOMPARE(seenIcon, icon);
    QCOMPARE(boxThread, QCoreApplication::instance()->thread());
    QCOMPARE(boxParent, &owner);
  }

  // Escape on a Retry/Cancel box must give Cancel; called on the UI thread, the watch acts from
  // inside the box's own modal loop.
  void escapeOnAMessageBoxGivesItsCancellingAnswer() {
    QtPrompter prompter;
    whenModal<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    QCOMPARE(int(prompter.message("Retry?", "Tarrowby", Buttons::RetryCancel)),
             int(Answer::Cancel));
  }

  // The rows expect each description and pattern pair to become "description (patterns)", with ';'
  // between patterns shown as spaces, no doubling when the description already shows them, no
  // trailing "||" required, and no filter at all for a description without patterns.
  void fileFiltersBecomeQtNameFilters_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one") << "J2ME Applications|*.jad||" << QStringList{"J2ME Applications (*.jad)"};
    QTest::newRow("two") << "Ring Tones|*.mid|All Files|*.*||"
                         << QStringList{"Ring Tones (*.mid)", "All Files (*.*)"};
    QTest::newRow("several patterns")
        << "Wallpapers|*.gif;*.GIF||" << QStringList{"Wallpapers (*.gif *.GIF)"};
    QTest::newRow("patterns already shown")
        << "Ring Tones (*.mid)|*.mid||" << QStringList{"Ring Tones (*.mid)"};
    QTest::newRow("no description") << "|*.jad||" << QStringList{"(*.jad)"};
    QTest::newRow("without the ending") << "Pictures|*.gif" << QStringList{"Pictures (*.gif)"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("description only") << "Pictures" << QStringList{};
  }

  void fileFiltersBecomeQtNameFilters() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(NameFiltersFromPattern(filter.toStdString()), expected);
  }

  // Three files are made, two matching the filter; the test expects both chosen names back as full
  // paths, in the order selected, and an empty list when the dialog is cancelled.
  void filesChosenFromAWorkerInTheRealDialog() {
    QTemporaryDir dir;
    for (const char* name : {"a.jad", "b.jad", "notes.txt"}) writeBytes(dir.filePath(name), "x");
    QtPrompter prompter;
    QStringList filters;
    QString folder;
    whenModal<QFileDialog>([&](QFileDialog* d) {
      filters = d->nameFilters();
      folder = d->directory().absolutePath();
      // Two names in quotes, separated by a space, select both files at once.
      d->selectFile("\"a.jad\" \"b.jad\"");
      // Accept is reached by name through the meta-object system rather than called directly.
      QMetaObject::invokeMethod(d, "accept");
    });
    FileChoice choice;
    choice.filter = "J2ME Applications|*.jad||";
    choice.startFolder = dir.path().toStdString();
    auto chosen = std::async(std::launch::async, [&] { return prompter.chooseFiles(choice); });
    while (chosen.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::vector<std::string> files = chosen.get();
    QCOMPARE(filters, QStringList{"J2ME Applications (*.jad)"});
    QCOMPARE(folder, QDir(dir.path()).absolutePath());
    QCOMPARE(int(files.size()), 2);
    QCOMPARE(QString::fromStdString(files[0]), dir.filePath("a.jad"));
    QCOMPARE(QString::fromStdString(files[1]), dir.filePath("b.jad"));

    // Cancelled: nothing chosen.
    whenModal<QFileDialog>([](QFileDialog* d) { QMetaObject::invokeMethod(d, "reject"); });
    QVERIFY(prompter.chooseFiles(choice).empty());
  }

  // With no server behind the context, the test checks only the dialog's layout and its keyboard
  // handling: focus on the user name, Tab to the password, Return to accept, Escape to reject.
  void loginDialogIsAsTallAsItsFieldsAndWorksFromTheKeyboard() {
    ServerContext context;  // no server: the login fails without a message of its own
    AccountRights rights;
    ScriptedPrompter prompter;
    CLoginDlg dialog(context, rights, nullptr, &prompter);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* user = dialog.findChild<QLineEdit*>("userName");
    auto* password = dialog.findChild<QLineEdit*>("password");
    QPushButton* cancel = dialogButton(&dialog, QDialogButtonBox::Cancel);
    QVERIFY(user && password && cancel);
    // No empty band: below the lowest field or button only the layout's margin is left.
    const int lowest = std::max(password->geometry().bottom(), cancel->geometry().bottom());
    const int margin = dialog.layout()->contentsMargins().bottom();
    QVERIFY2(
        dialog.height() - 1 - lowest <= margin + 4,
        qPrintable(QStringLiteral("%1 pixels under the fields").arg(dialog.height() - 1 - lowest)));

    // Typing, Tab to the password, Enter for OK.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(user));
    QTest::keyClicks(user, "dev1");
    QTest::keyClick(user, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(password));
    QTest::keyClicks(password, "secret");
    // Return presses the default button, and the test expects this to accept the dialog with the
    // typed user name.
    QTest::keyClick(password, Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.userName(), QStringLiteral("dev1"));

    // Escape cancels.
    CLoginDlg again(context, rights, nullptr, &prompter);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QTest::keyClick(&again, Qt::Key_Escape);
    QCOMPARE(again.result(), int(QDialog::Rejected));
  }

  // The sizes grow by a factor of 5000, to 203, 1,015,000 and 5,075,000,000 bytes, so the size
  // texts differ in width; every shown column after the name must be at least as wide as its
  // widest text.
  void openFileDialogShowsItsColumnsWhole() {
    QTemporaryDir folder;
    const char* names[] = {"Game.jad", "A_much_longer_application_name.jad", "Chess Deluxe.jad"};
    qint64 size = 203;
    for (const char* name : names) {
      QFile file(folder.path() + "/" + name);
      QVERIFY(file.open(QIODevice::WriteOnly));
      QVERIFY(file.resize(size));
      size *= 5000;
    }
    QFileDialog dialog(nullptr, QString(), folder.path());
    dialog.setNameFilters(NameFiltersFromPattern("J2ME Applications|*.jad||"));
    FitFileDialogColumns(dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The test requires the dialog's detail view under the object name "treeView"; it fails here
    // when no such view exists.
    auto* view = dialog.findChild<QTreeView*>("treeView");
    QVERIFY(view);
    QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 3);
    // After all three rows have arrived, a short wait passes before the column widths are read.
    QTest::qWait(50);
    // Size, type and date each as wide as their widest text, the name column not squeezed.
    const QAbstractItemView* items = view;  // where the column's size hint is public
    // Column 0, the name, is skipped here and checked on its own below.
    for (int column = 1; column < view->header()->count(); ++column) {
      if (view->isColumnHidden(column)) continue;
      QVERIFY2(view->columnWidth(column) >= items->sizeHintForColumn(column),
               qPrintable(QStringLiteral("column %1: %2 < %3")
                              .arg(column)
                              .arg(view->columnWidth(column))
                              .arg(items->sizeHintForColumn(column))));
    }
    QVERIFY(view->columnWidth(0) >= view->fontMetrics().horizontalAdvance("Chess Deluxe.jad"));
    dialog.reject();
  }

  // After Tab, whatever widget holds focus is typed into and receives Return; both fields filled
  // means OK is accepted with no message.
  void proxyDialogWorksFromTheKeyboard() {
    ScriptedPrompter prompter;
    CProxyAuthDlg dialog(nullptr, &prompter);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* user = dialog.findChild<QLineEdit*>("userName");
    QVERIFY(user);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(user));
    QTest::keyClicks(user, "proxyuser");
    QTest::keyClick(user, Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), "pw");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(prompter.prompts().empty());
  }

  void aboutShowsTheFirstNineBytesOfVerIni_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("shown");
    QTest::newRow("short") << QByteArray("1.0.0") << "Version 1.0.0";
    QTest::newRow("longer than nine") << QByteArray("1.2.3.4567890") << "Version 1.2.3.456";
    QTest::newRow("line break inside") << QByteArray("1.0\r\n2.0\r\n") << "Version 1.0\r\n2.0\r";
    // The explicit length of 8 keeps the zero byte and the junk after it in the file; without it
    // the literal would end at the zero.
    QTest::newRow("zero byte ends it") << QByteArray("1.1\0junk", 8) << "Version 1.1";
    QTest::newRow("ini syntax is not read") << QByteArray("[v]\nx=1\n") << "Version [v]\nx=1\n";
    QTest::newRow("empty") << QByteArray() << "Version ";
  }

  // The text is checked both as the dialog reports it and in the label named "version", and a file
  // that exists must show no message.
  void aboutShowsTheFirstNineBytesOfVerIni() {
    QFETCH(QByteArray, file);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    writeBytes(dir.filePath("ver.ini"), file);
    ScriptedPrompter prompter;
    CAboutDlg about(nullptr, &prompter, dir.path());
    QCOMPARE(about.windowTitle(), QString("About Tarrowby"));
    QCOMPARE(about.versionText(), shown);
    QCOMPARE(about.findChild<QLabel*>("version")->text(), shown);
    QVERIFY(prompter.prompts().empty());
  }

  // A missing ver.ini shows exactly one message while the dialog is still being built, leaves the
  // version text empty, and does not stop the dialog from opening.
  void aboutWithoutVerIniSaysSoAndStillOpens() {
    QTemporaryDir dir;
    ScriptedPrompter prompter;
    CAboutDlg about(nullptr, &prompter, dir.path());
    auto prompts = prompter.prompts();
    QCOMPARE(int(prompts.size()), 1);
    QCOMPARE(QString::fromStdString(prompts[0].text),
             QString("Unable to locate the appliation version information."));
    QCOMPARE(QString::fromStdString(prompts[0].caption), QString("Tarrowby"));
    QCOMPARE(about.versionText(), QString());
    QCOMPARE(about.findChild<QLabel*>("version")->text(), QString());
    about.show();
    QVERIFY(about.isVisible());
  }

  // Both directories come from the environment and must be set; the first nine bytes of the source
  // ver.ini must be what the About dialog shows when pointed at the build's program folder.
  void theBuildPutsVerIniBesideTheProgram() {
    const QString bin = qEnvironmentVariable("TARROWBY_BIN_DIR");
    const QString source = qEnvironmentVariable("TARROWBY_SOURCE_DIR");
    QVERIFY(!bin.isEmpty() && !source.isEmpty());
    QFile original(source + "/src/app/ver.ini");
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray first = original.read(9);
    QVERIFY(!first.isEmpty());
    ScriptedPrompter prompter;
    CAboutDlg about(nullptr, &prompter, bin);
    QVERIFY(prompter.prompts().empty());
    QCOMPARE(about.versionText(), "Version " + QString::fromLatin1(first));
  }
};

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
