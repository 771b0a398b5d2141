// Logging in against the real developer server over TLS on loopback: the login flow's result
// and message for every answer, and the login dialog around it (OK always closes it, Cancel
// sends nothing, the password does not stay behind, the window answers while it runs).
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <regex>
#include <string>

#include "app/CLoginDlg.h"
#include "common/RevealText.h"
#include "session/LoginFlow.h"
#include "tests/support/common/ScriptedPrompter.h"
#include "tests/support/server/DevServer.h"

using namespace tarrowby;
using tarrowby::test::DevServer;
using tarrowby::test::ScriptedPrompter;

namespace {

// How many "login" requests the server has logged, all told and for one user.
int loginRequests(const DevServer& server, const std::string& user = "") {
  // Scans the whole log text on each call, so the count covers every request since this server
  // started. An empty user matches any login line; a named user matches only lines where the user
  // field directly follows op, so "bob" never counts alice's lines.
  const std::string log = server.log();
  const std::string needle = user.empty() ? "op=\"login\"" : "op=\"login\" user=\"" + user + "\"";
  int n = 0;
  // Searching again from at + 1 moves at least one character each time, so the loop always reaches
  // npos and ends.
  for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
  return n;
}

// The server writes its log line as it answers; give its output a moment to arrive.
bool waitForLoginRequests(const DevServer& server, int count) {
  // Polls up to 500 times at 10 ms each, about five seconds, and processes Qt events while
  // waiting. It counts all users and is true only for exactly count, so an extra request fails the
  // check just as a missing one does.
  for (int i = 0; i < 500 && loginRequests(server) < count; ++i) QTest::qWait(10);
  return loginRequests(server) == count;
}

}  // namespace

