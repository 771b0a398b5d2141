// The application loader's "Down&load..." run against the real server and the virtual phone:
// order, install base, reports, history, recent list and last-used folder, and each way a run
// can end early.
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ApplicationSession.h"
#include "common/RevealText.h"
#include "loaders/DownloadErrors.h"
#include "loaders/LastFolder.h"
#include "loaders/LoaderTexts.h"
#include "loaders/RecentList.h"
#include "loaders/RunSteps.h"

namespace tarrowby::test {
namespace {

using ::testing::ElementsAre;

TEST(ApplicationRun, InstallsChosenFilesInPathOrderAndReportsEach) {
  ApplicationSession s;
  ASSERT_TRUE(s.login());
  const std::string folder = s.files.folder("apps");
  const Application a = WriteApplication(folder, "A", 10);
  const Application b = WriteApplication(folder, "b", 200);
  const Application c = WriteApplication(folder, "C", 3000);
  s.frame.prompts.queueFiles({c.jad, a.jad, b.jad});  // the dialog's own order

  const std::time_t before = std::time(nullptr);
  s.loader.OnDownload();
  const std::time_t after = std::time(nullptr);

  // One message at the end, no logout.
  EXPECT_THAT(s.frame.prompts.messages(), ElementsAre(loader_text::kAllFinished));
  EXPECT_TRUE(s.frame.logoutPostedAfterPrompts.empty());
  // The dialog: the filter, no folder yet; afterwards the folder of the files is kept.
  EXPECT_EQ(s.frame.prompts.lastFileChoice().filter, "J2ME Applications|*.jad||");
  EXPECT_EQ(s.frame.prompts.lastFileChoice().startFolder, "");
  EXPECT_EQ(LastFolder::Read().value_or("<none>"), folder);

  // The library was given each install base and found the descriptor and archive beside it.
  EXPECT_THAT(s.installsOnPhone(), ElementsAre("A.jar", "b.jar", "C.jar"));
  EXPECT_THAT(s.frame.wait.detailTexts(),
              ElementsAre("Installing file 1 of 3: A.jad", "Installing file 2 of 3: b.jad",
                          "Installing file 3 of 3: C.jad"));
  for (const auto& detail : s.frame.wait.details()) EXPECT_GE(detail.depth, 1) << detail.text;
  EXPECT_EQ(s.frame.wait.depth(), 0);

  // The server got the name without extension and the archive's size.
  EXPECT_THAT(s.serverNamesAndSizes(),
              ElementsAre(NameAndSize("A", a.jarSize), NameAndSize("b", b.jarSize),
                          NameAndSize("C", c.jarSize)));
  EXPECT_THAT(s.historyNamesAndSizes(),
              ElementsAre(NameAndSize("A", a.jarSize), NameAndSize("b", b.jarSize),
                          NameAndSize("C", c.jarSize)));
  const DownloadRecord last = s.frame.downloads.GetPhone(0).downloads->back();
  EXPECT_TRUE(FieldText(last.date) == LocalDateText(before) ||
              FieldText(last.date) == LocalDateText(after))
      << FieldText(last.date);
  EXPECT_EQ(s.frame.downloads.GetNumEntries(), 3);
  EXPECT_EQ(s.frame.staleMarks, 1);

  // Newest first in the list and in the settings.
  EXPECT_THAT(s.loader.recent().entries(), ElementsAre(c.jad, b.jad, a.jad));
  EXPECT_THAT(s.form.recentRows, ElementsAre("C.jad", "b.jad", "A.jad"));
  RecentList reloaded;
  reloaded.LoadRecent();
  EXPECT_THAT(reloaded.entries(), ElementsAre(c.jad, b.jad, a.jad));

  // The directory was read again and the fields show the phone's figures.
  EXPECT_THAT(s.frame.directory.names(),
              ElementsAre("A.jar (Installed)", "b.jar (Installed)", "C.jar (Installed)"));
  EXPECT_EQ(s.form.fields.totalProg, "4096.00 KBytes");
  EXPECT_NE(s.form.fields.freeProg, "4096.00 KBytes");  // the three archives take room
  EXPECT_EQ(s.form.fields.amp, "02.10.05");

  // A second run opens its dialog in that folder.
  s.loader.OnDownload();
  EXPECT_EQ(s.frame.prompts.lastFileChoice().startFolder, folder);
}

TEST(ApplicationRun, SixteenCharacterNameInstallsAndSeventeenStopsTheRun) {
  ApplicationSession s;
  ASSERT_TRUE(s.login());
  const std::string folder = s.files.folder("apps");
  const Application sixteen = WriteApplication(folder, "ABCDEFGHIJKL");     // 16 with ".jad"
  const Application seventeen = WriteApplication(folder, "ABCDEFGHIJKLM");  // 17
  const Application later = WriteApplication(folder, "Zed");
  s.frame.prompts.queueFiles({later.jad, seventeen.jad, sixteen.jad});

  s.loader.OnDownload();

  // The file sorting before the long one is installed and reported; the run then ends at once
  // with the code-41 message and no final steps.
  EXPECT_THAT(s.frame.prompts.messages(),
              ElementsAre("The filename of one or more selected files was too long.  Filenames "
                          "are limited to 16 characters including the file extension."));
  EXPECT_THAT(s.installsOnPhone(), ElementsAre("ABCDEFGHIJKL.jar"));
  EXPECT_THAT(s.serverNamesAndSizes(), ElementsAre(NameAndSize("ABCDEFGHIJKL", sixteen.jarSize)));
  EXPECT_THAT(s.loader.recent().entries(), ElementsAre(sixteen.jad));
  EXPECT_EQ(s.frame.staleMarks, 0);
  EXPECT_EQ(s.frame.connects, 1);
  EXPECT_EQ(s.frame.disconnects, 0);
}

TEST(ApplicationRun, InstallFailureOnTheThirdReconnectsAndFinishes) {
  ApplicationSession s;
  ASSERT_TRUE(s.login());
  const std::string folder = s.files.folder("apps");
  const Application one = WriteApplication(folder, "One");
  const Application two = WriteApplication(folder, "Two");
  // The third descriptor announces a size its archive does not have: the phone refuses it.
  const Application three = WriteApplication(folder, "Zzz");
  const std::string badJad = MakeJad("Zzz", "Zzz.jar", three.jarSize + 1);
  WriteBytes(three.jad, Bytes(badJad.begin(), badJad.end()));
  s.frame.prompts.queueFiles({three.jad, two.jad, one.jad});

  s.loader.OnDownload();

  EXPECT_THAT(
      s.frame.prompts.messages(),
      ElementsAre(DownloadErrorText(LoaderKind::Application, 40), loader_text::kAllFinished));
  EXPECT_NE(DownloadErrorText(LoaderKind::Application, 40).find("general communication error"),
            std::string::npos);
  EXPECT_THAT(s.installsOnPhone(), ElementsAre("One.jar", "Two.jar", "Zzz.jar"));
  EXPECT_THAT(s.serverNamesAndSizes(),
              ElementsAre(NameAndSize("One", one.jarSize), NameAndSize("Two", two.jarSize)));
  EXPECT_THAT(s.historyNamesAndSizes(),
              ElementsAre(NameAndSize("One", one.jarSize), NameAndSize("Two", two.jarSize)));
  EXPECT_THAT(s.loader.recent().entries(), ElementsAre(two.jad, one.jad));
  // Disconnected and connected again, then the directory read once more.
  EXPECT_EQ(s.frame.disconnects, 1);
  EXPECT_EQ(s.frame.connects, 2);
  EXPECT_EQ(s.frame.phoneLink().IsConnected(), 1);
  EXPECT_THAT(s.frame.directory.names(), ElementsAre("One.jar (Installed)", "Two.jar (Installed)"));
  EXPECT_EQ(s.form.fields.amp, "02.10.05");  // shown again after the reconnect
  EXPECT_EQ(s.frame.staleMarks, 1);
}

TEST(ApplicationRun, UnansweredReportShowsTheServerMessageAndLogsOutAfterIt) {
  ApplicationSession s;
  // The phone link is logged in, but the server holds no session for this loader: it
  // answers the report with a status the loader does not know.
  s.frame.phoneLink().SetLoggedIn(1);
  const std::string folder = s.files.folder("apps");
  const Application first = WriteApplication(folder, "First");
  const Application second = WriteApplication(folder, "Second");
  s.frame.prompts.queueFiles({second.jad, first.jad});

  s.loader.OnDownload();

  EXPECT_THAT(s.frame.prompts.messages(),
              ElementsAre("The application was unable to communicate with the server.  You will "
                          "automatically be logged out."));
  // Posted once, after the message box (the file dialog and the message came before it).
  EXPECT_THAT(s.frame.logoutPostedAfterPrompts, ElementsAre(2u));
  EXPECT_THAT(s.installsOnPhone(), ElementsAre("First.jar"));  // the second is untouched
  EXPECT_TRUE(s.serverDownloads().empty());
  EXPECT_EQ(s.frame.downloads.GetNumEntries(), 0);
  // The install itself succeeded, so the file is in the recent list.
  EXPECT_THAT(s.loader.recent().entries(), ElementsAre(first.jad));
  EXPECT_EQ(s.frame.staleMarks, 0);
}

TEST(ApplicationRun, ReportRefusedPastThePhoneLimitShowsItsMessageAndLogsOut) {
  ApplicationSession s(/*phoneLimit=*/0);
  ASSERT_TRUE(s.login());
  const Application app = WriteApplication(s.files.folder("apps"), "Game");
  s.frame.prompts.queueFiles({app.jad});

  s.loader.OnDownload();

  EXPECT_THAT(s.frame.prompts.messages(),
              ElementsAre(RevealText(Protected::ReportDisabledMessage)));
  EXPECT_THAT(s.frame.logoutPostedAfterPrompts, ElementsAre(2u));
  EXPECT_EQ(s.serverAccountState(), "disabled");
  EXPECT_EQ(s.frame.downloads.GetNumEntries(), 0);
  EXPECT_EQ(s.frame.staleMarks, 0);
}

// Entries of the recent list are not held to the phone's name limit, so a reported name may be
// longer than the history record holds: the server gets it whole, the record its first 20.
TEST(ApplicationRun, LongReportedNameIsSentWholeAndCutForTheHistory) {
  ApplicationSession s;
  ASSERT_TRUE(s.login());
  ASSERT_EQ(s.frame.OnConnect(), 1);
  const std::unique_ptr<ServerConnection> server = OpenRunConnection(s.frame);
  ASSERT_NE(server, nullptr);

  EXPECT_TRUE(ReportInstall(s.frame, *server, "/apps/AVeryLongApplicationName.jad",
                            "AVeryLongApplicationName", 1234));

  EXPECT_THAT(s.serverNamesAndSizes(), ElementsAre("AVeryLongApplicationName\t1234"));
  EXPECT_THAT(s.historyNamesAndSizes(), ElementsAre("AVeryLongApplication\t1234"));
  EXPECT_TRUE(s.frame.prompts.messages().empty());
}

// Each result code of the phone library shows its own text; a failed only file reconnects
// the phone and ends without the final message.
TEST(ApplicationRun, PhoneResultCodesShowTheirMessages) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {28,
       "The communication settings set in the preferences window are invalid.  Please check "
       "your settings again."},
      {43,
       "The communication settings set in the preferences window are invalid.  Please check "
       "your settings again."},
      {42,
       "A general communication error occured while communicating to the phone.  Please "
       "verify the connection between the computer, phone and cable as well as your "
       "preference settings.  In addition you may try setting the phone Baud Rate to 19200."},
      {14,
       "The phone has run out of available memory for download.  Please free up the memory "
       "in your phone before trying to download this file again."},
      {47, "The file you selected is not supported by the phone."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ApplicationSession s(3, PhoneOptions{1, false, "", "install code " + std::to_string(c.code)});
    ASSERT_TRUE(s.login());
    const Application app = WriteApplication(s.files.folder("apps"), "Game");
    s.frame.prompts.queueFiles({app.jad});

    s.loader.OnDownload();

    EXPECT_THAT(s.frame.prompts.messages(), ElementsAre(c.text));
    EXPECT_EQ(s.frame.disconnects, 1);
    EXPECT_EQ(s.frame.connects, 2);
    EXPECT_TRUE(s.serverDownloads().empty());
    EXPECT_TRUE(s.loader.recent().empty());
    EXPECT_EQ(s.frame.staleMarks, 0);
  }
}

TEST(ApplicationRun, NoServerMeansNoPhoneAndNoDialog) {
  ApplicationSession s;
  s.frame.phoneLink().SetLoggedIn(1);
  s.context.siteUrl = "https://";  // names no host
  s.loader.OnDownload();
  EXPECT_THAT(
      s.frame.prompts.messages(),
      ElementsAre("The application was unable to initialize communication with the server."));
  EXPECT_EQ(s.frame.connects, 0);
  EXPECT_TRUE(s.frame.prompts.prompts().size() == 1);  // no file dialog either
}

TEST(ApplicationRun, CancelledDialogEndsSilentlyWithThePhoneConnected) {
  ApplicationSession s;
  ASSERT_TRUE(s.login());
  s.frame.prompts.queueFiles({});
  s.loader.OnDownload();
  EXPECT_TRUE(s.frame.prompts.messages().empty());
  EXPECT_EQ(s.frame.connects, 1);
  EXPECT_EQ(s.frame.phoneLink().IsConnected(), 1);
  EXPECT_FALSE(LastFolder::Read().has_value());
}

// While the phone takes its time over an install, the waiting thread keeps working: the
// request runs on a worker behind the wait display.
class CountingPump : public Pump {
 public:
  void pumpUntilDone(WorkerFlags& flags) override {
    int passes = 0;
    const bool doneAtStart = flags.isDone();
    while (!flags.isDone()) {
      ++passes;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    waits.push_back({doneAtStart, passes});
  }
  struct Wait {
    bool doneAtStart;
    int passes;
  };
  std::vector<Wait> waits;
};

TEST(ApplicationRun, SilentPhoneDuringAnInstallLeavesTheWaitingThreadRunning) {
  const ScopedEnv shortReplies("TARROWBY_VESK_TIMEOUT_MS", "400");
  ApplicationSession s(3, PhoneOptions{1, false, "", "data silent once"});
  ASSERT_TRUE(s.login());
  const Application app = WriteApplication(s.files.folder("apps"), "Slow");
  s.frame.prompts.queueFiles({app.jad});
  CountingPump counting;
  s.frame.activePump = &counting;

  s.loader.OnDownload();

  ASSERT_EQ(counting.waits.size(), 1u);
  EXPECT_FALSE(counting.waits[0].doneAtStart);
  EXPECT_GT(counting.waits[0].passes, 1);
  // The phone stopped answering: the general message, then a reconnect.
  EXPECT_THAT(s.frame.prompts.messages(),
              ElementsAre(DownloadErrorText(LoaderKind::Application, 6)));
  EXPECT_EQ(s.frame.connects, 2);
  EXPECT_EQ(s.frame.phoneLink().IsConnected(), 1);
}

}  // namespace
}  // namespace tarrowby::test
