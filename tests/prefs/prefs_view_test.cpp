// The preferences form over real settings files: COM port round trip through a restart, the
// USB checks and their messages, and a failed save.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "LoadProbe.h"
#include "prefs/CPrefsView.h"
#include "prefs/ComPorts.h"
#include "prefs/SettingsStore.h"
#include "tests/support/common/ScriptedPrompter.h"
#ifndef Q_MOC_RUN  // moc cannot read the table's generated enum
#include "common/StringTable.h"
#endif
#include "TempConfig.h"
#include "tests/support/common/TempFolder.h"
#include "tests/support/phone/DeviceTree.h"

using namespace tarrowby;
using tarrowby::test::ScriptedPrompter;
using tarrowby::test::TempConfig;

namespace {

// The USB check library answers as on a machine with or without the Vesk USB driver (no such
// driver can exist here). It records the order of the calls.
std::string g_usbCalls;
// What the stub driver check returns; usbChoice sets it from each data row.
int g_driverInstalled = 0;
// The call log records "1" for the prepare entry and "3" for the driver check, so "13" means
// prepare ran first.
std::int32_t usbPrepare() {
  g_usbCalls += "1";
  return 0;
}
std::int32_t usbDriverInstalled() {
  g_usbCalls += "3";
  return g_driverInstalled;
}

// The braces zero the table, so every entry other than the two USB checks is null.
VeskLibraryTable usbCheckTable() {
  VeskLibraryTable t{};
  t.USBCheckPrepare = usbPrepare;
  t.USBCheckDriverInstalled = usbDriverInstalled;
  return t;
}

}  // namespace

