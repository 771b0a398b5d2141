// Loading several phones at once: each phone gets every file, the server hears of each, and
// one phone's refusal leaves the others loaded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "CliWorld.h"

namespace tarrowby::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Three files on three phones make nine installs, each reported to the server.
TEST(CliInstall, ThreePhonesEachGetAnApplicationARingToneAndAWallpaper) {
  CliWorld w({3, 5, 7});
  const CommandResult r =
      w.run({"install", w.app.jad, w.ringTone, w.wallpaper, "--port", "3,5,7", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;

  const QJsonObject doc = JsonOf(r);
  EXPECT_EQ(doc["exitCode"].toInt(), 0);
  // Nine is 3 files times 3 phones, both for the files installed and for the reports.
  EXPECT_EQ(doc["installed"].toInt(), 9);
  EXPECT_EQ(doc["reported"].toInt(), 9);
  ASSERT_EQ(doc["phones"].toArray().size(), 3);
  for (int port : {3, 5, 7}) {
    const QJsonObject phone = PhoneOf(doc, port);
    EXPECT_EQ(Str(phone["status"]), "ready") << port;
    // ImeiForPort gives the IMEI the simulated phone on that port reports, so each entry is
    // matched to its own phone.
    EXPECT_EQ(Str(phone["identity"].toObject()["imei"]), ImeiForPort(port));
    const QJsonArray files = phone["files"].toArray();
    ASSERT_EQ(files.size(), 3) << port;
    std::vector<std::string> kinds;
    for (const QJsonValue& f : files) {
      EXPECT_EQ(Str(f.toObject()["status"]), "installed");
      EXPECT_TRUE(f.toObject()["reported"].toBool());
      kinds.push_back(Str(f.toObject()["kind"]));
    }
    // The files appear in the order they were given on the command line.
    EXPECT_THAT(kinds, ElementsAre("application", "ring tone", "wallpaper"));
  }
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_THAT(CliWorld::installedOn(w.phone(i)),
                UnorderedElementsAre("app", "ringtone", "wallpaper"));

  // Nine downloads in three groups, one per phone, as the server and the history command say.
  std::vector<std::string> imeis = w.serverDownloadImeis();
  EXPECT_EQ(imeis.size(), 9u);
  // Each phone's IMEI must appear in exactly three downloads, one for each file.
  for (int port : {3, 5, 7})
    EXPECT_EQ(std::count(imeis.begin(), imeis.end(), ImeiForPort(port)), 3);
  // history --json groups the same nine downloads into three phones of three downloads each.
  const CommandResult history = w.run({"history", "--json"});
  ASSERT_EQ(history.exitCode, 0) << history.err;
  const QJsonObject h = JsonOf(history);
  EXPECT_EQ(h["downloads"].toInt(), 9);
  EXPECT_EQ(h["phonesUsed"].toInt(), 3);
  ASSERT_EQ(h["phones"].toArray().size(), 3);
  for (const QJsonValue& group : h["phones"].toArray())
    EXPECT_EQ(group.toObject()["downloads"].toArray().size(), 3);
}

TEST(CliInstall, APhoneThatRefusesTheInstallIsNamedWithItsCodeAndTheOthersAreLoaded) {
  // The per-port text makes the simulated phone at COM5 refuse the install; the checks below
  // expect code 16 from it and a run exit code of 6.
  CliWorld w({3, 5, 7}, 3, {{5, "install code 16\n"}});
  const CommandResult r = w.run({"install", w.app.jad, "--port", "3,5,7", "--json"});
  EXPECT_EQ(r.exitCode, 6) << r.err;

  const QJsonObject doc = JsonOf(r);
  EXPECT_EQ(doc["exitCode"].toInt(), 6);
  EXPECT_EQ(doc["reported"].toInt(), 2);
  const QJsonObject refused = PhoneOf(doc, 5)["files"].toArray().at(0).toObject();
  EXPECT_EQ(Str(refused["status"]), "install-refused");
  EXPECT_EQ(refused["code"].toInt(), 16);
  // phoneText holds the phone's meaning of the code, and message holds the loader's general error.
  EXPECT_EQ(Str(refused["phoneText"]), "The application is already installed.");
  EXPECT_THAT(Str(refused["message"]), HasSubstr("A general communication error occured"));
  EXPECT_EQ(PhoneOf(doc, 5)["exitCode"].toInt(), 6);
  for (int port : {3, 7}) {
    EXPECT_EQ(Str(PhoneOf(doc, port)["files"].toArray().at(0).toObject()["status"]), "installed");
    EXPECT_EQ(PhoneOf(doc, port)["exitCode"].toInt(), 0);
  }
  EXPECT_THAT(CliWorld::installedOn(w.phone(0)), ElementsAre("app"));
  EXPECT_TRUE(CliWorld::installedOn(w.phone(1)).empty());
  EXPECT_THAT(CliWorld::installedOn(w.phone(2)), ElementsAre("app"));
  // Only the two loaded phones reached the server; the refused install is not reported.
  EXPECT_THAT(w.serverDownloadImeis(), UnorderedElementsAre(ImeiForPort(3), ImeiForPort(7)));
}

// The plain output: one tab-separated line per phone and file.
TEST(CliInstall, PlainLinesNameThePhoneTheFileAndTheOutcome) {
  CliWorld w({2, 4}, 3, {{4, "ringtone code 14\n"}});
  const CommandResult r = w.run({"install", w.ringTone, "--port", "2,4"});
  EXPECT_EQ(r.exitCode, 6);
  // Each line has the port, the IMEI, the file as given, the outcome, the code ("-" when there is
  // none) and the message, which is empty here.
  EXPECT_THAT(r.out,
              HasSubstr("COM2\t" + ImeiForPort(2) + "\t" + w.ringTone + "\tinstalled\t-\t\n"));
  EXPECT_THAT(r.out, HasSubstr("COM4\t" + ImeiForPort(4) + "\t" + w.ringTone +
                               "\tinstall-refused\t14\tThe phone has run out of available memory"));
}

// A port where nothing answers: the connect's question (retry?) is answered Cancel at once, so
// the run ends with that phone's message while the other phone is identified.
TEST(CliInstall, APortWithoutAPhoneEndsWithItsMessageAndNoWait) {
  // openpty gives a terminal that opens but never answers; linking its slave end as COM9 in the
  // ports folder makes a port with no phone behind it.
  CliWorld w({3});
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::filesystem::create_symlink(ttyname(slave), w.portsDir + "/COM9");

  // identify does not log in, so no credentials are passed; the terminal's ends are closed only
  // after the run.
  const CommandResult r = CliWorld::runCli({"identify", "--port", "3,9", "--json"});
  close(master);
  close(slave);
  // Code 5 for the missing phone, while COM3 is still identified in the same document.
  EXPECT_EQ(r.exitCode, 5) << r.err;
  const QJsonObject doc = JsonOf(r);
  EXPECT_EQ(Str(PhoneOf(doc, 3)["status"]), "ready");
  EXPECT_EQ(Str(PhoneOf(doc, 3)["identity"].toObject()["imei"]), ImeiForPort(3));
  EXPECT_EQ(Str(PhoneOf(doc, 9)["status"]), "no-phone");
  // The window's message without its Retry and Cancel advice.
  EXPECT_EQ(Str(PhoneOf(doc, 9)["message"]),
            "The application was unable to find a phone attached.  Please check your cable "
            "connection and your preferences.");
}

// --all-ports takes the phones the phone library lists (the ports folder's links).
TEST(CliInstall, AllPortsLoadsEveryListedPhone) {
  CliWorld w({2, 6});
  // Without --port, --all-ports has to find both COM2 and COM6, and each gets the wallpaper
  // reported.
  const CommandResult r = w.run({"install", w.wallpaper, "--all-ports", "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
  const QJsonObject doc = JsonOf(r);
  for (int port : {2, 6})
    EXPECT_EQ(Str(PhoneOf(doc, port)["files"].toArray().at(0).toObject()["status"]), "installed");
  EXPECT_EQ(doc["reported"].toInt(), 2);
}

}  // namespace
}  // namespace tarrowby::test
