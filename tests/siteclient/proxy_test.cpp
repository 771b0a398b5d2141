// Through a real proxy that wants Basic credentials (tinyproxy, started here): the 407 loop
// with the dialog's answers scripted, cancelling, remembering what worked, and credentials
// that go to the proxy only.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CannedHttpsServer.h"
#include "ServerTestSupport.h"
#include "TestPki.h"
#include "siteclient/ServerConnection.h"
#include "tests/support/common/ScriptedPrompter.h"
#include "tests/support/common/TempFolder.h"
#include "tests/support/server/DevServer.h"
#include "tests/support/tinyproxy/TinyProxy.h"

namespace tarrowby {
namespace {

// Right, wrong and empty-password credentials for the one user the proxy accepts; the right pair
// is given to TinyProxy in SetUpTestSuite.
const ProxyCredentials kRight{"proxyuser", "s3cret-pass"};
const ProxyCredentials kWrong{"proxyuser", "guess"};
const ProxyCredentials kNoPassword{"proxyuser", ""};

// Counts only proxy-dialog prompts; each match adds the bool's 1.
int countProxyPrompts(const test::ScriptedPrompter& prompter) {
  int n = 0;
  for (const auto& p : prompter.prompts()) n += p.kind == "proxy";
  return n;
}

class ThroughProxy : public ::testing::Test {
 protected:
  // The dev server, folder and proxy are started once and shared by every test in the suite. The
  // proxy takes the folder's path, so it is made after the folder and reset before it in
  // TearDownTestSuite.
  static void SetUpTestSuite() {
    test::ClearProxyEnvironment();
    server = std::make_unique<test::DevServer>();
    server->addUser("dev", "pw", true, true);
    server->start();
    folder = std::make_unique<test::TempFolder>("tarrowby-server");
    proxy = std::make_unique<test::TinyProxy>(folder->path(), kRight.user, kRight.password);
  }
  static void TearDownTestSuite() {
    proxy.reset();
    folder.reset();
    server.reset();
  }

  void SetUp() override {
    // libcurl takes the proxy from the environment, as the loader does on this platform.
    setenv("https_proxy", proxy->url().c_str(), 1);
    context.siteUrl = server->siteUrl();
    context.caFile = server->caFile();
    context.prompter = &prompter;
    context.cookies = &jar;
    context.rememberedProxy = &remembered;
  }
  // Clearing after each test keeps the proxy setting from reaching later tests.
  void TearDown() override { test::ClearProxyEnvironment(); }

  // Returns 99 when Open fails, a value outside the Login results these tests expect, so that
  // failure can be told apart.
  int login() {
    ServerConnection connection(context);
    if (connection.Open() != 1) return 99;
    AccountRights rights;
    return connection.Login("dev", "pw", rights);
  }

