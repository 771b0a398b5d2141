// The ring tone and wallpaper loaders: the download list (Add, Remove) and its transfer to the
// real virtual phone with reports to the real server.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LoaderSession.h"
#include "RecentValues.h"
#include "TestForms.h"
#include "loaders/ContentLoader.h"
#include "loaders/DownloadErrors.h"
#include "loaders/LastFolder.h"
#include "loaders/LoaderTexts.h"
#include "tests/support/common/SettingsSandbox.h"

namespace tarrowby::test {
namespace {

using ::testing::ElementsAre;

// A LoaderSession with a content form and a content loader of one kind; its connect and disconnect
// hooks keep the form's space and version fields in step with the phone link.
struct ContentSession : LoaderSession {
  // form is declared before loader, so it is already constructed when the loader's initializer is
  // given a reference to it.
  explicit ContentSession(const ContentKind& kind, PhoneOptions phone = {})
      : LoaderSession(3, std::move(phone)), loader(frame, form, kind) {
    frame.afterConnect = [this] {
      loader.ShowSpace();
      loader.ShowVersions();
    };
    frame.afterDisconnect = [this] {
      loader.ClearSpace();
      loader.ClearVersions();
    };
    // Runs after both hooks are in place, so any connect or disconnect from here on refreshes or
    // clears the form's fields.
    loader.OnInitialUpdate();
  }

  // Writes the files and adds them to the download list through the Add dialog.
  void add(const std::vector<std::pair<std::string, Bytes>>& files) {
    // The same "media" folder on every call, which is where pathOf looks for a name.
    const std::string folder = this->files.folder("media");
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : files) {
      paths.push_back(folder + "/" + name);
      WriteBytes(paths.back(), bytes);
    }
    // The dialog answers with the paths in the order given here; the tests then check the order
    // the loader lists them in.
    frame.prompts.queueFiles(paths);
    loader.OnAdd();
  }
  // Builds the path only; nothing is created, so the file exists only if add() or the test wrote
  // it.
  std::string pathOf(const std::string& name) { return files.path() + "/media/" + name; }

  // "name (N bytes)" of each transfer the phone was asked to begin for this kind.
  std::vector<std::string> transfersOnPhone(const std::string& request) const {
    // Each "request <kind> <text> -> ..." line of the phone's log yields <text>; for example
    // "request ringtone One (120 bytes) -> ok" gives "One (120 bytes)".
    std::vector<std::string> out;
    const std::string log = phone.log();
    const std::string marker = "request " + request + " ";
    // Searching again from at + 1 finds every occurrence, not just the first.
    for (std::size_t at = log.find(marker); at != std::string::npos;
         at = log.find(marker, at + 1)) {
      const std::size_t end = log.find(" -> ", at);
      // With no " -> " after the marker, end is npos and substr takes the rest of the log.
      out.push_back(log.substr(at + marker.size(), end - at - marker.size()));
    }
    return out;
  }