// init builds a fresh server for each slot with three users: alice with ring tones, bob with
// wallpaper, and carol, who is disabled before the server starts. cleanup then checks that no
// transport prompt appeared and destroys the server.
class LoginTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<DevServer> server_;
  ScriptedPrompter transportPrompter_;  // proxy and certificate prompts; none expected
  // Rebuilt in init, so a slot that changes siteUrl does not carry the change into the next slot.
  ServerContext context_;

  // The dialog must hold a QDialogButtonBox child; returns that box's standard button of the given
  // kind.
  QPushButton* button(CLoginDlg& d, QDialogButtonBox::StandardButton which) {
    return d.findChild<QDialogButtonBox*>()->button(which);
  }

 private slots:
  void init() {
    server_ = std::make_unique<DevServer>();
    server_->addUser("alice", "alice-pw", /*ringTones=*/true, /*wallpaper=*/false);
    server_->addUser("bob", "bob-pw", /*ringTones=*/false, /*wallpaper=*/true);
    server_->addUser("carol", "carol-pw", /*ringTones=*/true, /*wallpaper=*/true);
    // Runs through the server's command interface before start, so carol exists but is refused at
    // login.
    server_->runCommand({"user", "set", "carol", "--disable"});
    server_->start();
    context_ = ServerContext{};
    context_.siteUrl = server_->siteUrl();
    context_.caFile = server_->caFile();
    context_.prompter = &transportPrompter_;
    // Cleared so that prompts left from an earlier slot cannot fail this slot's cleanup check.
    transportPrompter_.clearPrompts();
  }

  void cleanup() {
    // No slot expects a proxy or certificate question, so any recorded prompt fails the slot.
    QVERIFY(transportPrompter_.prompts().empty());
    server_.reset();
  }

  void eachAnswerGivesItsResultAndMessage() {
    struct Case {
      const char* user;
      const char* password;
      int failed;
      std::string message;
      int rt, wp;
    };
    // failed is RunLogin's return value, 1 for a refusal. rt and wp are the rights expected
    // afterwards, and both stay 0 on every refusal.
    const Case cases[] = {
        {"alice", "alice-pw", 0, "", 1, 0},
        {"bob", "bob-pw", 0, "", 0, 1},
        {"bob", "wrong", 1, RevealText(Protected::LoginMessageBadPassword), 0, 0},
        {"nobody", "x", 1, RevealText(Protected::LoginMessageUnknownUser), 0, 0},
        {"", "", 1, RevealText(Protected::LoginMessageUnknownUser), 0, 0},  // no local check
        {"carol", "carol-pw", 1, RevealText(Protected::LoginMessageDisabled), 0, 0},
    };
    int sent = 0;
    for (const Case& c : cases) {
      ScriptedPrompter prompter;
      AccountRights rights;
      QCOMPARE(RunLogin(context_, c.user, c.password, rights, prompter), c.failed);
      // The server log only grows, so sent counts every case so far. After the third case, for
      // example, exactly 3 login lines must exist, which shows that even the empty user reaches
      // the server.
      QVERIFY(waitForLoginRequests(*server_, ++sent));
      auto prompts = prompter.prompts();
      if (c.message.empty()) {
        QVERIFY(prompts.empty());
      } else {
        QCOMPARE(int(prompts.size()), 1);
        QCOMPARE(prompts[0].text, c.message);
        QCOMPARE(prompts[0].caption, std::string("Tarrowby"));
        // A refusal is shown as exactly one OK-only message with the fixed caption.
        QVERIFY(prompts[0].buttons == Buttons::Ok);
      }
      QCOMPARE(rights.ringTones, c.rt);
      QCOMPARE(rights.wallpaper, c.wp);
    }
  }

  // The first four wrong passwords get the bad-password message and the fifth already gets the
  // locked one, so the lock takes effect on the fifth failure.
  void wrongPasswordsLockTheAccount() {
    std::vector<std::string> shown;
    for (int attempt = 0; attempt < 5; ++attempt) {
      ScriptedPrompter prompter;
      AccountRights rights;
      QCOMPARE(RunLogin(context_, "alice", "guess" + std::to_string(attempt), rights, prompter), 1);
      auto messages = prompter.messages();
      QCOMPARE(int(messages.size()), 1);
      shown.push_back(messages[0]);
    }
    // The right password no longer helps.
    ScriptedPrompter prompter;
    AccountRights rights;
    QCOMPARE(RunLogin(context_, "alice", "alice-pw", rights, prompter), 1);
    // at(0) throws if no message was shown, which makes the test fail instead of reading past the
    // end.
    shown.push_back(prompter.messages().at(0));

    const std::string bad = RevealText(Protected::LoginMessageBadPassword);
    const std::string locked = RevealText(Protected::LoginMessageLocked);
    const std::vector<std::string> expected = {bad, bad, bad, bad, locked, locked};
    QVERIFY(shown == expected);
    QCOMPARE(rights.ringTones, 0);
  }

  // With the server stopped nothing listens, so the connection fails and the message arrives
  // through the per-call prompter, not the transport one.
  void aServerThatDoesNotAnswerGivesTheNoAnswerMessage() {
    server_->stop();
    ScriptedPrompter prompter;
    AccountRights rights;
    QCOMPARE(RunLogin(context_, "alice", "alice-pw", rights, prompter), 1);
    QCOMPARE(prompter.messages(),
             std::vector<std::string>{RevealText(Protected::LoginMessageNoAnswer)});
  }

  // An unparsable URL fails before any request is sent, so there is no message and no log line.
  void aSiteUrlThatCannotBeOpenedFailsSilently() {
    context_.siteUrl = "not a url";
    ScriptedPrompter prompter;
    AccountRights rights;
    QCOMPARE(RunLogin(context_, "alice", "alice-pw", rights, prompter), 1);
    QVERIFY(prompter.prompts().empty());
    QCOMPARE(loginRequests(*server_), 0);
  }

  void theDialogAlwaysEndsWithOkAfterALogin_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("messages");
    QTest::newRow("accepted") << "alice"
                              << "alice-pw" << 0 << 0;
    QTest::newRow("refused") << "alice"
                             << "nope" << 1 << 1;
  }

  // Both rows end Accepted: OK closes the dialog whatever the login's result, and failed() carries
  // the outcome.
  void theDialogAlwaysEndsWithOkAfterALogin() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(int, failed);
    QFETCH(int, messages);
    ScriptedPrompter prompter;
    AccountRights rights;
    CLoginDlg dialog(context_, rights, nullptr, &prompter);
    QCOMPARE(dialog.windowTitle(), QString("User Login"));
    dialog.show();
    auto* userEdit = dialog.findChild<QLineEdit*>("userName");
    auto* passwordEdit = dialog.findChild<QLineEdit*>("password");
    QCOMPARE(passwordEdit->echoMode(), QLineEdit::Password);
    QTest::keyClicks(userEdit, user);
    QTest::keyClicks(passwordEdit, password);
    // Before OK is pressed, failed() already reads 1, so a dialog closed without a login counts as
    // failed.
    QCOMPARE(dialog.failed(), 1);
    // The window keeps answering while the login runs (the server's password check alone
    // takes tens of milliseconds); the dialog is greyed meanwhile and Cancel does nothing.
    int ticks = 0;
    // Each 1 ms tick runs inside the event processing of the click. Each tick checks that the
    // dialog is disabled and that reject() leaves it visible, and ticks > 0 proves that events ran
    // during the login.
    bool greyed = true, stayed = true;
    QTimer beat;
    beat.setInterval(1);
    connect(&beat, &QTimer::timeout, [&] {
      ++ticks;
      greyed = greyed && !dialog.isEnabled();
      dialog.reject();
      stayed = stayed && dialog.isVisible();
    });
    beat.start();
    // click() returns only after the login ends, because the ticks are counted before beat.stop()
    // runs.
    button(dialog, QDialogButtonBox::Ok)->click();
    beat.stop();
    QVERIFY(ticks > 0);
    QVERIFY(greyed);
    QVERIFY(stayed);

    QVERIFY(!dialog.isVisible());
    QVERIFY(dialog.isEnabled());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.failed(), failed);
    QCOMPARE(dialog.userName(), user);
    QCOMPARE(passwordEdit->text(), QString());  // the password is not kept
    QCOMPARE(int(prompter.messages().size()), messages);
    QCOMPARE(rights.ringTones, failed ? 0 : 1);
    // Exactly one login reached the server in total, and it carried the typed user name.
    QVERIFY(waitForLoginRequests(*server_, 1));
    QCOMPARE(loginRequests(*server_, user.toStdString()), 1);
  }

  void cancelSendsNothing() {
    ScriptedPrompter prompter;
    AccountRights rights;
    {
      CLoginDlg dialog(context_, rights, nullptr, &prompter);
      dialog.show();
      dialog.findChild<QLineEdit*>("userName")->setText("bob");
      dialog.findChild<QLineEdit*>("password")->setText("bob-pw");
      button(dialog, QDialogButtonBox::Cancel)->click();
      QCOMPARE(dialog.result(), int(QDialog::Rejected));
      QCOMPARE(dialog.failed(), 1);
    }
    QVERIFY(prompter.prompts().empty());
    QCOMPARE(rights.wallpaper, 0);
    // A login sent after the cancel is the first the server sees.
    AccountRights later;
    QCOMPARE(RunLogin(context_, "alice", "alice-pw", later, prompter), 0);
    QVERIFY(waitForLoginRequests(*server_, 1));
    // Only alice's login is logged, so Cancel sent nothing for bob.
    QCOMPARE(loginRequests(*server_, "bob"), 0);
  }
};

// Creates the application object that the widgets and timers need before the slots run.
QTEST_MAIN(LoginTest)
#include "login_test.moc"
