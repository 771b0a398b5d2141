// What an operator runs the server with: a configuration file whose settings the command
// line overrides, JSON-lines logs that a user name cannot break, and an address beyond
// loopback served once --public says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "LoaderPeer.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

TEST(Deployment, AConfigFileSetsWhatTheOptionsDoNotAndLogsGoOutAsJson) {
  DevServer server;
  server.addUser("alice", "alice-pw", true, true);
  const std::string config = server.dir() + "/server.conf";
  std::ofstream(config) << "# the operator's settings\n"
                        << "log-format = json\n"
                        << "path = /elsewhere\n"  // the fixture's --path /loader wins
                        << "max-per-address = 8\n";
  server.start({"--config", config});

  LoaderPeer loader(server.siteUrl(), server.caFile());
  EXPECT_EQ(answerVar(loader.login("alice", "alice-pw").body, "status"), "VALID");
  EXPECT_EQ(answerVar(loader.login("a\"b\\\n{", "x").body, "status"), "UNKNOWN USERNAME");
  server.stop();

  const std::string log = server.log();
  const std::string time = "\\{\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\",";
  EXPECT_TRUE(std::regex_search(
      log, std::regex(time + "\"peer\":\"127\\.0\\.0\\.1\",\"op\":\"login\",\"user\":\"alice\","
                             "\"outcome\":\"VALID\"\\}\n")))
      << log;
  // Quotes, backslashes and line ends of a user name stay inside its JSON string.
  EXPECT_NE(log.find("\"user\":\"a\\\\x22b\\\\x5c\\\\x0a{\",\"outcome\":\"UNKNOWN USERNAME\"}\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(time + "\"note\":\"stopping on signal 15\"\\}")))
      << log;
}

TEST(Deployment, TheAccountToolsFindTheDatabaseInTheServersConfigFile) {
  DevServer server;
  const std::string config = server.dir() + "/server.conf";
  std::ofstream(config) << "db = " << server.dbPath() << "\n"
                        << "listen = 0.0.0.0:8443\npublic = true\nlog-format = json\n";
  DevServer::runProgram({"user", "add", "carol", "--password-stdin", "--config", config}, "pw\n");
  CommandResult shown = DevServer::runProgram({"user", "show", "carol", "--config", config});
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("user: carol"), std::string::npos) << shown.out;
  // The same account through the fixture's own --db: it is the one file.
  EXPECT_NE(server.runCommand({"user", "show", "carol"}).find("user: carol"), std::string::npos);
  CommandResult history = DevServer::runProgram({"history", "carol", "--config", config});
  EXPECT_EQ(history.exitCode, 0) << history.err;
  // An option on the command line wins over the file.
  CommandResult elsewhere = DevServer::runProgram(
      {"user", "show", "carol", "--config", config, "--db", server.dir() + "/other.db"});
  EXPECT_EQ(elsewhere.exitCode, 1);
  EXPECT_NE(elsewhere.err.find("no user carol"), std::string::npos) << elsewhere.err;
}

TEST(Deployment, TheExampleConfigurationIsRead) {
  DevServer server;
  const std::string example =
      std::string(std::getenv("TARROWBY_SOURCE_DIR")) + "/devserver/deploy/server.conf.example";
  // Every setting of the example is taken; the options given here win over its database and
  // certificate, and the certificate (a CA's, with the wrong key) is what stops it.
  CommandResult result = DevServer::runProgram(
      {"serve", "--config", example, "--db", server.dbPath(), "--cert", server.caFile(), "--key",
       server.keyFile(), "--listen", "127.0.0.1:0", "--metrics-listen", "127.0.0.1:0"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot use the certificate " + server.caFile()), std::string::npos)
      << result.err;
}

TEST(Deployment, AnAddressBeyondLoopbackIsServedWithPublic) {
  DevServer server;
  server.addUser("alice", "alice-pw", true, true);
  // Every address of the machine, the loopback one among them.
  server.start({"--listen", "0.0.0.0:0", "--public"});
  EXPECT_NE(server.log().find("listening on https://0.0.0.0:"), std::string::npos) << server.log();
  LoaderPeer loader(server.siteUrl(), server.caFile());
  EXPECT_EQ(answerVar(loader.login("alice", "alice-pw").body, "status"), "VALID");
}

TEST(Deployment, ConfigCommentsAndADatabaseThatMustExist) {
  DevServer server;
  server.addUser("alice", "alice-pw", true, true);
  // A new database file is its owner's alone from the start.
  struct stat info {};
  ASSERT_EQ(::stat(server.dbPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);

  const std::string config = server.dir() + "/server.conf";
  std::ofstream(config) << "# the operator's settings\n"
                        << "db = " << server.dbPath() << "   # the accounts\n"
                        << "cert = " << server.certFile() << "\t# its certificate\n"
                        << "key = " << server.keyFile() << "\n"
                        << "path = /a#b\n";  // no white space before '#': part of the value
  CommandResult refused = DevServer::runProgram({"serve", "--config", config});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("--path must start with /"), std::string::npos) << refused.err;

  std::ofstream(config) << "db = " << server.dbPath() << "   # the accounts\n"
                        << "cert = " << server.certFile() << "\t# its certificate\n"
                        << "key = " << server.keyFile() << "\n";
  server.start({"--config", config});
  LoaderPeer loader(server.siteUrl(), server.caFile());
  EXPECT_EQ(answerVar(loader.login("alice", "alice-pw").body, "status"), "VALID");
  server.stop();

  // A database the file names that does not exist stops serve, naming the file and line.
  const std::string missing = server.dir() + "/mistyped.db";
  std::ofstream(config) << "# settings\n"
                        << "cert = " << server.certFile() << "\n"
                        << "db = " << missing << "\n"
                        << "key = " << server.keyFile() << "\n";
  CommandResult stopped = DevServer::runProgram({"serve", "--config", config});
  EXPECT_EQ(stopped.exitCode, 1);
  EXPECT_NE(stopped.err.find(config + " line 3: the database " + missing + " does not exist"),
            std::string::npos)
      << stopped.err;
  EXPECT_NE(::access(missing.c_str(), F_OK), 0) << "no empty database was made";
}

}  // namespace
}  // namespace tarrowby::test
