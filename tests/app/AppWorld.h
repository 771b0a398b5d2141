#pragma once
// What the application meets in the tests: the real developer server (its own process, TLS on
// loopback), the real virtual phone on a pseudo-terminal, machine and user settings in folders
// of the test's own, scripted message boxes and a clock that does not sleep. start() brings
// the real application up against them.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "UiScript.h"
#include "app/CFeatureBar.h"
#include "app/CHubrixApp.h"
#include "app/CLoginDlg.h"
#include "app/CMainFrame.h"
#include "prefs/MachineSettings.h"
#include "prefs/RegistryKey.h"
#include "prefs/SettingsStore.h"
#include "tests/support/common/ScriptedPrompter.h"
#include "tests/support/common/SettingsSandbox.h"
#include "tests/support/phone/VirtualPhone.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {

// The machine settings: SITE_URL and CA_FILE, each written only when not empty.
inline void WriteMachineSettings(const std::string& siteUrl, const std::string& caFile) {
  RegistryKey key;
  if (RegistryKey::CreateKey(RegistryRoot::LocalMachine, kMachineKeyPath) != 1 ||
      key.Open(RegistryRoot::LocalMachine, kMachineKeyPath, RegistryAccess::Full) != 1)
    throw std::runtime_error("cannot open the machine key");
  if ((!siteUrl.empty() && key.WriteString(kSiteUrlValue, siteUrl) != 1) ||
      (!caFile.empty() && key.WriteString(kCaFileValue, caFile) != 1))
    throw std::runtime_error("cannot write the machine settings");
}

class AppWorld {
 public:
  static constexpr const char* kPassword = "frame pass 31";
  static constexpr int kPhonePort = 3;

  // options: the phone's, e.g. a paced line; its port stays kPhonePort.
  explicit AppWorld(PhoneOptions options = phoneOptions()) : phone(withOurPort(options)) {
    settings.usePorts(phone.portsDir());
  }

  // Accounts, then the server and the phone; the machine settings point at the server and
  // the user settings at the phone's port.
  void startServices() {
    server.start();
    phone.start();
    WriteMachineSettings(server.siteUrl(), server.caFile());
    AppSettings user;
    user.comPort = kPhonePort;
    user.baudCode = 8;
    SaveSettings(user);
  }

  CHubrixApp::Options options() {
    CHubrixApp::Options o;
    o.prompter = &prompts;
    o.dialogPrompter = &dialogPrompts;
    o.clock = &clock;
    return o;
  }

  // The application, brought up; null when its start-up failed.
  std::unique_ptr<CHubrixApp> start() {
    auto app = std::make_unique<CHubrixApp>(options());
    if (!app->InitInstance()) return nullptr;
    return app;
  }

  static PhoneOptions phoneOptions() {
    PhoneOptions options;
    options.port = kPhonePort;
    return options;
  }
  static PhoneOptions withOurPort(PhoneOptions options) {
    options.port = kPhonePort;
    return options;
  }

  SettingsSandbox settings{"tarrowby-app"};
  DevServer server;
  VirtualPhone phone;
  ScriptedPrompter prompts;        // the program's and the framework's message boxes
  ScriptedPrompter dialogPrompts;  // the dialogs' own messages
  ScaledClock clock{0.0};
};

// The messages a prompter showed, as a list that a failing comparison prints.
inline QStringList Messages(const ScriptedPrompter& prompter) {
  QStringList texts;
  for (const std::string& m : prompter.messages()) texts << QString::fromStdString(m);
  return texts;
}

inline QStringList Texts(const std::vector<std::string>& texts) {
  QStringList out;
  for (const std::string& t : texts) out << QString::fromStdString(t);
  return out;
}

// The texts of the feature bar's items, top to bottom.
inline QStringList FeatureTexts(const CMainFrame& frame) {
  QStringList texts;
  for (int i = 0; i < frame.featureBar()->count(); ++i) texts << frame.featureBar()->itemText(i);
  return texts;
}

// The texts of the toolbar buttons that are shown, left to right.
inline QStringList VisibleCommands(const CMainFrame& frame) {
  QStringList texts;
  for (QAction* action : frame.toolbar()->actions())
    if (action->isVisible() && !action->isSeparator()) texts << action->text();
  return texts;
}

// Clicks a toolbar button as the user would; false when the button is not shown.
inline bool ClickCommand(CMainFrame& frame, int command) {
  QAction* action = frame.commandAction(command);
  if (!action || !action->isVisible()) return false;
  // The toolbar lays its buttons out when the events that follow a change have run.
  QWidget* button = nullptr;
  for (int i = 0; i < 200; ++i) {
    button = frame.toolbar()->widgetForAction(action);
    if (button && button->isVisible()) break;
    QTest::qWait(10);
  }
  if (!button || !button->isVisible()) return false;
  QTest::mouseClick(button, Qt::LeftButton);
  return true;
}

// Clicks the feature bar's item at a position.
inline void ClickFeature(CMainFrame& frame, int position) {
  QListWidget* list = frame.featureBar()->list();
  QListWidgetItem* item = list->item(position);
  if (!item) return;
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// The position of the item with this text; -1 when the bar has none.
inline int FeaturePosition(const CMainFrame& frame, const QString& text) {
  return FeatureTexts(frame).indexOf(text);
}

// Runs the Login command and answers the login dialog with these credentials (OK), or
// cancels it.
inline bool LoginThroughDialog(CMainFrame& frame, const std::string& user,
                               const std::string& password, bool cancel = false) {
  whenModal<CLoginDlg>([=](CLoginDlg* dialog) {
    dialog->findChild<QLineEdit*>("userName")->setText(QString::fromStdString(user));
    dialog->findChild<QLineEdit*>("password")->setText(QString::fromStdString(password));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    buttons->button(cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok)->click();
  });
  return ClickCommand(frame, kCmdLogin);
}

// How many times the server's log names this operation (and user, when given).
inline int ServerRequests(const DevServer& server, const std::string& op,
                          const std::string& user = "") {
  const std::string log = server.log();
  const std::string needle = "op=\"" + op + "\"" + (user.empty() ? "" : " user=\"" + user + "\"");
  int n = 0;
  for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
    ++n;
  return n;
}

// The server writes its log line as it answers; gives its output a moment to arrive.
inline bool WaitForRequests(const DevServer& server, const std::string& op, int count,
                            const std::string& user = "") {
  for (int i = 0; i < 500 && ServerRequests(server, op, user) < count; ++i) QTest::qWait(10);
  return ServerRequests(server, op, user) == count;
}

}  // namespace tarrowby::test
