// The command line's own parts: the options, the password file's checks, the account's
// phone list shared by parallel phones, and the JSON writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliPrompter.h"
#include "cli/CliReport.h"
#include "cli/CommandLineTexts.h"
#include "cli/JsonWriter.h"
#include "cli/NameRules.h"
#include "cli/Password.h"
#include "cli/Progress.h"
#include "cli/RunAccount.h"
#include "common/StringTable.h"
#include "common/TransferMeter.h"
#include "history/DownloadHistory.h"
#include "history/HistoryAnswerReader.h"
#include "phone/PhoneMessages.h"
#include "tests/support/common/TempFolder.h"

namespace tarrowby {
namespace {

using ::testing::HasSubstr;

// One command line to parse; error is a part of the expected refusal, or empty when the line must
// be accepted.
struct ParseCase {
  std::vector<std::string> args;
  std::string error;  // a part of the error; empty when the line is usable
};

TEST(CliOptions, EachCommandLineIsTakenOrRefusedWithItsReason) {
  // The cases show the rules: duplicate ports pass, ports 0 and 101 and empty items are refused,
  // IMEIs of 14 or 15 digits pass, --match needs four hex digits on each side of the colon in
  // either case, and --timeout takes 1 to 600.
  const ParseCase cases[] = {
      {{"install", "a.jad", "--user", "u", "--password-stdin"}, ""},
      {{"--json", "identify", "--port=3,5,3"}, ""},
      {{"install", "a.jad", "--user", "u", "--password-stdin", "--progress", "json"}, ""},
      {{"install", "a.jad", "--progress=lines"}, "--progress takes json"},
      {{"install", "a.jad", "--progress"}, "--progress needs a value"},
      {{"identify", "--progress", "json"}, "identify does not use --progress"},
      {{"history", "--user", "u", "--password-file", "p"}, ""},
      {{}, "no command"},
      {{"fly"}, "unknown command fly"},
      {{"install", "--user", "u", "--password-stdin"}, "at least one FILE"},
      {{"identify", "x.gif"}, "unexpected argument x.gif"},
      {{"install", "a.jad"}, "needs --user"},
      {{"install", "a.jad", "--user", "u"}, "--password-stdin or --password-file"},
      {{"install", "a.jad", "--user", "u", "--password", "secret"},
       "never taken from the command line"},
      {{"install", "a.jad", "--user", "u", "--password=secret"},
       "never taken from the command line"},
      {{"identify", "--password-stdin"}, "needs --user"},
      {{"identify", "--port", "0"}, "--port takes COM port numbers"},
      {{"identify", "--port", "101"}, "--port takes COM port numbers"},
      {{"identify", "--port", "3,,5"}, "--port takes COM port numbers"},
      {{"identify", "--port"}, "--port needs a value"},
      {{"identify", "--port", "3", "--all-ports"}, "either --port or --all-ports"},
      {{"identify", "--baud", "12345"}, "--baud takes one of"},
      {{"identify", "--frobnicate"}, "unknown option --frobnicate"},
      {{"history", "--user", "u", "--password-stdin", "--password-file", "p"}, "either"},
      {{"devices", "--json", "--match", "0403:6001", "--match=1a2b:3C4D"}, ""},
      {{"devices", "--user", "u", "--password-stdin"}, "without logging in"},
      {{"identify", "--phone", "35123456789013,351234567890130"}, ""},
      {{"identify", "--phone", "3512345"}, "--phone takes IMEIs"},
      {{"identify", "--phone", "35123456789013x"}, "--phone takes IMEIs"},
      {{"identify", "--match", "0403"}, "--match takes"},
      {{"identify", "--match", "0403:60011"}, "--match takes"},
      {{"identify", "--timeout", "0"}, "--timeout takes whole seconds"},
      {{"identify", "--timeout", "601"}, "--timeout takes whole seconds"},
      {{"identify", "--timeout", "30"}, ""},
      {{"install", "a.jad", "--user", "u", "--password-stdin", "--skip-installed"}, ""},
      // Options the command does not use are refused, not dropped.
      {{"history", "--user", "u", "--password-stdin", "--port", "3"},
       "history does not use --port"},
      {{"history", "--user", "u", "--password-stdin", "--baud=9600"},
       "history does not use --baud"},
      {{"history", "--all-ports", "--user", "u", "--password-stdin"}, "does not use --all-ports"},
      {{"history", "--user", "u", "--password-stdin", "--no-usb"}, "does not use --no-usb"},
      {{"identify", "--remember"}, "identify does not use --remember"},
      {{"identify", "--accept-new-phone"}, "identify does not use --accept-new-phone"},
      {{"identify", "--skip-installed"}, "identify does not use --skip-installed"},
      {{"devices", "--all-ports"}, "devices does not use --all-ports"},
      {{"devices", "--phone", "35123456789013"}, "devices does not use --phone"},
      {{"devices", "--site-url", "https://h/x"}, "devices does not use --site-url"},
      {{"history", "--user", "u", "--password-stdin", "--phone", "35123456789013"},
       "history does not use --phone"},
      {{"devices", "--port", "3", "--baud", "9600", "--match", "0403:6001", "--timeout", "5"}, ""},
      {{"identify", "--usb", "--baud", "9600", "--port", "2", "--json"}, ""},
      {{"history", "--user", "u", "--password-stdin", "--site-url", "https://h/x", "--json"}, ""},
  };
  for (const ParseCase& c : cases) {
    const ParseResult r = ParseCommandLine(c.args);
    std::string line;
    // The arguments are joined with spaces only so a failed case names its line.
    for (const auto& a : c.args) line += a + " ";
    if (c.error.empty())
      EXPECT_EQ(r.error, "") << line;
    else
      EXPECT_THAT(r.error, HasSubstr(c.error)) << line;
  }
}

// The connection options a command line leaves out come from the environment; the command
// line wins, and only the commands that log in take the account from it.
TEST(CliOptions, ConnectionOptionsComeFromTheEnvironment) {
  // These variables persist in the process, so all four are unset below before the last check.
  setenv("TARROWBY_SITE_URL", "https://env/x", 1);
  setenv("TARROWBY_CA_FILE", "/env-ca.pem", 1);
  setenv("TARROWBY_USER", "envuser", 1);
  setenv("TARROWBY_PASSWORD_FILE", "/env.pass", 1);
  // install with no options is usable because the user, the password file and the server come from
  // the environment.
  const ParseResult install = ParseCommandLine({"install", "a.jad"});
  EXPECT_EQ(install.error, "");
  EXPECT_EQ(install.options.siteUrl.value_or(""), "https://env/x");
  EXPECT_EQ(install.options.caFile.value_or(""), "/env-ca.pem");
  EXPECT_EQ(install.options.user, "envuser");
  EXPECT_EQ(install.options.passwordFile, "/env.pass");
  const ParseResult given =
      ParseCommandLine({"history", "--user", "me", "--password-stdin", "--site-url", "https://h"});
  EXPECT_EQ(given.error, "");
  EXPECT_EQ(given.options.user, "me");
  // --password-stdin on the command line leaves the environment's password file unused.
  EXPECT_EQ(given.options.passwordFile, "");
  EXPECT_EQ(given.options.siteUrl.value_or(""), "https://h");
  // devices does not log in, so it takes no user from the environment and still parses without
  // one.
  EXPECT_EQ(ParseCommandLine({"devices"}).options.user, "");
  EXPECT_EQ(ParseCommandLine({"devices"}).error, "");
  for (const char* name :
       {"TARROWBY_SITE_URL", "TARROWBY_CA_FILE", "TARROWBY_USER", "TARROWBY_PASSWORD_FILE"})
    unsetenv(name);
  // Once the variables are gone, the refusal names TARROWBY_USER as the way to supply the user.
  EXPECT_THAT(ParseCommandLine({"install", "a.jad"}).error, HasSubstr("TARROWBY_USER"));
}

// A name the phone would store must fit its rules; a JSON text is always UTF-8.
TEST(CliNames, NamesAreCheckedByTheLoadersRulesAndTextIsMadeValidUtf8) {
  struct NameCase {
    const char* path;
    FileKind kind;
    const char* rule;  // empty: passes
  };
  // SixteenBytes12 is exactly 16 bytes once the phone drops .mid, and SeventeenBytes123 is 17.
  // 0x7F counts as a control character, C3 A4 is a well-formed two-byte sequence, E4 alone is cut
  // short, and C0 AF is an overlong form.
  const NameCase cases[] = {
      {"/d/Game.jad", FileKind::Application, ""},
      {"/d/GameNameOf17x.jad", FileKind::Application, "longer than 16 bytes"},
      {"/d/SixteenBytes12.mid", FileKind::RingTone, ""},  // the phone stores it without .mid
      {"/d/SeventeenBytes123.mid", FileKind::RingTone, "longer than 16 bytes"},
      {"/d/Sun\x7f.gif", FileKind::Wallpaper, "control character"},
      {"/d/B\xc3\xa4r.gif", FileKind::Wallpaper, ""},
      {"/d/B\xe4r.gif", FileKind::Wallpaper, "not valid UTF-8"},
      {"/d/\xc0\xafx.mid", FileKind::RingTone, "not valid UTF-8"},
  };
  for (const NameCase& c : cases) {
    LoadFile f;
    // given and path are set alike, so the message shows the same path the rule checked.
    f.given = f.path = c.path;
    f.kind = c.kind;
    // CheckNames returns the reason for the refusal, or an empty string when the name passes every
    // rule.
    const std::string why = CheckNames(f);
    if (*c.rule == '\0')
      EXPECT_EQ(why, "") << c.path;
    else
      EXPECT_THAT(why, HasSubstr(c.rule)) << c.path;
  }
  // The literals are split because b is a hex digit, and "\xffb" would form one escape. The
  // invalid FF becomes EF BF BD, the UTF-8 form of U+FFFD, while the valid C3 A4 stays.
  EXPECT_EQ(JsonWriter::Quote("a\xff"
                              "b\xc3\xa4"),
            "\"a\xef\xbf\xbd"
            "b\xc3\xa4\"");
  // Both the month/day/year form and the day-Mon-year form become ISO text, and a text IsoDate
  // cannot read is returned as it is.
  EXPECT_EQ(IsoDate("12/13/2026 06:30"), "2026-12-13T06:30");
  EXPECT_EQ(IsoDate("01-Jan-2026 10:00"), "2026-01-01T10:00");
  EXPECT_EQ(IsoDate("soon"), "soon");
}

TEST(CliOptions, ValuesAreKept) {
  const ParseResult r =
      ParseCommandLine({"install", "b.mid", "a.jad", "b.mid", "--port", "7,3", "--baud", "115200",
                        "--no-usb", "--user", "dev", "--password-file=/p", "--remember",
                        "--accept-new-phone", "--site-url", "https://h/x", "--ca-file=/ca.pem"});
  ASSERT_EQ(r.error, "");
  const CliOptions& o = r.options;
  EXPECT_EQ(o.command, Command::Install);
  // The repeated b.mid is kept once, in the place it first appeared.
  EXPECT_EQ(o.files, (std::vector<std::string>{"b.mid", "a.jad"}));
  // Ports keep the order they were given in, not a sorted order.
  EXPECT_EQ(o.ports, (std::vector<int>{7, 3}));
  // A baud rate of 115200 is expected to be kept as code 8.
  EXPECT_EQ(o.baudCode, 8);
  EXPECT_EQ(o.usb, false);
  EXPECT_EQ(o.passwordFile, "/p");
  EXPECT_TRUE(o.remember);
  EXPECT_TRUE(o.acceptNewPhone);
  EXPECT_EQ(*o.siteUrl, "https://h/x");
  EXPECT_EQ(*o.caFile, "/ca.pem");
  // -h after a command still gives the help command.
  EXPECT_EQ(ParseCommandLine({"identify", "-h"}).options.command, Command::Help);
}

TEST(CliOptions, JsonIsKeptWhereverItStandsEvenOnARefusedLine) {
  const std::vector<std::vector<std::string>> lines = {
      {"--frobnicate", "identify", "--json"},
      {"identify", "--port", "0", "--json"},
      {"history", "--port", "3", "--user", "u", "--password-stdin", "--json"},
      {"--json"},
  };
  for (const auto& line : lines) {
    const ParseResult r = ParseCommandLine(line);
    EXPECT_NE(r.error, "");
    // json is set even on a refused line, so the refusal itself can be written as a JSON document.
    EXPECT_TRUE(r.options.json) << r.error;
  }
  // After "--" it is a file's name.
  EXPECT_FALSE(ParseCommandLine({"install", "--user", "u", "--password-stdin", "--", "--json"})
                   .options.json);
}

TEST(CliTexts, TheWindowsMessagesWithoutTheirButtonAdvice) {
  const std::pair<std::string, std::string> cases[] = {
      {kNoPhoneMessage,
       "The application was unable to find a phone attached.  Please check your cable "
       "connection and your preferences."},
      {kIdentityReadMessage,
       "The application was unable to read the required phone information.  Please check your "
       "cable connection and your preferences."},
      {text(IDS_INVALID_COM_PORT),
       "Invalid com port selected\n\nMake sure that the comm port is enabled and working "
       "properly."},
      {text(IDS_INVALID_BAUD_RATE), "Invalid baud rate"},
      {text(IDS_PHONE_UNPLUGGED), "The phone was unplugged.\n\nConnect it again."},
      {text(IDS_HISTORY_RETRIEVAL_FAILED),
       "There was a problem retrieving the download history for this account or no download "
       "history exists for this developer account."},
      {text(IDS_PROXY_FIELDS_REQUIRED), "You must enter both a username and password."},
      // Texts without such advice stay as they are.
      {kIdentityRefusedMessage, kIdentityRefusedMessage},
      {text(IDS_INVALID_RESPONSE), text(IDS_INVALID_RESPONSE)},
  };
  // Each window text is compared with its one-line form; the last two cases show that texts
  // without advice pass through unchanged.
  for (const auto& [window, line] : cases) EXPECT_EQ(WithoutButtonAdvice(window), line) << window;

  // What reaches the output: the run's messages on one line, each without the advice.
  CliPrompter prompter;
  // The prompter keeps each message's text, and allTexts joins them with single spaces.
  prompter.message(kNoPhoneMessage, "Tarrowby", Buttons::RetryCancel, Icon::None);
  prompter.message(text(IDS_INVALID_BAUD_RATE), "Tarrowby", Buttons::Ok, Icon::None);
  EXPECT_EQ(prompter.allTexts(),
            "The application was unable to find a phone attached.  Please check your cable "
            "connection and your preferences. Invalid baud rate");
  // Code 28's text loses its blank line: its two newlines become two spaces, so it fits on one
  // output line.
  EXPECT_EQ(PhoneCodeText(28),
            "Invalid com port selected  Make sure that the comm port is enabled and working "
            "properly.");
}

TEST(CliPassword, AFileOthersMayReadOrChangeIsRefused) {
  test::TempFolder folder("tarrowby-cli-password");
  const std::string path = folder.path() + "/pass";
  { std::ofstream(path) << "s3cret\r\nsecond line\n"; }
  const struct {
    mode_t mode;
    bool taken;
  } cases[] = {{0600, true},  {0400, true},  {0640, false}, {0604, false},
               {0620, false}, {0602, false}, {0660, false}};
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    Password password;
    const std::string why = password.ReadFromFile(path);
    EXPECT_EQ(why.empty(), c.taken) << std::oct << c.mode << " " << why;
    // A refused file must leave the password empty, not partly read.
    EXPECT_EQ(password.text(), c.taken ? "s3cret" : "") << std::oct << c.mode;
    if (!c.taken) EXPECT_THAT(why, HasSubstr("chmod 600"));
  }
  Password password;
  // A folder is refused as not a regular file, and a missing path gives the system's No such file
  // text.
  EXPECT_THAT(password.ReadFromFile(folder.path()), HasSubstr("not a regular file"));
  EXPECT_THAT(password.ReadFromFile(folder.path() + "/none"), HasSubstr("No such file"));
}

// The server's answer for an account with one phone and the given limit.
std::string OnePhoneHistory(int limit) {
  // A WDDX answer with one download for IMEI 111111111111110 and the phone_limit given.
  return "<wddxPacket><data><struct><var name='ENTRIES'><array><struct>"
         "<var name='imei'><string>111111111111110</string></var>"
         "<var name='filename'><string>Game</string></var>"
         "<var name='filesize'><string>10</string></var>"
         "<var name='DATE'><string>01-Jan-2026 10:00</string></var>"
         "</struct></array></var><var name='phone_limit'><string>" +
         std::to_string(limit) +
         "</string></var><var name='num_entries'><string>1</string></var></struct></data>"
         "</wddxPacket>";
}

TEST(CliRunAccount, NewPhonesCountAsTheyConnectSoOnlyTheFirstFitsUnderTheLimit) {
  DownloadHistory atLogin;
  atLogin.LoadAnswer(OnePhoneHistory(2));
  // No reader is passed, so the count rests only on the list known at login. With limit 2 and one
  // phone used, the trace is: 222 fits and makes 2, 333 exceeds, Accept makes 3, and 444 exceeds
  // too.
  RunAccount account(atLogin, nullptr, "https://127.0.0.1:1/a", "one");

  EXPECT_FALSE(account.WouldExceedLimit("111111111111110"));  // the account's own phone
  EXPECT_FALSE(account.WouldExceedLimit("222222222222220"));  // fits: now counted
  EXPECT_EQ(account.GetPhonesUsed(), 2);
  EXPECT_TRUE(account.HasPhone("222222222222220"));
  // Asking again about a phone already counted neither refuses it nor counts it twice.
  EXPECT_FALSE(account.WouldExceedLimit("222222222222220"));  // again: already counted
  EXPECT_TRUE(account.WouldExceedLimit("333333333333330"));   // past the limit
  EXPECT_EQ(account.GetPhonesUsed(), 2);
  account.Accept("333333333333330");
  EXPECT_EQ(account.GetPhonesUsed(), 3);
  EXPECT_TRUE(account.WouldExceedLimit("444444444444440"));
}

// Eight threads offer eight different new phones for the one free place. Exactly one must fit, so
// the check and the count act as one step, and the count must stop at 2.
TEST(CliRunAccount, OfManyNewPhonesConnectingTogetherExactlyOneFitsTheLastPlace) {
  DownloadHistory atLogin;
  atLogin.LoadAnswer(OnePhoneHistory(2));
  RunAccount account(atLogin, nullptr, "https://127.0.0.1:1/b", "many");
  std::atomic<int> fitted{0};
  std::vector<std::thread> phones;
  for (int i = 0; i < 8; ++i)
    phones.emplace_back([&, i] {
      if (!account.WouldExceedLimit("90000000000000" + std::to_string(i))) ++fitted;
    });
  for (auto& t : phones) t.join();
  EXPECT_EQ(fitted.load(), 1);
  EXPECT_EQ(account.GetPhonesUsed(), 2);
}

// A new phone is decided on the account's list as the server gives it now: a place another
// run took since the login counts, and the refusal says so.
TEST(CliRunAccount, ANewPhoneIsDecidedOnTheListReadAgain) {
  int reads = 0;
  std::string now = OnePhoneHistory(2);
  // Another run's phone, reported since this run logged in.
  const std::size_t entries = now.find("</array>");
  now.insert(entries,
             "<struct><var name='imei'><string>555555555555550</string></var>"
             "<var name='filename'><string>Bell</string></var>"
             "<var name='filesize'><string>10</string></var>"
             "<var name='DATE'><string>01-Jan-2026 10:05</string></var></struct>");
  DownloadHistory atLogin;
  atLogin.LoadAnswer(OnePhoneHistory(2));
  RunAccount account(
      atLogin,
      [&](HistoryRecords& records) {
        ++reads;
        HistoryAnswerReader reader;
        if (reader.ReadText(now) != WddxStreamReader::Verdict::Complete) return false;
        records = reader.TakeRecords();
        return true;
      },
      "https://127.0.0.1:1/c", "again");
  // A phone already on the login list is decided without reading the list again.
  EXPECT_FALSE(account.WouldExceedLimit("111111111111110"));  // known: no need to ask
  EXPECT_EQ(reads, 0);
  // A new phone causes one read; with 555 now counted, 2 of 2 places are used, so it is refused.
  EXPECT_TRUE(account.WouldExceedLimit("222222222222220"));
  EXPECT_EQ(reads, 1);
  // FullSinceLogin tells that the place was free at login, so the refusal can say another run took
  // it.
  EXPECT_TRUE(account.FullSinceLogin("222222222222220"));
  EXPECT_EQ(account.GetPhonesUsed(), 2);
  account.PhoneDone("222222222222220");
}

// What a progress output wrote to its stream.
std::string Written(std::FILE* f) {
  // The stream is flushed and rewound, then read to its end in blocks.
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
  return text;
}

TEST(CliProgress, EachFormWritesOnlyWhatItShows) {
  // The start, middle and end updates are at 0, half and all of 300000 bytes.
  const TransferProgress start{"Game.jad", 0, 300000}, middle{"Game.jad", 150000, 300000},
      end{"Game.jad", 300000, 300000};
  // No terminal, no --progress json: nothing at all.
  {
    std::FILE* f = std::tmpfile();
    // With Off mode, neither the message nor any transfer writes anything.
    ProgressLines lines(ProgressMode::Off, f);
    PhoneProgress phone(lines, 3);
    phone.say("connecting");
    for (const auto& p : {start, middle, end}) phone.showTransfer(p);
    phone.endTransfer();
    EXPECT_EQ(Written(f), "");
    std::fclose(f);
  }
  // A terminal: each phone's line redrawn in place beneath the messages, cut to the width.
  {
    std::FILE* f = std::tmpfile();
    // The width of 30 cuts each phone's line; the long name is cut short.
    ProgressLines lines(ProgressMode::Terminal, f, 30);
    PhoneProgress com3(lines, 3), com5(lines, 5);
    com3.showTransfer(start);
    com5.showTransfer({"AVeryLongApplicationName.jad", 10, 100});
    com3.say("a message");
    com3.showTransfer(end);
    const std::string text = Written(f);
    EXPECT_THAT(text, HasSubstr("COM3  Game.jad  0%\n"));
    // The second phone's line: under the first, the first redrawn with it, one up.
    EXPECT_THAT(text,
                HasSubstr("\r\x1b[1A\r\x1b[JCOM3  Game.jad  0%\nCOM5  AVeryLongApplicationNam\n"));
    // A message goes above both lines, which follow it again.
    EXPECT_THAT(text, HasSubstr("\r\x1b[2A\x1b[JCOM3: a message\n"));
    // The finished transfer shows 100% and done, and COM5's line follows it again.
    EXPECT_THAT(text, HasSubstr("COM3  Game.jad  100%  done\nCOM5"));
    std::fclose(f);
  }
  // --progress json: a line per update, at most one per interval, and every file's end.
  {
    std::FILE* f = std::tmpfile();
    // The JSON mode drops the message. The middle updates fall within one interval of the start,
    // so only the first update and the file's end are written.
    ProgressLines lines(ProgressMode::Json, f);
    PhoneProgress phone(lines, 3);
    phone.setImei("351234567890130");
    phone.say("not for a build server");
    for (const auto& p : {start, middle, middle, end}) phone.showTransfer(p);
    EXPECT_EQ(Written(f),
              "{\"port\":3,\"imei\":\"351234567890130\",\"file\":\"Game.jad\",\"bytes\":0,"
              "\"total\":300000}\n"
              "{\"port\":3,\"imei\":\"351234567890130\",\"file\":\"Game.jad\",\"bytes\":300000,"
              "\"total\":300000}\n");
    std::fclose(f);
  }
}

TEST(TransferMeter, TheTimeLeftComesOnceARateIsKnown) {
  using namespace std::chrono;
  TransferMeter meter;
  // t0 is set one hour past the clock's epoch, so the times are plain offsets.
  const auto t0 = TransferMeter::Clock::time_point{} + hours(1);
  meter.update(0, 115200, t0);
  meter.update(5760, 115200, t0 + milliseconds(500));
  // 5760 of 115200 bytes is 0.05, which is 50 permille; after half a second no time left is given.
  EXPECT_EQ(meter.permille(), 50);
  EXPECT_FALSE(meter.secondsLeft());  // too early to say
  meter.update(11520, 115200, t0 + seconds(1));
  ASSERT_TRUE(meter.rate());
  EXPECT_DOUBLE_EQ(*meter.rate(), 11520.0);
  // After one second the rate is 11520 bytes per second, and (115200 - 11520) / 11520 gives 9
  // seconds left.
  EXPECT_DOUBLE_EQ(*meter.secondsLeft(), 9.0);
  EXPECT_EQ(TimeLeftText(*meter.secondsLeft()), "About 9 s left");
  // 185.2 s is 3 min 5.2 s, and the seconds are shown as 6.
  EXPECT_EQ(TimeLeftText(185.2), "About 3 min 6 s left");
  EXPECT_EQ(ShortDurationText(185.2), "3:06");
  // Kilobytes are 1024 bytes: 11520 is 11.25 and is shown as 11.2, and 115200 is 112.5.
  EXPECT_EQ(BytesOfTotalText(11520, 115200), "11.2 KB of 112.5 KB");
  EXPECT_EQ(ByteSizeText(1000), "1000 bytes");
  EXPECT_EQ(RateText(11520), "11.2 KB/s");
  // A count that starts again belongs to a new transfer.
  meter.update(0, 115200, t0 + seconds(2));
  EXPECT_FALSE(meter.rate());
}

TEST(CliJson, ValuesAreSeparatedAndTextsEscaped) {
  JsonWriter json;
  json.beginObject().field("a", "q\"b\\c\nd\te\x01").field("n", -3).field("t", true);
  json.key("list").beginArray().value("x").beginObject().endObject().null().endArray();
  json.endObject();
  // Commas are placed between fields and between array items, including the empty object and the
  // null.
  EXPECT_EQ(json.text(),
            "{\"a\":\"q\\\"b\\\\c\\nd\\te\\u0001\",\"n\":-3,\"t\":true,\"list\":[\"x\",{},null]}");
}

}  // namespace
}  // namespace tarrowby