  TestContentForm form;
  ContentLoader loader;
};

// Thirty bytes of plain text, refused both as a ring tone and, in the wallpaper tests, as a
// picture.
Bytes NotMidi() {
  const std::string text = "this is not a MIDI file at all";
  return Bytes(text.begin(), text.end());
}

TEST(RingToneRun, SecondFileRefusedLeavesItAndTheThirdInTheListAndReconnects) {
  ContentSession s(ContentKind::RingTone());
  ASSERT_TRUE(s.login());
  const Bytes one = MakeMidiType0({60, 64, 67});
  // Added as Two, Three, One; the form lists them as One, Three, Two, and the swap below makes the
  // order One, Two, Three.
  s.add({{"Two.mid", NotMidi()}, {"Three.mid", MakeMidiType0({72})}, {"One.mid", one}});
  // The Add dialog's files are listed in path order.
  ASSERT_THAT(s.form.paths(),
              ElementsAre(s.pathOf("One.mid"), s.pathOf("Three.mid"), s.pathOf("Two.mid")));
  // Make the refused one the second row, as the user might have ordered it.
  std::swap(s.form.rows[1], s.form.rows[2]);

  // One is installed and leaves the list, Two is refused and ends the run, so Three is never
  // attempted.
  s.loader.OnDownloadList();

  EXPECT_THAT(s.frame.prompts.messages(),
              ElementsAre("The phone does not support the file that you were trying to download.",
                          loader_text::kAllFinished));
  // The refused row and every row after it stay, in their order.
  EXPECT_THAT(s.form.paths(), ElementsAre(s.pathOf("Two.mid"), s.pathOf("Three.mid")));
  // A refusal disconnects and connects again, which calls the hooks and refreshes the fields
  // checked below.
  EXPECT_EQ(s.frame.disconnects, 1);
  EXPECT_EQ(s.frame.connects, 2);
  EXPECT_EQ(s.frame.phoneLink().IsConnected(), 1);
  // The phone got each name without its extension; the server and the history the whole name.
  EXPECT_THAT(s.transfersOnPhone("ringtone"),
              ElementsAre("One (" + std::to_string(one.size()) + " bytes)",
                          "Two (" + std::to_string(NotMidi().size()) + " bytes)"));
  // Only the installed file is reported; the refused one reaches neither the server nor the
  // history.
  EXPECT_THAT(s.serverNamesAndSizes(), ElementsAre(NameAndSize("One.mid", one.size())));
  EXPECT_THAT(s.historyNamesAndSizes(), ElementsAre(NameAndSize("One.mid", one.size())));
  // The count in each detail is the length of the list at the start of the run, three here,
  // although only two files were tried.
  EXPECT_THAT(s.frame.wait.detailTexts(),
              ElementsAre("Installing file 1 of 3: One.mid", "Installing file 2 of 3: Two.mid"));
  // The directory lists the ring tone under its name without extension, as it was sent.
  EXPECT_THAT(s.frame.directory.names(), ElementsAre("One (Installed)"));
  EXPECT_EQ(s.form.fields.totalData, "1024.00 KBytes");
  EXPECT_NE(s.form.fields.freeData, "1024.00 KBytes");
  EXPECT_EQ(s.form.fields.software, "R01.02.03");
}

TEST(RingToneRun, EmptyFileIsSentAsItsNameAlone) {
  ContentSession s(ContentKind::RingTone());
  ASSERT_TRUE(s.login());
  s.add({{"Empty.mid", {}}});
  // An empty file's size reads "0 KB"; sizes are whole kilobytes rounded up, so 1 byte would read
  // "1 KB".
  EXPECT_EQ(s.form.rows.at(0).second, "0 KB");

  s.loader.OnDownloadList();

  // The transfer is still begun, with a size of zero, before the phone refuses it.
  EXPECT_THAT(s.transfersOnPhone("ringtone"), ElementsAre("Empty (0 bytes)"));
  EXPECT_TRUE(s.phone.waitForLog("transfer Empty: payload 0 bytes"));
  // An empty file is no MIDI file: the phone refuses it and it stays.
  EXPECT_THAT(s.frame.prompts.messages(),
              ElementsAre("The phone does not support the file that you were trying to download."));
  // Refused like any other file: it stays in the list and nothing is reported.
  EXPECT_THAT(s.form.paths(), ElementsAre(s.pathOf("Empty.mid")));
  EXPECT_TRUE(s.serverDownloads().empty());
}

TEST(RingToneRun, TheSameFileAddedTwiceIsInstalledAndReportedTwice) {
  ContentSession s(ContentKind::RingTone());
  ASSERT_TRUE(s.login());
  const Bytes bell = MakeMidiType0({60, 62, 64, 65, 67});
  s.add({{"Bell.mid", bell}});
  // A second Add of the same path appends a second row instead of merging with the first.
  s.frame.prompts.queueFiles({s.pathOf("Bell.mid")});
  s.loader.OnAdd();
  ASSERT_EQ(s.form.rowCount(), 2);

  s.loader.OnDownloadList();

  EXPECT_THAT(s.frame.prompts.messages(), ElementsAre(loader_text::kAllFinished));
  // Both rows go, and each gives its own report and history entry.
  EXPECT_EQ(s.form.rowCount(), 0);
  EXPECT_THAT(s.serverNamesAndSizes(), ElementsAre(NameAndSize("Bell.mid", bell.size()),
                                                   NameAndSize("Bell.mid", bell.size())));
  EXPECT_EQ(s.frame.downloads.GetNumEntries(), 2);
}

// Sixteen characters of name are taken; one more stops the run before anything of the file is
// sent, with the view's own text.
TEST(ContentRun, NameLimitPerKind) {
  struct Case {
    const ContentKind& kind;
    const char* request;
    Bytes content;
    std::string fits;
    std::string tooLong;
    std::string sentName;
    const char* message;
  };
  // Ring tones are checked on the name sent without extension: "ABCDEFGHIJKLMNOP.mid" sends 16
  // characters, though its message says 20 with the extension. Wallpapers are sent whole:
  // "ABCDEFGHIJKL.gif" is 16 with ".gif", "ABCDEFGHIJKLM.gif" 17.
  const Case cases[] = {
      {ContentKind::RingTone(), "ringtone", MakeMidiType0({60}), "ABCDEFGHIJKLMNOP.mid",
       "ABCDEFGHIJKLMNOPQ.mid", "ABCDEFGHIJKLMNOP",
       "The filename of one or more selected files was too long.  Filenames are limited to 20 "
       "characters including the file extension."},
      {ContentKind::Wallpaper(), "wallpaper", MakeGif(), "ABCDEFGHIJKL.gif", "ABCDEFGHIJKLM.gif",
       "ABCDEFGHIJKL.gif",
       "The filename of one or more selected files was too long.  Filenames are limited to 16 "
       "characters including the file extension."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    ContentSession s(c.kind);
    ASSERT_TRUE(s.login());
    // In each pair '.' sorts before the extra letter, so the fitting name is listed first, is
    // installed, and only then does the long one stop the run.
    s.add({{c.tooLong, c.content}, {c.fits, c.content}});

    s.loader.OnDownloadList();

    EXPECT_THAT(s.frame.prompts.messages(), ElementsAre(c.message));
    EXPECT_THAT(s.transfersOnPhone(c.request),
                ElementsAre(c.sentName + " (" + std::to_string(c.content.size()) + " bytes)"));
    EXPECT_THAT(s.serverNamesAndSizes(), ElementsAre(NameAndSize(c.fits, c.content.size())));
    // Only the long name is left, since the fitting file was installed and removed.
    EXPECT_THAT(s.form.paths(), ElementsAre(s.pathOf(c.tooLong)));
  }
}

TEST(WallpaperRun, PicturesGoAsType9WithTheirWholeNames) {
  ContentSession s(ContentKind::Wallpaper());
  ASSERT_TRUE(s.login());
  // MakeGif(1200) writes 19 header bytes, five comment blocks of 4 + n bytes (1220 in all) and 16
  // closing bytes: 1255 bytes, shown as "2 KB". Tree is 19 + 14 + 16 = 49 bytes, shown as "1 KB".
  const Bytes sun = MakeGif(1200);
  const Bytes tree = MakeGif(10);
  s.add({{"Tree.gif", tree}, {"Sun.gif", sun}});
  EXPECT_THAT(s.form.rows,
              ElementsAre(std::pair<std::string, std::string>(s.pathOf("Sun.gif"), "2 KB"),
                          std::pair<std::string, std::string>(s.pathOf("Tree.gif"), "1 KB")));

  s.loader.OnDownloadList();

  EXPECT_THAT(s.frame.prompts.messages(), ElementsAre(loader_text::kAllFinished));
  // Pictures keep their extension in the name sent, unlike ring tones.
  EXPECT_THAT(s.transfersOnPhone("wallpaper"),
              ElementsAre("Sun.gif (" + std::to_string(sun.size()) + " bytes)",
                          "Tree.gif (" + std::to_string(tree.size()) + " bytes)"));
  // The kind decides the request; no wallpaper went as a ring tone.
  EXPECT_TRUE(s.transfersOnPhone("ringtone").empty());
  EXPECT_THAT(s.serverNamesAndSizes(), ElementsAre(NameAndSize("Sun.gif", sun.size()),
                                                   NameAndSize("Tree.gif", tree.size())));
  EXPECT_THAT(s.frame.directory.names(),
              ElementsAre("Sun.gif (Installed)", "Tree.gif (Installed)"));
  EXPECT_EQ(s.form.rowCount(), 0);
}

TEST(WallpaperRun, RefusedPictureStaysAtTheTopAndThePhoneIsReconnected) {
  ContentSession s(ContentKind::Wallpaper());
  ASSERT_TRUE(s.login());
  // "Bad.gif" sorts before "Good.gif", so the refusal comes first and Good.gif is never tried.
  s.add({{"Bad.gif", NotMidi()}, {"Good.gif", MakeGif()}});

  s.loader.OnDownloadList();

  EXPECT_THAT(s.frame.prompts.messages(),
              ElementsAre("The phone does not support the file that you were trying to download."));
  EXPECT_THAT(s.form.paths(), ElementsAre(s.pathOf("Bad.gif"), s.pathOf("Good.gif")));
  EXPECT_EQ(s.frame.disconnects, 1);
  EXPECT_EQ(s.frame.connects, 2);
  // Nothing was installed, so nothing was reported.
  EXPECT_TRUE(s.serverDownloads().empty());
}

TEST(ContentRun, EmptyListSaysSoWithoutConnecting) {
  ContentSession s(ContentKind::RingTone());
  ASSERT_TRUE(s.login());
  // The empty list is caught before any phone link is opened.
  s.loader.OnDownloadList();
  EXPECT_THAT(s.frame.prompts.messages(), ElementsAre("There were no files selected to download."));
  EXPECT_EQ(s.frame.connects, 0);
}

TEST(ContentRun, FileGoneSinceItWasAddedEndsTheRunWithCode10) {
  ContentSession s(ContentKind::Wallpaper());
  ASSERT_TRUE(s.login());
  s.add({{"Gone.gif", MakeGif()}, {"Later.gif", MakeGif()}});
  // The file vanishes between Add and the run; its row still names it.
  std::filesystem::remove(s.pathOf("Gone.gif"));

  s.loader.OnDownloadList();

  EXPECT_THAT(s.frame.prompts.messages(),
              ElementsAre("An error occurred trying to read from the file selected for download."));
  // The run stops at the unreadable first row with the file-read message, and the list is
  // unchanged.
  EXPECT_THAT(s.form.paths(), ElementsAre(s.pathOf("Gone.gif"), s.pathOf("Later.gif")));
  EXPECT_TRUE(s.transfersOnPhone("wallpaper").empty());
  // Nothing reached the phone, so no reconnect follows.
  EXPECT_EQ(s.frame.disconnects, 0);
}

TEST(ContentRun, ANamedPipeEndsTheRunWithCode10AndNothingWaitsOnIt) {
  ContentSession s(ContentKind::RingTone());
  ASSERT_TRUE(s.login());
  s.add({{"A.mid", MakeMidiType0({60})}});
  const std::string pipe = s.pathOf("Pipe.mid");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Placed straight into the rows after A.mid, bypassing Add, with a size text of its own.
  s.form.rows.insert(s.form.rows.begin() + 1, {pipe, "0 KB"});

  // Should the run wait on the pipe, a writer comes after ten seconds and the test says so.
  std::atomic<bool> done{false};
  std::atomic<bool> hadToOpen{false};
  std::thread writer([&] {
    // Polls every 10 ms for up to 1000 rounds, about ten seconds, then gives up waiting for the
    // run.
    for (int i = 0; i < 1000 && !done; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done) return;
    hadToOpen = true;
    // Opening the write end lets a reader blocked in opening the FIFO go on; with no reader, the
    // non-blocking open fails and fd is negative.
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  s.loader.OnDownloadList();
  // Set only after the run returns, so a run that never blocked ends the writer at its next poll.
  done = true;
  writer.join();

  EXPECT_FALSE(hadToOpen) << "the run waited on the pipe";
  EXPECT_THAT(s.frame.prompts.messages(),
              ElementsAre("An error occurred trying to read from the file selected for download."));
  EXPECT_THAT(s.form.paths(), ElementsAre(pipe));
  // A.mid, the row before the pipe, was installed and reported before the run reached the pipe.
  EXPECT_THAT(s.serverNamesAndSizes(),
              ElementsAre(NameAndSize("A.mid", MakeMidiType0({60}).size())));
  EXPECT_THAT(s.transfersOnPhone("ringtone"),
              ElementsAre("A (" + std::to_string(MakeMidiType0({60}).size()) + " bytes)"));
}

TEST(WallpaperRun, AFileLargerThanThePhonesSpaceIsRefusedBeforeAnyOfItIsRead) {
  ContentSession s(ContentKind::Wallpaper(), {.profileText = "data_total = 40000\n"});
  ASSERT_TRUE(s.login());
  // 20000 comment bytes in 79 blocks make A.gif 20351 bytes; B.gif below is 25431 and C.gif 139.
  const Bytes small = MakeGif(20000);
  s.add({{"A.gif", small}, {"B.gif", MakeGif(25000)}, {"C.gif", MakeGif(100)}});
  // A 300 MB file with no bytes on disk: reading it would take 300 MB of memory.
  const std::string huge = s.pathOf("Huge.gif");
  { std::ofstream(huge).put('G'); }
  // Grows the one-byte file to 300 MiB, 307200 KB, without writing its contents.
  std::filesystem::resize_file(huge, 300u << 20);
  // The rows become A, Huge, B, C.
  s.form.rows.insert(s.form.rows.begin() + 1, {huge, "307200 KB"});

  // Huge.gif is larger than the whole space; B.gif fits the space but not what A.gif left.
  s.loader.OnDownloadList();
  EXPECT_THAT(s.frame.prompts.messages(),
              ElementsAre(DownloadErrorText(LoaderKind::Wallpaper, 14), loader_text::kAllFinished));
  // A is gone; Huge, B and C stay in order, and only A was transferred.
  EXPECT_THAT(s.form.paths(), ElementsAre(huge, s.pathOf("B.gif"), s.pathOf("C.gif")));
  EXPECT_THAT(s.transfersOnPhone("wallpaper"),
              ElementsAre("A.gif (" + std::to_string(small.size()) + " bytes)"));
  EXPECT_EQ(s.frame.disconnects, 0);  // nothing reached the phone: it stays connected

  // Dropping Huge makes B the first row. B's 25431 bytes fit under 40000 but not in the 19649 that
  // A's 20351 left, so the second run stops at B.
  s.form.rows.erase(s.form.rows.begin());
  s.frame.prompts.clearPrompts();
  s.loader.OnDownloadList();
  EXPECT_THAT(s.frame.prompts.messages(),
              ElementsAre(DownloadErrorText(LoaderKind::Wallpaper, 14)));
  EXPECT_THAT(s.form.paths(), ElementsAre(s.pathOf("B.gif"), s.pathOf("C.gif")));

  // A file of a name the phone holds replaces it: the phone is asked, and takes it.
  const Bytes again = MakeGif(30000);
  WriteBytes(s.pathOf("A.gif"), again);
  // The list is now the new A.gif alone; B and C are popped off the end.
  s.form.rows.insert(s.form.rows.begin(), {s.pathOf("A.gif"), "30 KB"});
  s.form.rows.pop_back();
  s.form.rows.pop_back();
  s.frame.prompts.clearPrompts();
  s.loader.OnDownloadList();
  EXPECT_THAT(s.frame.prompts.messages(), ElementsAre(loader_text::kAllFinished));
  EXPECT_EQ(s.form.rowCount(), 0);
  // The server holds both reports for A.gif: the first with the old size, the second with the new.
  EXPECT_THAT(s.serverNamesAndSizes(),
              ElementsAre(NameAndSize("A.gif", small.size()), NameAndSize("A.gif", again.size())));
}

TEST(ContentRun, UnansweredReportLogsOutAndKeepsTheFilesNotYetInstalled) {
  ContentSession s(ContentKind::RingTone());
  s.frame.phoneLink().SetLoggedIn(1);  // no server session: the report is not accepted
  s.add({{"A.mid", MakeMidiType0({60})}, {"B.mid", MakeMidiType0({62})}});

  // A.mid installs, its report is refused and the run stops there, so B.mid is never sent.
  s.loader.OnDownloadList();

  EXPECT_THAT(s.frame.prompts.messages(),
              ElementsAre("The application was unable to communicate with the server.  You will "
                          "automatically be logged out."));
  EXPECT_THAT(s.frame.logoutPostedAfterPrompts, ElementsAre(2u));  // Add dialog, then message
  // The installed file leaves the list even though its report failed; the file not yet installed
  // stays.
  EXPECT_THAT(s.form.paths(), ElementsAre(s.pathOf("B.mid")));
  EXPECT_EQ(s.frame.downloads.GetNumEntries(), 0);
}

// Add and Remove need neither the server nor the phone.
struct ListOnly {
  // Holds the settings for the test, including the last-used folder the two loaders share.
  SettingsSandbox settings;
  TempFolder files;
  ServerContext context;
  TestLoaderFrame frame{context, 1};
  TestContentForm ringForm;
  TestContentForm wallForm;
  // Both loaders use one frame, so they share its prompts and its queue of dialog answers.
  ContentLoader ringTones{frame, ringForm, ContentKind::RingTone()};
  ContentLoader wallpapers{frame, wallForm, ContentKind::Wallpaper()};
};

TEST(ContentList, AddListsInPathOrderAndRemoveTakesTheSelectedRows) {
  ListOnly l;
  const std::string media = l.files.folder("media");
  std::vector<std::string> chosen;
  for (const char* name : {"d.mid", "B.mid", "e.mid", "a.mid", "C.mid"}) {
    chosen.push_back(media + "/" + name);
    // 1500 bytes each, shown as "2 KB" after rounding up to whole kilobytes.
    WriteBytes(chosen.back(), Bytes(1500, 0x42));
  }
  l.frame.prompts.queueFiles(chosen);

  l.ringTones.OnAdd();

  EXPECT_EQ(l.frame.prompts.lastFileChoice().filter, "Midi Ringtones (*.mid)|*.mid||");
  // Listed without regard to case: a, B, C, d, e, where a plain byte order would put B and C
  // before a.
  EXPECT_THAT(l.ringForm.paths(), ElementsAre(media + "/a.mid", media + "/B.mid", media + "/C.mid",
                                              media + "/d.mid", media + "/e.mid"));
  for (const auto& row : l.ringForm.rows) EXPECT_EQ(row.second, "2 KB");
  EXPECT_EQ(LastFolder::Read().value_or(""), media);

  // Rows 1 and 3 of the five are B.mid and d.mid.
  l.ringForm.selection = {1, 3};
  l.ringTones.OnRemove();
  EXPECT_THAT(l.ringForm.paths(),
              ElementsAre(media + "/a.mid", media + "/C.mid", media + "/e.mid"));

  // With nothing selected, Remove leaves every row.
  l.ringForm.selection = {};
  l.ringTones.OnRemove();
  EXPECT_EQ(l.ringForm.rowCount(), 3);

  // The wallpaper view opens its dialog where the ring tones were last taken from.
  l.frame.prompts.queueFiles({});
  l.wallpapers.OnAdd();
  EXPECT_EQ(l.frame.prompts.lastFileChoice().filter, "Wallpaper (*.gif)|*.gif||");
  // The folder the ring tone Add stored is where the wallpaper dialog opens.
  EXPECT_EQ(l.frame.prompts.lastFileChoice().startFolder, media);
  EXPECT_EQ(l.wallForm.rowCount(), 0);
  EXPECT_TRUE(l.frame.prompts.messages().empty());
}

}  // namespace
}  // namespace tarrowby::test
