// Runs that cannot load: each ends with its documented exit code and message, and nothing is
// installed or reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "CliWorld.h"
#include "common/RevealText.h"
#include "common/StringTable.h"
#include "phone/PhoneMessages.h"

namespace tarrowby::test {
namespace {

using ::testing::HasSubstr;

// An account with a phone limit of 1 that already used it on the phone at COM3; the phone at
// COM5 is new to it.
class CliFailures : public ::testing::Test {
 protected:
  // The one install onto COM3 takes the account's single phone place, and the check for one
  // download fixes the count that each test compares its own server records against.
  void SetUp() override {
    const CommandResult first = world.run({"install", world.ringTone, "--port", "3"});
    ASSERT_EQ(first.exitCode, 0) << first.err << first.out;
    ASSERT_EQ(world.serverDownloadImeis().size(), 1u);
  }
  // The first braces list the simulated phones' COM ports and the second argument is the phone
  // limit, so phone(0) is COM3 and phone(1) is COM5, the phone every failing case aims at.
  CliWorld world{{3, 5}, 1};
};

// One refused run: the callable performs it against the shared world, exitCode is what the process
// must end with, and message is looked for in standard error followed by standard output.
struct FailureCase {
  const char* name;
  std::function<CommandResult(CliWorld&)> run;
  int exitCode;
  std::function<std::string()> message;  // found on standard error or in the JSON
};

// All cases share one world and run in order, so each must leave COM5 empty and add no download; a
// case that loaded anything would change the limit and the counts the later cases check.
TEST_F(CliFailures, EachEndsWithItsCodeAndMessageAndLoadsNothing) {
  const FailureCase cases[] = {
      {"wrong password",
       [](CliWorld& w) {
         // runCli is called directly so that the wrong password can be fed on standard input; a
         // bad password is expected to end with code 3 and the login's own message.
         return CliWorld::runCli(
             {"install", w.app.jad, "--port", "5", "--user", CliWorld::kUser, "--password-stdin",
              "--site-url", w.server.siteUrl(), "--ca-file", w.server.caFile()},
             "not the password\n");
       },
       3, [] { return RevealText(Protected::LoginMessageBadPassword); }},
      {"unreachable server",
       [](CliWorld& w) {
         // A port the server does not listen on: the server is stopped and its port unused.
         const std::string url =
             "https://127.0.0.1:" + std::to_string(w.server.port() == 1 ? 2 : 1) + "/loader";
         // The port is 2 when the server sits on 1 and 1 otherwise, so the URL never reaches the
         // test server; a failed connection is expected to end with code 4.
         return CliWorld::runCli(
             {"install", w.app.jad, "--port", "5", "--user", CliWorld::kUser, "--password-stdin",
              "--site-url", url, "--ca-file", w.server.caFile()},
             std::string(CliWorld::kPassword) + "\n");
       },
       4, [] { return std::string(text(IDS_SERVER_INIT_FAILED)); }},
      {"server certificate not trusted",
       [](CliWorld& w) {
         // Without the server's CA the system's store alone cannot verify it.
         return CliWorld::runCli(
             {"install", w.app.jad, "--port", "5", "--user", CliWorld::kUser, "--password-stdin",
              "--site-url", w.server.siteUrl(), "--ca-file", ""},
             std::string(CliWorld::kPassword) + "\n");
       },
       9, [] { return std::string("The server's certificate could not be verified"); }},
      {"missing .jar",
       [](CliWorld& w) {
         // The application's .jad is left without its .jar. The wallpaper named first must stay
         // off the phone as well, so the whole list is expected to be checked, with code 2, before
         // anything is loaded.
         const Application lone = WriteApplication(w.files, "Lone");
         std::filesystem::remove(lone.jar);
         return w.run({"install", w.wallpaper, lone.jad, "--port", "5"});
       },
       2, [] { return std::string("its .jar is not beside it"); }},
      {"new phone past the limit",
       [](CliWorld& w) {
         // COM5 is new to an account whose only place COM3 already holds. Without
         // --accept-new-phone the run is expected to stop with code 5 and the phone-limit warning,
         // here inside the JSON.
         return w.run({"install", w.app.jad, w.wallpaper, "--port", "5", "--json"});
       },
       5, [] { return std::string(kPhoneLimitWarning); }},
      {"account without the ring-tone right",
       [](CliWorld& w) {
         // The user added here stays on the server for the later cases; the run is expected to end
         // with code 8 before the wallpaper named first is loaded.
         w.server.addUser("plain", "plain pass", false, true, 3);
         return CliWorld::runCli(
             {"install", w.wallpaper, w.ringTone, "--port", "5", "--user", "plain",
              "--password-stdin", "--site-url", w.server.siteUrl(), "--ca-file", w.server.caFile()},
             "plain pass\n");
       },
       8, [] { return std::string("this account may not load ring tones"); }},
      {"unknown kind of file",
       [](CliWorld& w) {
         // A .jar named alone is not a kind the loader takes, and it is refused with code 2.
         return w.run({"install", w.app.jar, "--port", "5"});
       },
       2, [] { return std::string("not a file the loader takes"); }},
      {"named pipe",
       [](CliWorld& w) {
         // A FIFO whose name ends in .mid gets past the name's kind; the expected text shows it is
         // refused for not being a regular file, with the loader's read-error text after the name.
         const std::string pipe = w.files + "/Pipe.mid";
         ::mkfifo(pipe.c_str(), 0600);
         return w.run({"install", w.wallpaper, pipe, "--port", "5"});
       },
       2,
       [] {
         return std::string(
             "Pipe.mid: not a regular file: An error occurred trying to read from "
             "the file selected for download.");
       }},
      {"an option the command does not use",
       [](CliWorld& w) {
         // The command line itself is refused with the usage code 2 before any login.
         return w.run({"history", "--port", "5"});
       },
       2, [] { return std::string("history does not use --port"); }},
  };
  for (const FailureCase& c : cases) {
    // SCOPED_TRACE labels each failed expectation with the case's name.
    SCOPED_TRACE(c.name);
    const CommandResult r = c.run(world);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err << r.out;
    // Both streams are searched together, so the message may come as plain text on standard error
    // or inside the JSON on standard output.
    EXPECT_THAT(r.err + r.out, HasSubstr(c.message()));
    EXPECT_TRUE(CliWorld::installedOn(world.phone(1)).empty());
    // The single download is still the one SetUp made on COM3.
    EXPECT_EQ(world.serverDownloadImeis().size(), 1u);
  }
}

// Each way a run ends early gives a reason word in its JSON; names the phone or the server
// would refuse end the run before the login, naming the file and the rule, and the document
// stays valid UTF-8 even when the name is not.
TEST_F(CliFailures, EachEarlyEndHasItsCodeAndReasonWord) {
  // The name the phone stores, AVeryLongGameName.jad, is 21 bytes, past the 16-byte rule.
  const Application longName = WriteApplication(world.files, "AVeryLongGameName");
  // A 0xFF byte never occurs in valid UTF-8, so this name fails the encoding rule.
  const std::string badBytes = world.files + "/Bell\xff.mid";
  WriteBytes(badBytes, MakeMidiType0({60}));
  // The 0x01 byte puts a control character in the name.
  const std::string control = world.files + "/Ring\x01.gif";
  WriteBytes(control, MakeGif(40));
  struct ReasonCase {
    const char* name;
    std::function<CommandResult(CliWorld&)> run;
    int exitCode;
    const char* reason;
    std::string message;
  };
  // withPassword builds a logging-in command: the given arguments, then the world's server
  // options, the user, --password-stdin and --json. args is taken by value, so each call appends
  // to its own copy.
  const auto withPassword = [](CliWorld& w, const std::string& password,
                               std::vector<std::string> args) {
    for (const std::string& o : w.serverOptions()) args.push_back(o);
    for (const char* o : {"--user", CliWorld::kUser, "--password-stdin", "--json"})
      args.push_back(o);
    return CliWorld::runCli(args, password + "\n");
  };
  const ReasonCase cases[] = {
      {"name too long",
       [&](CliWorld& w) {
         // The expected text names the path as given and the stored name, so the rule and the file
         // are both in the refusal.
         return w.run({"install", longName.jad, "--port", "5", "--json"});
       },
       2, "bad-name",
       longName.jad +
           ": the name the phone stores (AVeryLongGameName.jad) is longer than 16 bytes"},
      {"name not UTF-8",
       [&](CliWorld& w) {
         return w.run({"install", badBytes, "--port", "5", "--json"});
       },
       2, "bad-name", "the name is not valid UTF-8"},
      {"control character",
       [&](CliWorld& w) {
         return w.run({"install", control, "--port", "5", "--json"});
       },
       2, "bad-name", "the name holds a control character"},
      {"certificate",
       [](CliWorld& w) {
         // history with an empty --ca-file must fail the certificate check with code 9 and the
         // reason word certificate.
         return CliWorld::runCli({"history", "--user", CliWorld::kUser, "--password-stdin",
                                  "--site-url", w.server.siteUrl(), "--ca-file", "", "--json"},
                                 std::string(CliWorld::kPassword) + "\n");
       },
       9, "certificate", "The server's certificate could not be verified"},
      {"locked account",
       [&](CliWorld& w) {
         // After five wrong passwords the correct one is expected to be refused with code 10 and
         // the locked-account text.
         for (int i = 0; i < 5; ++i) withPassword(w, "wrong", {"history"});
         return withPassword(w, CliWorld::kPassword, {"history"});
       },
       10, "account-locked", RevealText(Protected::LoginMessageLocked)},
  };
  for (const ReasonCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult r = c.run(world);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err << r.out;
    // The error is zero-initialised so the NoError check below reads a value the parse has set.
    QJsonParseError error{};
    // The whole of standard output must be one JSON document; any extra text there would make the
    // parse fail.
    const QJsonObject doc =
        QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out;
    EXPECT_EQ(Str(doc["reason"]), c.reason);
    EXPECT_EQ(doc["exitCode"].toInt(), c.exitCode);
    EXPECT_THAT(Str(doc["error"]), HasSubstr(c.message));
    EXPECT_TRUE(CliWorld::installedOn(world.phone(1)).empty());
    EXPECT_EQ(world.serverDownloadImeis().size(), 1u);
  }
}

// A refused command line answers with a JSON document wherever --json stands on it.
TEST_F(CliFailures, ARefusedLineIsAJsonDocumentWithJsonAnywhere) {
  // --json stands before the command, at the end after an unknown option, and after an option
  // history does not use; each line is expected to give a usage document with code 2.
  const std::vector<std::vector<std::string>> lines = {
      {"--json", "install", world.ringTone, "--frobnicate"},
      {"install", world.ringTone, "--frobnicate", "--json"},
      {"history", "--remember", "--json"},
  };
  for (const auto& line : lines) {
    const CommandResult r = world.run(line);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    const QJsonObject doc = JsonOf(r);
    EXPECT_EQ(doc["exitCode"].toInt(), 2) << r.out;
    EXPECT_EQ(Str(doc["reason"]), "usage") << r.out;
    EXPECT_FALSE(Str(doc["error"]).empty()) << r.out;
  }
  // Checked once after all three lines, since none of them may reach a phone.
  EXPECT_TRUE(CliWorld::installedOn(world.phone(1)).empty());
}

// --accept-new-phone takes COM5 past the limit: the file is loaded, but its report is refused and
// the run ends with code 7.
TEST_F(CliFailures, ANewPhoneAcceptedPastTheLimitIsLoadedAndItsReportRefused) {
  const CommandResult r =
      world.run({"install", world.ringTone, "--port", "5", "--accept-new-phone", "--json"});
  EXPECT_EQ(r.exitCode, 7) << r.err;
  // PhoneOf picks the COM5 entry; its one file should say report-refused with code -1 and onPhone
  // true.
  const QJsonObject file = PhoneOf(JsonOf(r), 5)["files"].toArray().at(0).toObject();
  EXPECT_EQ(Str(file["status"]), "report-refused");
  EXPECT_EQ(file["code"].toInt(), -1);
  EXPECT_TRUE(file["onPhone"].toBool());
  EXPECT_EQ(Str(file["message"]), RevealText(Protected::ReportDisabledMessage));
  EXPECT_TRUE(PhoneOf(JsonOf(r), 5)["overLimit"].toBool());
  // The phone holds it; the server recorded it, answered "disabled" and disabled the login.
  EXPECT_EQ(CliWorld::installedOn(world.phone(1)).size(), 1u);
  // Two downloads, COM3's and COM5's: the server kept the record even while refusing the report.
  EXPECT_EQ(world.serverDownloadImeis().size(), 2u);
  EXPECT_THAT(world.server.runCommand({"history", CliWorld::kUser}), HasSubstr("state: disabled"));
  // With the login now disabled, a plain history run is expected to fail at login with code 3 and
  // the disabled text.
  const CommandResult again = world.run({"history"});
  EXPECT_EQ(again.exitCode, 3);
  EXPECT_THAT(again.err, HasSubstr(RevealText(Protected::LoginMessageDisabled)));
}

// Identify loads nothing, so a phone past the limit is only reported.
TEST_F(CliFailures, IdentifyReportsAPhonePastTheLimitAndLoadsNothing) {
  // identify on both phones ends with 0; COM5 is marked overLimit, yet it stays ready and nothing
  // reaches the server.
  const CommandResult r = world.run({"identify", "--port", "3,5", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_FALSE(PhoneOf(JsonOf(r), 3)["overLimit"].toBool());
  EXPECT_TRUE(PhoneOf(JsonOf(r), 5)["overLimit"].toBool());
  EXPECT_EQ(Str(PhoneOf(JsonOf(r), 5)["status"]), "ready");
  EXPECT_EQ(world.serverDownloadImeis().size(), 1u);
}

// The phone the account already has is loaded without a question, even at the limit.
TEST_F(CliFailures, TheAccountsOwnPhoneIsLoadedAtTheLimit) {
  // COM3 is already on the account's list, so the full account is not asked about; its wallpaper
  // loads and the server's count rises to two.
  const CommandResult r = world.run({"install", world.wallpaper, "--port", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(world.serverDownloadImeis().size(), 2u);
}

}  // namespace
}  // namespace tarrowby::test
