// The login dialog through a real proxy that wants Basic credentials (tinyproxy): the proxy's
// 407 brings up the real proxy dialog through the Qt prompter, which refuses empty fields and
// asks again after wrong credentials; the credentials that worked are remembered.
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <memory>

#include "UiScript.h"
#include "app/CLoginDlg.h"
#include "app/CProxyAuthDlg.h"
#include "app/QtPrompter.h"
#include "tests/support/common/ScriptedPrompter.h"
#include "tests/support/server/DevServer.h"
#include "tests/support/tinyproxy/TinyProxy.h"

using namespace tarrowby;
using tarrowby::test::whenModal;

namespace {

void clearProxyEnvironment() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"})
    unsetenv(name);
}

QPushButton* okOf(QDialog* d) {
  return d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

void fill(CProxyAuthDlg* d, const QString& user, const QString& password) {
  d->findChild<QLineEdit*>("userName")->setText(user);
  d->findChild<QLineEdit*>("password")->setText(password);
}

}  // namespace

class ProxyLoginTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir folder_;
  std::unique_ptr<test::DevServer> server_;
  std::unique_ptr<test::TinyProxy> proxy_;

 private slots:
  void initTestCase() {
    clearProxyEnvironment();
    server_ = std::make_unique<test::DevServer>();
    server_->addUser("dev", "dev-pw", /*ringTones=*/true, /*wallpaper=*/true);
    server_->start();
    proxy_ =
        std::make_unique<test::TinyProxy>(folder_.path().toStdString(), "proxyuser", "proxy-pw");
    // libcurl takes the proxy from the environment, as the loader does on this platform.
    setenv("https_proxy", proxy_->url().c_str(), 1);
  }

  void cleanupTestCase() {
    clearProxyEnvironment();
    proxy_.reset();
    server_.reset();
  }

  void theProxyDialogAnswersTheProxysQuestion() {
    QWidget frame;  // the main window that owns the prompts
    QtPrompter prompter(&frame);
    ProxyCredentials remembered;
    ServerContext context;
    context.siteUrl = server_->siteUrl();
    context.caFile = server_->caFile();
    context.prompter = &prompter;
    context.rememberedProxy = &remembered;

    int dialogs = 0;
    QString refusal;
    // First dialog: OK on empty fields is refused with a message; then wrong credentials.
    // Second dialog: the right ones.
    whenModal<CProxyAuthDlg>([&](CProxyAuthDlg* first) {
      ++dialogs;
      whenModal<QMessageBox>([&](QMessageBox* box) {
        refusal = box->text();
        box->button(QMessageBox::Ok)->click();
      });
      okOf(first)->click();  // returns once the message is answered
      QVERIFY(first->isVisible());
      whenModal<CProxyAuthDlg>([&](CProxyAuthDlg* second) {
        ++dialogs;
        fill(second, "proxyuser", "proxy-pw");
        okOf(second)->click();
      });
      fill(first, "proxyuser", "wrong");
      okOf(first)->click();
    });

    test::ScriptedPrompter loginMessages;
    AccountRights rights;
    CLoginDlg login(context, rights, &frame, &loginMessages);
    login.show();
    login.findChild<QLineEdit*>("userName")->setText("dev");
    login.findChild<QLineEdit*>("password")->setText("dev-pw");
    okOf(&login)->click();

    QCOMPARE(login.result(), int(QDialog::Accepted));
    QCOMPARE(login.failed(), 0);
    QVERIFY(loginMessages.prompts().empty());
    QCOMPARE(dialogs, 2);
    QCOMPARE(refusal, QString("You must enter both a username and password before clicking ok."));
    QCOMPARE(rights.ringTones, 1);
    QCOMPARE(rights.wallpaper, 1);
    QCOMPARE(QString::fromStdString(remembered.user), QString("proxyuser"));
    QCOMPARE(QString::fromStdString(remembered.password), QString("proxy-pw"));

    // The next login goes through with the remembered credentials, asking nothing.
    bool asked = false;
    QObject watch;  // the watch below ends with this test
    whenModal<CProxyAuthDlg>(
        [&](CProxyAuthDlg* d) {
          asked = true;
          d->reject();
        },
        &watch);
    CLoginDlg again(context, rights, &frame, &loginMessages);
    again.show();
    again.findChild<QLineEdit*>("userName")->setText("dev");
    again.findChild<QLineEdit*>("password")->setText("dev-pw");
    okOf(&again)->click();
    QCOMPARE(again.failed(), 0);
    QVERIFY(!asked);
  }

  void cancellingTheProxyDialogEndsTheLoginWithTheNoAnswerMessage() {
    QtPrompter prompter;
    ProxyCredentials remembered;
    ServerContext context;
    context.siteUrl = server_->siteUrl();
    context.caFile = server_->caFile();
    context.prompter = &prompter;
    context.rememberedProxy = &remembered;
    whenModal<CProxyAuthDlg>([](CProxyAuthDlg* d) {
      d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    test::ScriptedPrompter loginMessages;
    AccountRights rights;
    CLoginDlg login(context, rights, nullptr, &loginMessages);
    login.show();
    login.findChild<QLineEdit*>("userName")->setText("dev");
    login.findChild<QLineEdit*>("password")->setText("dev-pw");
    okOf(&login)->click();
    QCOMPARE(login.result(), int(QDialog::Accepted));
    QCOMPARE(login.failed(), 1);
    QCOMPARE(loginMessages.messages(),
             std::vector<std::string>{"The server did not answer the request."});
    QVERIFY(remembered.user.empty());
  }
};

QTEST_MAIN(ProxyLoginTest)
#include "proxy_login_test.moc"
