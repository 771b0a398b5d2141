// The command-line tools of tarrowby-server: clear messages and exit codes on errors, and
// nothing changed by a command that failed.
#include <gtest/gtest.h>

#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

TEST(CliTest, ErrorsExitNonZeroWithAMessageAndChangeNothing) {
  DevServer server;
  // The last argument sets a phone limit of 3, which the snapshot below must show.
  server.addUser("alice", "alice-pw", true, false, 3);
  const std::string before = server.runCommand({"user", "show", "alice"});
  ASSERT_NE(before.find("phone limit: 3"), std::string::npos) << before;

  // In this table, errors in the arguments exit with 2 and errors found while acting (missing
  // input, a user that exists or is missing, files that cannot be used) exit with 1.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    const char* message;
  } cases[] = {
      {{"frobnicate"}, "", 2, "unknown command frobnicate"},
      {{"user", "add", "zed"}, "pw\n", 2, "needs --password-stdin"},
      {{"user", "add", "zed", "--password", "pw"}, "", 2, "never taken from the command line"},
      {{"user", "add", "zed", "--password=pw"}, "", 2, "never taken from the command line"},
      {{"user", "add", "", "--password-stdin"}, "pw\n", 2, "must not be empty"},
      {{"user", "add", "a\tb", "--password-stdin"}, "pw\n", 2, "control characters"},
      {{"user", "add", "zed", "--password-stdin"}, "", 1, "no password on standard input"},
      {{"user", "add", "zed", "--password-stdin"}, "\n", 1, "must not be empty"},
      {{"user", "add", "ALICE", "--password-stdin"}, "pw\n", 1, "exists already"},
      {{"user", "add", "zed", "--password-stdin", "--phone-limit", "-1"},
       "pw\n",
       2,
       "--phone-limit"},
      {{"user", "add", "zed", "--password-stdin", "--phone-limit", "3x"},
       "pw\n",
       2,
       "--phone-limit"},
      {{"user", "add", "zed", "--password-stdin", "--hash-iterations", "9999"},
       "pw\n",
       2,
       "--hash-iterations"},
      {{"user", "add", "zed", "--password-stdin", "--disable"}, "pw\n", 2, "user add takes only"},
      {{"user", "add", "zed", "--password-stdin", "--colour"},
       "pw\n",
       2,
       "unknown option --colour"},
      {{"user", "set", "nobody", "--unlock"}, "", 1, "no user nobody"},
      {{"user", "set", "alice", "--enable", "--disable"}, "", 2, "contradicting"},
      {{"user", "set", "alice", "--ringtones", "--no-ringtones"}, "", 2, "contradicting"},
      {{"user", "set", "alice", "--phone-limit"}, "", 2, "--phone-limit needs a value"},
      {{"user", "set", "alice", "--password-stdin"}, "", 1, "no password"},
      {{"user", "rename", "alice"}, "", 2, "unknown user action rename"},
      {{"user", "show"}, "", 2, "usage"},
      {{"history"}, "", 2, "usage: history NAME"},
      {{"history", "nobody"}, "", 1, "no user nobody"},
      {{"serve", "--key", "k.pem"}, "", 2, "serve needs --cert"},
      {{"serve", "--cert", "c.pem", "--key", "k.pem", "--listen", "10.1.2.3:8443"},
       "",
       2,
       "not a loopback address: add --public"},
      {{"serve", "--cert", "c.pem", "--key", "k.pem", "--listen", "0.0.0.0:8443"},
       "",
       2,
       "not a loopback address: add --public"},
      {{"serve", "--cert", "c.pem", "--key", "k.pem", "--listen", "[::]:8443"},
       "",
       2,
       "not a loopback address: add --public"},
      {{"serve", "--cert", "c.pem", "--key", "k.pem", "--listen", "::1:8443"},
       "",
       2,
       "in brackets"},
      {{"serve", "--cert", "c.pem", "--key", "k.pem", "--listen", "a/b:8443", "--public"},
       "",
       2,
       "neither an address nor a host name"},
      {{"serve", "--cert", "c.pem", "--key", "k.pem", "--log-format", "xml"},
       "",
       2,
       "--log-format takes text or json"},
      {{"serve", "--config", server.dir() + "/missing.conf"},
       "",
       2,
       "cannot read the configuration file"},
      {{"serve", "--cert", "c.pem", "--key", "k.pem", "--listen", "127.0.0.1:65536"},
       "",
       2,
       "port must be"},
      {{"serve", "--cert", "c.pem", "--key", "k.pem", "--path", "/a b"}, "", 2, "--path"},
      {{"serve", "--cert", "c.pem", "--key", "k.pem", "--threads", "0"}, "", 2, "--threads"},
      {{"serve", "--cert", "c.pem", "--key", "k.pem", "--max-connections", "5000000"},
       "",
       2,
       "--max-connections must be a number from 1 to 1000000"},
      {{"serve", "--cert", "c.pem", "--key", "k.pem", "--max-per-address", "x"},
       "",
       2,
       "--max-per-address"},
      {{"serve", "--cert", server.caFile(), "--key", server.certFile()},
       "",
       1,
       "cannot use the certificate"},
      {{"serve", "--cert", server.certFile(), "--key", server.keyFile(), "--getds-file",
        server.dir() + "/missing.bin"},
       "",
       1,
       "cannot read"},
      {{"make-cert"}, "", 2, "usage: make-cert DIR"},
      {{"make-cert", server.dir() + "/c2", "--name", "x,IP:10.0.0.1"}, "", 2, "--name takes"},
      {{"make-cert", server.dir() + "/c3", "--ca-dir", server.dir() + "/none"}, "", 1, "no CA in"},
  };
  // Every case runs against the same account and folder; the checks after the loop show that none
  // of them changed anything.
  for (const Case& c : cases) {
    std::string shown;
    // The arguments joined by spaces, so a failing case shows up by its command line.
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    // Gives back the exit code and both output streams, so a failing command can be checked.
    CommandResult result = server.run(c.args, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // A failed command writes only to standard error.
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
  // alice's details are unchanged byte for byte, although the table above tried to add "ALICE" and
  // to set her options.
  EXPECT_EQ(server.runCommand({"user", "show", "alice"}), before);
  // Every attempt to add zed failed, so zed never exists.
  EXPECT_NE(server.run({"user", "show", "zed"}).exitCode, 0);
}

TEST(CliTest, UsageAndHelp) {
  // No arguments: usage on standard error and exit code 2.
  CommandResult none = DevServer::runProgram({});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.err.find("usage: tarrowby-server"), std::string::npos);
  CommandResult help = DevServer::runProgram({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Help must mention each command and these limits and texts, so a change to the text that drops
  // one fails here.
  for (const char* word :
       {"serve", "user add", "user set", "history", "make-cert", "431", "100 header lines",
        "--logins-per-minute", "that address only", "100 wrong passwords a day", "last 30 days"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  // The test aid of the server's test build is not in the installed program.
  EXPECT_EQ(help.out.find("--short-getds"), std::string::npos);
  DevServer server;
  // The option must be refused as unknown by its name, not merely fail for some other reason.
  CommandResult aid = server.run(
      {"serve", "--cert", server.certFile(), "--key", server.keyFile(), "--short-getds"});
  EXPECT_EQ(aid.exitCode, 2);
  EXPECT_NE(aid.err.find("unknown option --short-getds"), std::string::npos) << aid.err;
}

TEST(CliTest, ServeRefusesAPortInUse) {
  // The first server holds its port for the whole test.
  DevServer first;
  first.start();
  DevServer second;
  // A second server is pointed at the port the first already holds, so the listen must fail with
  // exit code 1.
  CommandResult result =
      second.run({"serve", "--cert", second.certFile(), "--key", second.keyFile(), "--listen",
                  "127.0.0.1:" + std::to_string(first.port())});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())),
            std::string::npos)
      << result.err;
}

TEST(CliTest, UserSetChangesRightsAndShowTellsThem) {
  DevServer server;
  // Both flags start false and the phone limit at 3.
  server.addUser("alice", "pw", false, false, 3);
  struct Case {
    std::vector<std::string> options;
    std::vector<const char*> shown;
  } cases[] = {
      {{"--ringtones"}, {"ring tones: yes", "wallpaper: no", "state: active"}},
      {{"--wallpaper", "--no-ringtones"}, {"ring tones: no", "wallpaper: yes"}},
      {{"--phone-limit", "7"}, {"phone limit: 7", "wallpaper: yes"}},
      {{"--disable"}, {"state: disabled", "phone limit: 7"}},
      {{"--enable", "--no-wallpaper"}, {"state: active", "wallpaper: no"}},
  };
  // The cases build on each other: each checks its own change and a value left by an earlier case,
  // such as phone limit 7 surviving the disable.
  for (const Case& c : cases) {
    std::vector<std::string> args{"user", "set", "alice"};
    // The case's options follow "user set alice".
    args.insert(args.end(), c.options.begin(), c.options.end());
    server.runCommand(args);
    std::string shown = server.runCommand({"user", "show", "alice"});
    for (const char* text : c.shown)
      EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
  }
}

}  // namespace
}  // namespace tarrowby::test
