// Runs that do not end by themselves: Ctrl-C or a service manager's TERM in the middle of a
// bench, and two runs of one account that want its last free place at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "CliWorld.h"
#include "tests/support/phone/DeviceTree.h"

namespace tarrowby::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// Sets a variable for the test's programs and takes it back after.
struct ScopedVariable {
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() { unsetenv(name_); }
  const char* name_;
};

// Waits (at most a minute) until the server holds a download for the phone.
bool waitForDownload(CliWorld& w, const std::string& imei) {
  for (int i = 0; i < 600; ++i) {
    const std::vector<std::string> imeis = w.serverDownloadImeis();
    if (std::count(imeis.begin(), imeis.end(), imei) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

QJsonObject parsed(const CommandResult& r) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out;
  return doc.object();
}

// The phone at COM7 sits on its ring tone (it answers nothing, so the library waits its
// reply time-out) after its application was installed and reported.
class CliInterrupt : public ::testing::Test {
 protected:
  ScopedVariable replyWait{"TARROWBY_VESK_TIMEOUT_MS", "6000"};
  CliWorld world{{3, 5, 7}, 3, {{7, "ringtone silent\n"}}};
  DeviceTree noOtherDevices;
};

TEST_F(CliInterrupt, CtrlCLeavesValidJsonNamingEveryInstallTheServerRecorded) {
  auto run = world.start(
      {"install", world.app.jad, world.ringTone, world.wallpaper, "--port", "3,5,7", "--json"});
  ASSERT_TRUE(waitForDownload(world, ImeiForPort(7)));
  run->signal(SIGINT);
  const CommandResult r = run->finish();
  EXPECT_EQ(r.exitCode, 130) << r.err;
  const QJsonObject doc = parsed(r);
  EXPECT_TRUE(doc["interrupted"].toBool());
  EXPECT_EQ(doc["exitCode"].toInt(), 130);

  // Each install the server recorded is in the document as installed and reported.
  std::map<std::string, int> recorded;
  for (const std::string& imei : world.serverDownloadImeis()) ++recorded[imei];
  std::map<std::string, int> reported;
  for (const QJsonValue& p : doc["phones"].toArray())
    for (const QJsonValue& f : p.toObject()["files"].toArray())
      if (f.toObject()["reported"].toBool())
        ++reported[Str(p.toObject()["identity"].toObject()["imei"])];
  EXPECT_EQ(reported, recorded);
  EXPECT_EQ(doc["reported"].toInt(), int(world.serverDownloadImeis().size()));

  // No new install started after the signal: COM7's wallpaper waits, and says why.
  const QJsonArray files = PhoneOf(doc, 7)["files"].toArray();
  const QJsonObject wallpaper = files.at(2).toObject();
  EXPECT_EQ(Str(wallpaper["kind"]), "wallpaper");
  EXPECT_EQ(Str(wallpaper["status"]), "not-installed");
  EXPECT_EQ(Str(wallpaper["reason"]), "interrupted");
  EXPECT_THAT(CliWorld::installedOn(world.phone(2)), Not(testing::Contains("wallpaper")));
}

TEST_F(CliInterrupt, ASecondSignalEndsTheRunAtOnce) {
  auto run = world.start({"install", world.app.jad, world.ringTone, "--port", "7", "--json"});
  ASSERT_TRUE(waitForDownload(world, ImeiForPort(7)));
  const auto start = std::chrono::steady_clock::now();
  run->signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  run->signal(SIGTERM);
  const CommandResult r = run->finish();
  EXPECT_EQ(r.exitCode, 143) << r.err;
  // Well before the phone's 6-second silence would have ended the transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// Two runs of an account with one free place, each onto a new phone, started together: one
// loads its phone, the other is refused before installing anything, and the account stays
// active.
TEST(CliAccountRuns, TwoRunsNeverTakeTheAccountPastItsLimit) {
  CliWorld w({3, 5, 7}, 2);
  ScopedVariable runtime{"XDG_RUNTIME_DIR", w.temp.folder("runtime")};
  ASSERT_EQ(w.run({"install", w.ringTone, "--port", "3"}).exitCode, 0);

  auto five = w.start({"install", w.app.jad, w.ringTone, "--port", "5", "--json"});
  auto seven = w.start({"install", w.app.jad, w.ringTone, "--port", "7", "--json"});
  const CommandResult a = five->finish();
  const CommandResult b = seven->finish();
  EXPECT_THAT((std::vector<int>{a.exitCode, b.exitCode}), UnorderedElementsAre(0, 5))
      << a.err << a.out << b.err << b.out;
  const CommandResult& refused = a.exitCode == 5 ? a : b;
  const QJsonObject phone = parsed(refused)["phones"].toArray().at(0).toObject();
  EXPECT_EQ(Str(phone["reason"]), "over-limit");
  EXPECT_THAT(Str(phone["message"]), HasSubstr("phone limit"));
  EXPECT_EQ(parsed(refused)["installed"].toInt(), 0);

  EXPECT_EQ(w.serverDownloadImeis().size(), 3u);
  EXPECT_THAT(w.server.runCommand({"history", CliWorld::kUser}), Not(HasSubstr("disabled")));
}

}  // namespace
}  // namespace tarrowby::test