  static std::unique_ptr<test::DevServer> server;
  static std::unique_ptr<test::TempFolder> folder;
  static std::unique_ptr<test::TinyProxy> proxy;
  test::ScriptedPrompter prompter;
  CookieJar jar;
  ProxyCredentials remembered;
  ServerContext context;
};

std::unique_ptr<test::DevServer> ThroughProxy::server;
std::unique_ptr<test::TempFolder> ThroughProxy::folder;
std::unique_ptr<test::TinyProxy> ThroughProxy::proxy;

struct DialogCase {
  const char* what;
  std::vector<const ProxyCredentials*> answers;  // null: the user cancels
  int login;
  bool remembered;
};

TEST_F(ThroughProxy, TheDialogIsAskedUntilTheProxyLetsUsThroughOrTheUserCancels) {
  // Each answer is one dialog: the prompt count equals the answers given, and wrong or empty
  // credentials ask again. A cancel ends the login with 0, and only credentials the proxy accepted
  // are remembered.
  const std::vector<DialogCase> cases = {
      {"cancel at once", {nullptr}, 0, false},
      {"wrong twice, then cancel", {&kWrong, &kWrong, nullptr}, 0, false},
      {"right at once", {&kRight}, 1, true},
      {"wrong, then right", {&kWrong, &kRight}, 1, true},
      {"empty password, then right", {&kNoPassword, &kRight}, 1, true},
  };
  for (const auto& c : cases) {
    // The remembered credentials and the prompt queue are reset, so each case starts with nothing
    // known.
    remembered = {};
    prompter.clearPrompts();
    for (const ProxyCredentials* answer : c.answers) {
      if (answer)
        prompter.queueProxy(*answer);
      else
        prompter.queueProxyCancel();
    }
    EXPECT_EQ(login(), c.login) << c.what << "\n" << proxy->log();
    EXPECT_EQ(countProxyPrompts(prompter), static_cast<int>(c.answers.size())) << c.what;
    if (c.remembered) {
      EXPECT_EQ(remembered.user, kRight.user) << c.what;
      EXPECT_EQ(remembered.password, kRight.password) << c.what;
    } else {
      EXPECT_TRUE(remembered.user.empty() && remembered.password.empty()) << c.what;
    }
  }
}

TEST_F(ThroughProxy, RememberedCredentialsServeLaterConnectionsWithoutAsking) {
  prompter.queueProxy(kRight);
  ASSERT_EQ(login(), 1);
  ASSERT_EQ(remembered.user, kRight.user);
  prompter.clearPrompts();

  // A new connection with remembered credentials logs in and reads the history without a dialog.
  // The proxy's log shows the tunnel opened to the server's port.
  ServerConnection connection(context);
  ASSERT_EQ(connection.Open(), 1);
  AccountRights rights;
  EXPECT_EQ(connection.Login("dev", "pw", rights), 1);
  std::string history;
  EXPECT_EQ(connection.GetHistory("dev", history), 1);
  EXPECT_NE(history.find("VALID"), std::string::npos) << history;
  EXPECT_EQ(countProxyPrompts(prompter), 0);
  EXPECT_NE(proxy->log().find("CONNECT 127.0.0.1:" + std::to_string(server->port())),
            std::string::npos)
      << proxy->log();
}

TEST_F(ThroughProxy, StaleRememberedCredentialsAreAskedAgainButNotReplaced) {
  // Remembered credentials that the proxy refuses lead to the dialog. The answer that then works
  // is used but does not replace them.
  remembered = kWrong;
  prompter.queueProxy(kRight);
  EXPECT_EQ(login(), 1);
  EXPECT_EQ(countProxyPrompts(prompter), 1);
  EXPECT_EQ(remembered.password, kWrong.password);

  prompter.clearPrompts();
  prompter.queueProxyCancel();
  // The next connection starts again from the stale pair, so a cancel there fails with 0.
  EXPECT_EQ(login(), 0) << "each new connection starts from the remembered ones";
  EXPECT_EQ(countProxyPrompts(prompter), 1);
}

// Behind the proxy, a server that shows what reached it: the proxy's credentials do not.
TEST_F(ThroughProxy, ProxyCredentialsStayWithTheProxy) {
  // A canned server behind the proxy records each request head it gets; its own CA is passed as
  // the connection's caFile.
  test::TestPki pki(folder->path(), "behind");
  test::IssuedCertificate leaf = pki.issue("server", {"IP:127.0.0.1"});
  test::CannedHttpsServer behind(leaf.certFile, leaf.keyFile);
  behind.setResponse(test::CannedHttpsServer::Response(
      200, "text/xml", "<wddxPacket><var name='status'><string>VALID</string></var></wddxPacket>"));
  context.siteUrl = behind.siteUrl();
  context.caFile = pki.caFile();
  prompter.queueProxy(kRight);

  ServerConnection connection(context);
  ASSERT_EQ(connection.Open(), 1);
  AccountRights rights;
  ASSERT_EQ(connection.Login("dev", "pw", rights), 1) << proxy->log();
  ASSERT_EQ(behind.requests().size(), 1u);
  // The proxy had to have the credentials to let the login through, yet the request head that
  // reached the server carries no Proxy-Authorization header.
  EXPECT_EQ(behind.requests()[0].head.find("Proxy-Authorization"), std::string::npos)
      << behind.requests()[0].head;
  // Nor does this literal text appear anywhere in that head.
  EXPECT_EQ(behind.requests()[0].head.find("cHJveHl1c2Vy"), std::string::npos);
}

}  // namespace
}  // namespace tarrowby