// QtTest runs each private slot as a test, with init before and cleanup after each one.
class PrefsViewTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempConfig> config_;

  template <typename T>
  static T* control(CPrefsView& view, const char* name) {
    T* c = view.findChild<T*>(name);
    if (!c) qFatal("no control %s", name);
    return c;
  }

 private slots:
  void init() {
    // A new sandbox for each test, so no settings file written by one test is seen by another.
    config_ = std::make_unique<TempConfig>();
    g_usbCalls.clear();
  }
  void cleanup() { config_.reset(); }

  void comPortSurvivesARestart() {
    // Only ports 1 and 3 are usable. Defaults load as COM1, 19200 baud and login when required.
    const std::vector<std::uint8_t> ports = {1, 3};
    AppSettings settings = LoadSettings(ports);
    ScriptedPrompter prompter;
    VeskLibraryTable libs = usbCheckTable();
    {
      // The view edits settings in place; it lives only in this block, and a second view is later
      // built from freshly loaded values.
      CPrefsView view(settings, ports, 7, &libs, prompter);
      auto* com = control<QComboBox>(view, "comPort");
      QCOMPARE(com->count(), 2);
      QCOMPARE(com->itemText(0), QString("COM1"));
      QCOMPARE(com->itemText(1), QString("COM3"));
      QCOMPARE(com->currentText(), QString("COM1"));
      QCOMPARE(control<QComboBox>(view, "baudRate")->currentText(), QString("19200"));
      QVERIFY(control<QRadioButton>(view, "loginWhenRequired")->isChecked());

      com->setCurrentIndex(1);
      // Baud index 7 is stored as code 8 and shows as 115200 after reloading.
      control<QComboBox>(view, "baudRate")->setCurrentIndex(7);
      control<QRadioButton>(view, "loginAtStart")->click();
      control<QPushButton>(view, "apply")->click();
    }
    // No message means the save succeeded.
    QVERIFY(prompter.messages().empty());
    QCOMPARE(int(settings.comPort), 3);
    QCOMPARE(int(settings.baudCode), 8);
    QCOMPARE(settings.loginPolicy, int(kLoginWhenApplicationStarts));

    // A new process finds the same values; so does a new view after loading again.
    QCOMPARE(QString::fromStdString(test::loadInFreshProcess("1 3")),
             QString::fromStdString(test::describe(settings)));
    AppSettings restarted = LoadSettings(ports);
    QVERIFY(restarted == settings);
    CPrefsView view(restarted, ports, 7, &libs, prompter);
    QCOMPARE(control<QComboBox>(view, "comPort")->currentText(), QString("COM3"));
    QCOMPARE(control<QComboBox>(view, "baudRate")->currentText(), QString("115200"));
    QVERIFY(control<QRadioButton>(view, "loginAtStart")->isChecked());
  }

  void comListNamesEachPortAndStoresTheNumber() {
    // The machine: a built-in port, a USB phone and a modem; a link in the ports folder.
    test::DeviceTree tree;
    // TARROWBY_PORTS sends COM port enumeration to this folder only, where COM2 is a link to an
    // ordinary file.
    test::TempFolder ports("tarrowby-prefs-ports");
    qputenv("TARROWBY_PORTS", QByteArray::fromStdString(ports.path()));
    const std::string linked = ports.path() + "/pty";
    // The link target must exist, otherwise COM2 leads nowhere and is not usable.
    std::ofstream(linked).put('\n');
    std::filesystem::create_symlink(linked, ports.path() + "/COM2");
    tree.plugBuiltIn("ttyS0", true);
    tree.plugUsb({.name = "ttyUSB0",
                  .serial = "0042",
                  .manufacturer = "Acme",
                  .productName = "Acme Phone",
                  .byId = "usb-Acme_Acme_Phone_0042-if00-port0"},
                 1);
    tree.plugUsb({.name = "ttyACM0", .serial = "7", .productName = "Modem"}, 2);

    const VeskLibraryTable* libs = vesk_library_table();
    const std::vector<std::uint8_t> found = EnumerateComPorts(libs);
    // One built-in port, one link and two USB devices give four numbers; the expected list below
    // puts the modem on COM3 and the phone on COM4.
    QCOMPARE(found, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    AppSettings settings = LoadSettings(found);
    ScriptedPrompter prompter;
    CPrefsView view(settings, found, 7, libs, prompter);
    auto* com = control<QComboBox>(view, "comPort");
    const QString dash = QString::fromUtf8(" \u2014 ");
    const QStringList expected = {"COM1" + dash + "Serial port (ttyS0)",
                                  "COM2" + dash + "Link: " + QString::fromStdString(linked),
                                  "COM3" + dash + "USB serial: Modem (ttyACM0)",
                                  "COM4" + dash + "USB serial: Acme Phone (ttyUSB0)"};
    QStringList shown;
    for (int i = 0; i < com->count(); ++i) shown << com->itemText(i);
    QCOMPARE(shown, expected);

    // Picked by name, stored by number.
    com->setCurrentIndex(3);
    control<QPushButton>(view, "apply")->click();
    QVERIFY(prompter.messages().empty());
    QCOMPARE(int(settings.comPort), 4);
    QCOMPARE(int(LoadSettings(found).comPort), 4);

    // A phone plugged in later is listed when the view is shown again; the choice stays.
    view.show();
    QCOMPARE(com->count(), 4);
    view.hide();
    tree.plugUsb({.name = "ttyUSB1", .serial = "9", .productName = "Second Phone"}, 3);
    view.show();
    QCOMPARE(com->count(), 5);
    QCOMPARE(com->itemText(4), "COM5" + dash + "USB serial: Second Phone (ttyUSB1)");
    QCOMPARE(com->currentText(), expected[3]);
    qunsetenv("TARROWBY_PORTS");
  }

  void theConnectedAndTheStoredPortStayListedAndTheStoredOneSelected() {
    // Three linked ports on a machine with no serial devices of its own; the phone is
    // connected on COM2, whose device our connection locks.
    test::DeviceTree tree;
    test::TempFolder ports("tarrowby-prefs-connected");
    qputenv("TARROWBY_PORTS", QByteArray::fromStdString(ports.path()));
    for (int n : {1, 2, 3}) {
      const std::string device = ports.path() + "/line" + std::to_string(n);
      std::ofstream(device).put('\n');
      std::filesystem::create_symlink(device, ports.path() + "/COM" + std::to_string(n));
    }
    const VeskLibraryTable* libs = vesk_library_table();
    const std::vector<std::uint8_t> found = EnumerateComPorts(libs);
    QCOMPARE(found, (std::vector<std::uint8_t>{1, 2, 3}));
    AppSettings settings = LoadSettings(found);
    settings.comPort = 2;
    // An exclusive lock held on line2 stands for our own connection, so enumeration now skips
    // COM2.
    const int held = ::open((ports.path() + "/line2").c_str(), O_RDWR | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    QCOMPARE(EnumerateComPorts(libs), (std::vector<std::uint8_t>{1, 3}));

    int connected = 2;
    ScriptedPrompter prompter;
    // The last argument reports the connected port number; it is captured by reference, so
    // changing connected later shows up on the next showing.
    CPrefsView view(settings, found, 7, libs, prompter, [&connected] { return connected; });
    auto* com = control<QComboBox>(view, "comPort");
    const auto shown = [com] {
      QStringList texts;
      for (int i = 0; i < com->count(); ++i) texts << com->itemText(i);
      return texts;
    };
    const QString dash = QString::fromUtf8(" \u2014 ");
    const QString link = dash + "Link: " + QString::fromStdString(ports.path()) + "/line";
    const QStringList expected = {"COM1" + link + "1", "COM2" + link + "2 (connected)",
                                  "COM3" + link + "3"};
    // The first showing and every one after it, when the ports are listed again.
    for (int showing = 0; showing < 3; ++showing) {
      view.show();
      QCOMPARE(shown(), expected);
      QCOMPARE(com->currentText(), expected[1]);
      view.hide();
    }

    // Disconnected, and the stored port's device gone: still listed, still selected, so "Apply"
    // keeps it rather than taking another.
    ::close(held);
    connected = 0;
    std::filesystem::remove(ports.path() + "/COM2");
    view.show();
    QCOMPARE(com->count(), 3);
    QCOMPARE(com->itemText(0), expected[0]);
    QVERIFY(com->itemText(1).startsWith("COM2") && !com->itemText(1).contains("connected"));
    QCOMPARE(com->itemText(2), expected[2]);
    // COM2 stays selected, so Apply stores 2 again.
    QCOMPARE(com->currentIndex(), 1);
    control<QPushButton>(view, "apply")->click();
    QVERIFY(prompter.messages().empty());
    QCOMPARE(int(settings.comPort), 2);
    view.hide();

    // An unsaved choice that is still listed stays when the view comes back.
    com->setCurrentIndex(2);
    view.show();
    QCOMPARE(com->currentText(), expected[2]);
    qunsetenv("TARROWBY_PORTS");
  }

  void valuesOutsideTheListsAreKeptByApply() {
    // Baud codes 0 and 9 are loaded unchanged; the form selects nothing and "Apply" keeps them.
    for (std::uint32_t stored : {0u, 9u}) {
      AppSettings s;
      s.baudCode = static_cast<std::uint8_t>(stored);
      s.phoneType = 4;
      QVERIFY(SaveSettings(s));
      AppSettings settings = LoadSettings({1});
      QCOMPARE(int(settings.baudCode), int(stored));
      ScriptedPrompter prompter;
      // No library table is passed here; these settings do not need the USB checks.
      CPrefsView view(settings, {1}, 7, nullptr, prompter);
      QCOMPARE(control<QComboBox>(view, "baudRate")->currentIndex(), -1);
      QCOMPARE(control<QComboBox>(view, "phoneType")->currentIndex(), -1);
      control<QPushButton>(view, "apply")->click();
      QVERIFY(prompter.messages().empty());
      AppSettings reloaded = LoadSettings({1});
      QCOMPARE(int(reloaded.baudCode), int(stored));
      QCOMPARE(reloaded.phoneType, 4);
    }
  }

  void usbChoice_data() {
    // Each row gives a system kind, the stub driver answer, the expected message (empty for none)
    // and whether the USB box stays checked.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("driver");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("kept");
    const QString unsupported = QString::fromUtf8(text(IDS_USB_UNSUPPORTED_WINDOWS));
    const QString noDriver = QString::fromUtf8(text(IDS_USB_NO_DRIVER));
    // Kinds 0, 1, 2 and 4 are refused even with a driver present; kinds 3 and 5 fail only for lack
    // of a driver; kinds 6 and 7 with a driver pass silently.
    QTest::newRow("unknown system") << 0 << 1 << unsupported << false;
    QTest::newRow("Windows 95") << 1 << 1 << unsupported << false;
    QTest::newRow("Windows 98 first edition") << 2 << 1 << unsupported << false;
    QTest::newRow("Windows NT 4") << 4 << 1 << unsupported << false;
    QTest::newRow("Windows 98 SE, no driver") << 3 << 0 << noDriver << false;
    QTest::newRow("Windows 2000, no driver") << 5 << 0 << noDriver << false;
    QTest::newRow("Windows Me, driver") << 6 << 1 << QString() << true;
    QTest::newRow("Windows XP, driver") << 7 << 1 << QString() << true;
  }

  void usbChoice() {
    QFETCH(int, kind);
    QFETCH(int, driver);
    QFETCH(QString, message);
    QFETCH(bool, kept);
    // Set before the click, since the stub reads it at call time.
    g_driverInstalled = driver;
    VeskLibraryTable libs = usbCheckTable();
    AppSettings settings;
    ScriptedPrompter prompter;
    CPrefsView view(settings, {1}, kind, &libs, prompter);
    auto* usb = control<QCheckBox>(view, "usb");
    // Checking the box runs the checks; when they fail, the box is unchecked again.
    usb->click();
    QCOMPARE(usb->isChecked(), kept);
    auto prompts = prompter.prompts();
    if (message.isEmpty()) {
      QVERIFY(prompts.empty());
    } else {
      QCOMPARE(int(prompts.size()), 1);
      QCOMPARE(QString::fromStdString(prompts[0].text), message);
      QCOMPARE(QString::fromStdString(prompts[0].caption), QString("Tarrowby"));
      QVERIFY(prompts[0].buttons == Buttons::Ok);
    }
    // The driver is asked about only on a supported system, ordinal 1 first.
    QCOMPARE(QString::fromStdString(g_usbCalls),
             UsbAllowedOnWindowsKind(kind) ? QString("13") : QString());

    // Apply stores the box as 1 or 0, both in memory and in the file.
    control<QPushButton>(view, "apply")->click();
    QCOMPARE(settings.usb, kept ? 1 : 0);
    QCOMPARE(LoadSettings({1}).usb, kept ? 1 : 0);

    // Unchecking asks nothing.
    g_usbCalls.clear();
    // Both logs are cleared so unchecking is measured on its own.
    prompter.clearPrompts();
    // Only rows where the box was kept are still checked; the others are already unchecked.
    if (usb->isChecked()) usb->click();
    QVERIFY(!usb->isChecked());
    QVERIFY(g_usbCalls.empty());
    QVERIFY(prompter.prompts().empty());
  }

  void withoutTheUsbLibraryThereIsNoDriver() {
    AppSettings settings;
    ScriptedPrompter prompter;
    // Kind 5 is a supported system, yet a null table still leads to the no-driver message.
    CPrefsView view(settings, {1}, 5, nullptr, prompter);
    auto* usb = control<QCheckBox>(view, "usb");
    usb->click();
    QVERIFY(!usb->isChecked());
    QCOMPARE(prompter.messages(), std::vector<std::string>{text(IDS_USB_NO_DRIVER)});
  }

  void aFailedSaveChangesNothing() {
    // A folder at the settings file's path makes the write fail.
    std::filesystem::create_directories(config_->userFile());  // a folder where the file goes
    AppSettings settings;
    const AppSettings before = settings;
    ScriptedPrompter prompter;
    CPrefsView view(settings, {1, 3}, 7, nullptr, prompter);
    control<QComboBox>(view, "comPort")->setCurrentIndex(1);
    control<QPushButton>(view, "apply")->click();
    auto prompts = prompter.prompts();
    QCOMPARE(int(prompts.size()), 1);
    QCOMPARE(QString::fromStdString(prompts[0].text), QString("Unable to save your settings"));
    QCOMPARE(QString::fromStdString(prompts[0].caption), QString("Tarrowby"));
    // The COM change is not written into settings when saving fails.
    QVERIFY(settings == before);
  }
};

// Creates the application and runs every private slot; the moc include is needed because the
// Q_OBJECT class is in this .cpp file.
QTEST_MAIN(PrefsViewTest)
#include "prefs_view_test.moc"
