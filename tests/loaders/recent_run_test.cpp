// The application loader's runs from the recently loaded list, against the real server and
// the virtual phone: "Download &Selected" and the double click, with their missing-file
// question and their failures.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ApplicationSession.h"
#include "RecentValues.h"
#include "loaders/DownloadErrors.h"
#include "loaders/LoaderTexts.h"
#include "tests/support/common/SettingsSandbox.h"

namespace tarrowby::test {
namespace {

using ::testing::ElementsAre;

// The message shown when Download Selected runs with no recent entry selected.
constexpr const char* kNothingSelected = "There were no files selected to download.";

// The full path sits inside the parentheses, and the two spaces after the period are part of the
// expected text.
std::string MissingQuestion(const std::string& path) {
  return "The application could not find the selected file (" + path +
         ").  Would you like to remove it from the Recently Loaded list?";
}

// A session whose recent list holds these paths (newest first) when the view starts.
struct RecentSession : ApplicationSession {
  explicit RecentSession(PhoneOptions phone = {}) : ApplicationSession(3, std::move(phone)) {}
  // The values are written as file1, file2, ... in the order given, and are written before
  // OnInitialUpdate because that call is what reads them into the loader's list.
  void loadRecent(const std::vector<std::string>& paths) {
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t i = 0; i < paths.size(); ++i)
      values.push_back({"file" + std::to_string(i + 1), paths[i]});
    WriteRecentValues(values);
    loader.OnInitialUpdate();
  }
};

// With nothing selected, a double click still makes one connection to the phone, but shows no
// message, installs nothing and downloads nothing from the server.
TEST(RecentRun, DoubleClickWithNoSelectionConnectsThePhoneAndDoesNothingMore) {
  RecentSession s;
  ASSERT_TRUE(s.login());
  const Application app = WriteApplication(s.files.folder("apps"), "Game");
  s.loadRecent({app.jad});

  s.loader.OnRecentDoubleClick();

  EXPECT_TRUE(s.frame.prompts.prompts().empty());
  EXPECT_EQ(s.frame.connects, 1);
  EXPECT_EQ(s.frame.phoneLink().IsConnected(), 1);
  EXPECT_TRUE(s.installsOnPhone().empty());
  EXPECT_TRUE(s.serverDownloads().empty());
}

// Unlike the double click, this reports the empty selection and stops. Nothing is installed, no
// stale mark is made, and the list is unchanged.
TEST(RecentRun, DownloadSelectedWithNothingSelectedSaysSoAndNothingElse) {
  RecentSession s;
  ASSERT_TRUE(s.login());
  const Application app = WriteApplication(s.files.folder("apps"), "Game");
  s.loadRecent({app.jad});

  s.loader.OnDownloadSelected();

  EXPECT_THAT(s.frame.prompts.messages(), ElementsAre(kNothingSelected));
  EXPECT_TRUE(s.installsOnPhone().empty());
  EXPECT_EQ(s.frame.staleMarks, 0);
  EXPECT_THAT(s.loader.recent().entries(), ElementsAre(app.jad));
}

// Rows 0 and 1 are Zeta and alpha. They install as alpha then Zeta, a path order that ignores
// letter case, since in byte order 'Z' sorts before 'a'. Each install moves its path to the top:
// alpha gives alpha, zeta, mid, and Zeta then gives zeta, alpha, mid, which matches the starting
// order.
TEST(RecentRun, DownloadSelectedInstallsTheSelectedEntriesInPathOrder) {
  RecentSession s;
  ASSERT_TRUE(s.login());
  const std::string folder = s.files.folder("apps");
  const Application zeta = WriteApplication(folder, "Zeta", 50);
  const Application alpha = WriteApplication(folder, "alpha", 500);
  const Application mid = WriteApplication(folder, "Mid");
  s.loadRecent({zeta.jad, alpha.jad, mid.jad});
  // The selection holds row indices into the recent list.
  s.form.selection = {0, 1};

  s.loader.OnDownloadSelected();

  EXPECT_THAT(s.frame.prompts.messages(), ElementsAre(loader_text::kAllFinished));
  EXPECT_THAT(s.installsOnPhone(), ElementsAre("alpha.jar", "Zeta.jar"));
  // The detail text counts the files in this run and names each by its jad file name.
  EXPECT_THAT(s.frame.wait.detailTexts(),
              ElementsAre("Installing file 1 of 2: alpha.jad", "Installing file 2 of 2: Zeta.jad"));
  EXPECT_THAT(s.serverNamesAndSizes(),
              ElementsAre(NameAndSize("alpha", alpha.jarSize), NameAndSize("Zeta", zeta.jarSize)));
  EXPECT_THAT(s.historyNamesAndSizes(),
              ElementsAre(NameAndSize("alpha", alpha.jarSize), NameAndSize("Zeta", zeta.jarSize)));
  EXPECT_THAT(s.loader.recent().entries(), ElementsAre(zeta.jad, alpha.jad, mid.jad));
  EXPECT_THAT(ReadRecentValues(), ElementsAre(zeta.jad, alpha.jad, mid.jad));
  EXPECT_THAT(s.frame.directory.names(),
              ElementsAre("alpha.jar (Installed)", "Zeta.jar (Installed)"));
  // One stale mark for the whole run, not one for each file.
  EXPECT_EQ(s.frame.staleMarks, 1);
}

// A missing entry among the selected ones is asked about; a Yes removes it only after the loop
// and the settings keep it until the next save.
TEST(RecentRun, DownloadSelectedAsksAboutAMissingEntryAndRemovesItAfterTheLoop) {
  for (const Answer answer : {Answer::Yes, Answer::No}) {
    SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
    RecentSession s;
    ASSERT_TRUE(s.login());
    const std::string folder = s.files.folder("apps");
    const std::vector<Application> apps = {
        WriteApplication(folder, "One"), WriteApplication(folder, "Two"),
        WriteApplication(folder, "Bad"), WriteApplication(folder, "Four"),
        WriteApplication(folder, "Five")};
    std::vector<std::string> paths;
    for (const auto& app : apps) paths.push_back(app.jad);
    s.loadRecent(paths);
    // Deleting the jad after the load leaves its entry in the list with no file behind it, which
    // is what brings up the question.
    std::filesystem::remove(apps[2].jad);
    // The question is asked for Bad before Four installs. Four's install then moves it to the top,
    // giving Four, One, Two, Bad, Five.
    s.form.selection = {2, 3};  // Bad (missing) and Four
    // The queued answer is used by the missing-file question; the all-finished message after it is
    // only shown.
    s.frame.prompts.queueAnswer(answer);

    s.loader.OnDownloadSelected();

    EXPECT_THAT(s.frame.prompts.messages(),
                ElementsAre(MissingQuestion(apps[2].jad), loader_text::kAllFinished));
    EXPECT_THAT(s.installsOnPhone(), ElementsAre("Four.jar"));
    EXPECT_THAT(s.serverNamesAndSizes(), ElementsAre(NameAndSize("Four", apps[3].jarSize)));
    // The install saved the list before the removal: the settings still hold Bad.
    EXPECT_THAT(ReadRecentValues(),
                ElementsAre(apps[3].jad, apps[0].jad, apps[1].jad, apps[2].jad, apps[4].jad));
    if (answer == Answer::Yes)
      EXPECT_THAT(s.loader.recent().entries(),
                  ElementsAre(apps[3].jad, apps[0].jad, apps[1].jad, apps[4].jad));
    else
      EXPECT_THAT(s.loader.recent().entries(),
                  ElementsAre(apps[3].jad, apps[0].jad, apps[1].jad, apps[2].jad, apps[4].jad));
    // The list still holds entries after either answer, so the button stays enabled.
    EXPECT_TRUE(s.form.downloadSelectedEnabled);
  }
}

// The only entry's file never existed. Outside a selected-download loop, a Yes removes it at once,
// empties the rows and disables the button, since the list is then empty.
TEST(RecentRun, DoubleClickOnTheOnlyMissingEntryRemovesItAtOnceAndDisablesTheButton) {
  RecentSession s;
  ASSERT_TRUE(s.login());
  const std::string gone = s.files.path() + "/apps/Gone.jad";
  s.loadRecent({gone});
  ASSERT_TRUE(s.form.downloadSelectedEnabled);
  s.form.selection = {0};
  s.frame.prompts.queueAnswer(Answer::Yes);

  s.loader.OnRecentDoubleClick();

  EXPECT_THAT(s.frame.prompts.messages(), ElementsAre(MissingQuestion(gone)));
  EXPECT_TRUE(s.loader.recent().empty());
  EXPECT_TRUE(s.form.recentRows.empty());
  EXPECT_FALSE(s.form.downloadSelectedEnabled);
  EXPECT_THAT(ReadRecentValues(), ElementsAre(gone));  // written only by the next save
  EXPECT_TRUE(s.installsOnPhone().empty());
}

TEST(RecentRun, DoubleClickInstallsTheEntryAndAFailedSecondInstallReconnects) {
  RecentSession s;
  ASSERT_TRUE(s.login());
  const std::string folder = s.files.folder("apps");
  const Application first = WriteApplication(folder, "First");
  const Application game = WriteApplication(folder, "Game", 77);
  s.loadRecent({first.jad, game.jad});

  s.form.selection = {1};
  // Row 1 is Game. Installing it moves it to the top, giving game, first.
  s.loader.OnRecentDoubleClick();

  EXPECT_THAT(s.frame.prompts.messages(), ElementsAre(loader_text::kAllFinished));
  EXPECT_THAT(s.serverNamesAndSizes(), ElementsAre(NameAndSize("Game", game.jarSize)));
  EXPECT_THAT(s.loader.recent().entries(), ElementsAre(game.jad, first.jad));
  EXPECT_THAT(s.frame.wait.detailTexts(), ElementsAre("Installing file 1 of 1: Game.jad"));
  EXPECT_EQ(s.frame.staleMarks, 1);

  // The same version again: the phone refuses it as already installed.
  s.frame.prompts.clearPrompts();
  // Row 0 is now Game again because the first install moved it up, so this is the same version a
  // second time.
  s.form.selection = {0};
  s.loader.OnRecentDoubleClick();

  EXPECT_THAT(s.frame.prompts.messages(),
              ElementsAre(DownloadErrorText(LoaderKind::Application, 16)));
  // After the failed install the loader disconnects once and connects again, ending connected with
  // two connects in all.
  EXPECT_EQ(s.frame.disconnects, 1);
  EXPECT_EQ(s.frame.connects, 2);
  EXPECT_EQ(s.frame.phoneLink().IsConnected(), 1);
  // The refused install adds no server download and no stale mark.
  EXPECT_EQ(s.serverDownloads().size(), 1u);
  EXPECT_EQ(s.frame.staleMarks, 1);
}

TEST(RecentRun, DownloadSelectedEndsAtOnceWhenTheReconnectFails) {
  // Shortens the library's reply wait so the reconnect to a silent phone gives up quickly.
  const ScopedEnv shortReplies("TARROWBY_VESK_TIMEOUT_MS", "200");
  RecentSession s;
  ASSERT_TRUE(s.login());
  const std::string folder = s.files.folder("apps");
  const Application a = WriteApplication(folder, "Aaa");
  const Application b = WriteApplication(folder, "Bbb");
  const std::string missing = folder + "/Abc.jad";  // sorts between them
  // Bbb is on the phone already, so installing it again fails.
  s.frame.prompts.queueFiles({b.jad});
  // Bbb is installed first through the file chooser, giving one server download.
  s.loader.OnDownload();
  ASSERT_EQ(s.serverDownloads().size(), 1u);
  // All three are selected; in path order they run as Aaa, Abc, Bbb.
  s.loadRecent({a.jad, missing, b.jad});
  s.form.selection = {0, 1, 2};
  // Clears the first install's messages so the indices checked below start at the question.
  s.frame.prompts.clearPrompts();
  s.frame.prompts.queueAnswer(Answer::Yes);
  // After the failure the phone no longer answers a connect.
  s.phone.setFaults("connect silent\n");

  s.loader.OnDownloadSelected();

  // Aaa installed and reported, Abc asked about, Bbb refused; the reconnect fails and the run
  // ends there: no final message, and the confirmed entry is not removed.
  const std::vector<std::string> messages = s.frame.prompts.messages();
  // Guards the indexed reads that follow.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], MissingQuestion(missing));
  EXPECT_EQ(messages[1], DownloadErrorText(LoaderKind::Application, 16));
  EXPECT_THAT(messages, ::testing::Not(::testing::Contains(loader_text::kAllFinished)));
  // The failed reconnect leaves the link down after the single disconnect.
  EXPECT_EQ(s.frame.phoneLink().IsConnected(), 0);
  EXPECT_EQ(s.frame.disconnects, 1);
  // Bbb comes from the earlier OnDownload and Aaa from this run.
  EXPECT_THAT(s.serverNamesAndSizes(),
              ElementsAre(NameAndSize("Bbb", b.jarSize), NameAndSize("Aaa", a.jarSize)));
  // Aaa's install moved it to the top, where it already was, and the run ended before Abc could be
  // removed, so the order is as loaded.
  EXPECT_THAT(s.loader.recent().entries(), ElementsAre(a.jad, missing, b.jad));
}

}  // namespace
}  // namespace tarrowby::test
