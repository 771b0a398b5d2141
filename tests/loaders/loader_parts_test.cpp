// The loaders' small parts, each against the cases that matter: the selected-file order, the
// names derived from a path, the download messages per view, the content request's bytes and
// the size texts.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "loaders/ContentKind.h"
#include "loaders/ContentLoader.h"
#include "loaders/ContentRequest.h"
#include "loaders/ContentRun.h"
#include "loaders/DownloadErrors.h"
#include "loaders/PathText.h"
#include "loaders/PhoneFields.h"
#include "loaders/SelectedFiles.h"

namespace tarrowby::test {
namespace {

using ::testing::ElementsAreArray;

// Each case's chosen list is sorted and must match its expected order exactly. Comparison folds
// letters to lower case first, so "/d/C.jad", "/d/A.jad", "/d/b.jad" becomes A, b, C, with the
// lower-case b between the two capitals. In the last folded case, "b.jad" comes before "b_.jad"
// because '.' is below '_' in ASCII.
TEST(SelectedFiles, AscendingByWholePathIgnoringCaseAndStable) {
  struct Case {
    std::vector<std::string> chosen;
    std::vector<std::string> sorted;
  };
  const Case cases[] = {
      {{"/d/C.jad", "/d/A.jad", "/d/b.jad"}, {"/d/A.jad", "/d/b.jad", "/d/C.jad"}},
      // equal but for case: the dialog's order stays, either way round
      {{"/d/x.jad", "/d/X.jad"}, {"/d/x.jad", "/d/X.jad"}},
      {{"/d/X.jad", "/d/x.jad"}, {"/d/X.jad", "/d/x.jad"}},
      // the whole path counts, folder first; a shorter prefix sorts first
      {{"/z/a.jad", "/A/z.jad", "/a/Z.jadx"}, {"/A/z.jad", "/a/Z.jadx", "/z/a.jad"}},
      // '_' sorts before letters once they are folded to lower case
      {{"/d/b.jad", "/d/_.jad", "/d/B_.jad"}, {"/d/_.jad", "/d/b.jad", "/d/B_.jad"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    // SortSelectedFiles reorders its argument in place, and the table is const, so each case sorts
    // a copy.
    std::vector<std::string> paths = c.chosen;
    SortSelectedFiles(paths);
    EXPECT_THAT(paths, ElementsAreArray(c.sorted));
  }
}

TEST(PathText, NamesDerivedFromADescriptor) {
  const std::string jad = "/home/dev/apps/Game.jad";
  EXPECT_EQ(InstallBase(jad), "/home/dev/apps/Game");
  EXPECT_EQ(JarPath(jad), "/home/dev/apps/Game.jar");
  EXPECT_EQ(FileNameOf(jad), "Game.jad");
  EXPECT_EQ(FolderOf(jad), "/home/dev/apps");
  // "Game.jar" with four characters dropped gives "Game", the name that is later reported for the
  // application.
  EXPECT_EQ(DropLast(FileNameOf(JarPath(jad)), 4), "Game");  // the reported name
  EXPECT_EQ(JarPath("/a/Game.JAD"), "/a/Game.JAr");          // only the last character
  EXPECT_EQ(FileNameOf("Game.jad"), "Game.jad");
  // A bare file name has no folder part, so FolderOf yields an empty string rather than "." or the
  // name itself.
  EXPECT_EQ(FolderOf("Game.jad"), "");
  // DropLast clamps when asked to drop more characters than the string holds: three characters
  // minus four gives an empty string, not an error.
  EXPECT_EQ(DropLast("jad", 4), "");
}

// Every code in the table must give the same text under all three loader kinds. Any code not
// listed, including 0, negative and large values, falls back to the general communication text.
// Code 41 is the only one whose text depends on the view.
TEST(DownloadErrors, EachCodeHasItsTextAndCode41NamesTheViewsLimit) {
  const std::string general =
      "A general communication error occured while communicating to the phone.  Please verify "
      "the connection between the computer, phone and cable as well as your preference "
      "settings.  In addition you may try setting the phone Baud Rate to 19200.";
  // Codes 28, 29 and 43 share this one settings message, so it is built once.
  const std::string settings =
      "The communication settings set in the preferences window are invalid.  Please check your "
      "settings again.";
  struct Case {
    int code;
    std::string text;
  };
  const Case cases[] = {
      {3,
       "The phone is currently busy.  You can not connect to the phone if any J2ME "
       "application is being installed or is running."},
      {5,
       "The application was unable to allocate enough memory to complete the requested "
       "operation."},
      {10, "An error occurred trying to read from the file selected for download."},
      {14,
       "The phone has run out of available memory for download.  Please free up the memory "
       "in your phone before trying to download this file again."},
      {21, "The operation has been canceled."},
      {26, "There were no files selected to download."},
      {28, settings},
      {29, settings},
      {43, settings},
      {30, "The selected COM Port is currently in use."},
      {47, "The file you selected is not supported by the phone."},
      {0, general},
      {6, general},
      {42, general},
      {44, general},
      {-1, general},
      {1053, general},
  };
  // The code is streamed into the failure message, so a mismatch shows which table row failed.
  for (const Case& c : cases)
    for (LoaderKind kind : {LoaderKind::Application, LoaderKind::RingTone, LoaderKind::Wallpaper})
      EXPECT_EQ(DownloadErrorText(kind, c.code), c.text) << c.code;

  const std::string limit16 =
      "The filename of one or more selected files was too long.  Filenames are limited to 16 "
      "characters including the file extension.";
  // Code 41 is left out of the table because its limit differs by view: 16 characters for
  // applications and wallpapers, 20 for ring tones.
  EXPECT_EQ(DownloadErrorText(LoaderKind::Application, 41), limit16);
  EXPECT_EQ(DownloadErrorText(LoaderKind::Wallpaper, 41), limit16);
  EXPECT_EQ(DownloadErrorText(LoaderKind::RingTone, 41),
            "The filename of one or more selected files was too long.  Filenames are limited to "
            "20 characters including the file extension.");
}

// A request is one length byte, then the phone-side name, then every byte of the file. Bell gives
// 1 + 4 + 300 = 305 bytes, Sun.gif gives 1 + 7 + 1200 = 1208, and an empty file still gives 1 + 5
// = 6. The ring-tone name loses its extension, while the wallpaper name keeps it.
TEST(ContentRequest, LengthByteNameThenTheWholeFile) {
  struct Case {
    const ContentKind& kind;
    std::string fileName;
    std::size_t fileBytes;
    std::string name;
    std::size_t total;
  };
  const Case cases[] = {
      {ContentKind::RingTone(), "Bell.mid", 300, "Bell", 305},
      {ContentKind::Wallpaper(), "Sun.gif", 1200, "Sun.gif", 1208},
      {ContentKind::RingTone(), "Empty.mid", 0, "Empty", 6},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    Bytes content(c.fileBytes);
    // The bytes follow i * 7 truncated to eight bits (index 37 gives 259, stored as 3). Because
    // the pattern changes along the file, a copy shifted by even one byte fails the comparison
    // below.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    WriteBytes(folder.path() + "/" + c.fileName, content);
    const std::string name = c.kind.PhoneName(c.fileName);
    EXPECT_EQ(name, c.name);
    Bytes request;
    // These are ASSERTs so a failed read or a wrong length ends the case before the indexing below
    // can run past the end of the request.
    ASSERT_EQ(ReadContentRequest(folder.path() + "/" + c.fileName, name, request), 0);
    ASSERT_EQ(request.size(), c.total);
    // The first byte holds the name's length, for example 4 for "Bell".
    EXPECT_EQ(request[0], c.name.size());
    EXPECT_EQ(std::string(request.begin() + 1, request.begin() + 1 + c.name.size()), c.name);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), request.begin() + 1 + c.name.size()));
  }
  EXPECT_EQ(ContentKind::RingTone().requestType, 6);
  EXPECT_EQ(ContentKind::Wallpaper().requestType, 9);
}

// KilobytesText rounds up to whole kilobytes: 1025 bytes gives 2 KB, and 16000 / 1024 ≈ 15.6 gives
// 16 KB. Zero bytes stays 0 KB.
TEST(SizeTexts, DownloadListKilobytesRoundUpAndSpaceIsUnsigned) {
  const std::pair<std::uint64_t, const char*> kilobytes[] = {
      {0, "0 KB"},    {1, "1 KB"},      {1024, "1 KB"},
      {1025, "2 KB"}, {16000, "16 KB"}, {5u * 1024 * 1024, "5120 KB"}};
  for (const auto& [bytes, text] : kilobytes) EXPECT_EQ(KilobytesText(bytes), text) << bytes;

  // SpaceText divides by 1024, keeps two decimals and pads to six characters. For example, 3 /
  // 1024 ≈ 0.003 shows as "  0.00" and 1536 / 1024 = 1.5 shows as "  1.50". The value −1 is read
  // as 4294967295, and 4294967295 / 1024 ≈ 4194303.999 rounds to 4194304.00.
  const std::pair<std::int32_t, const char*> space[] = {
      {1048576, "1024.00 KBytes"},
      {3, "  0.00 KBytes"},
      {1536, "  1.50 KBytes"},
      {-1, "4194304.00 KBytes"}};  // 0xFFFFFFFF bytes, not -1
  for (const auto& [bytes, text] : space) EXPECT_EQ(SpaceText(bytes), text) << bytes;
}

// Only a regular file, reached directly or through a symlink, gives code 0 and its size. A named
// pipe, a folder and a missing path all give 10, the code whose text concerns reading the selected
// file.
TEST(ContentFiles, OnlyARegularFileIsTakenAndNothingWaitsOnAPipe) {
  TempFolder folder;
  const Bytes midi = MakeMidiType0({60, 62, 64});
  WriteBytes(folder.path() + "/Tune.mid", midi);
  // Opening a named pipe for reading normally blocks until some writer opens it, so a loader that
  // opened it without checking its type would hang this test.
  ASSERT_EQ(mkfifo((folder.path() + "/Pipe.mid").c_str(), 0600), 0);
  std::filesystem::create_directory(folder.path() + "/Folder.mid");
  // The link is followed, so its reported size is the size of Tune.mid.
  std::filesystem::create_symlink(folder.path() + "/Tune.mid", folder.path() + "/Link.mid");

  const struct {
    const char* name;
    int code;
    std::uint64_t size;
  } cases[] = {{"Tune.mid", 0, midi.size()},
               {"Link.mid", 0, midi.size()},
               {"Pipe.mid", 10, 0},
               {"Folder.mid", 10, 0},
               {"Gone.mid", 10, 0}};
  for (const auto& c : cases) {
    const std::string path = folder.path() + "/" + c.name;
    // Starting at 0 lets the failing cases expect 0, whether the call leaves the value alone or
    // clears it.
    std::uint64_t size = 0;
    EXPECT_EQ(ContentFileSize(path, size), c.code) << c.name;
    EXPECT_EQ(size, c.size) << c.name;
    // The in-memory request opens the file without waiting for a writer on the pipe.
    Bytes request;
    EXPECT_EQ(ReadContentRequest(path, "Tune", request), c.code) << c.name;
    // Offset 5 skips the length byte and the four bytes of "Tune", leaving only the file's
    // contents.
    if (c.code == 0) EXPECT_EQ(Bytes(request.begin() + 5, request.end()), midi) << c.name;
  }
}

}  // namespace
}  // namespace tarrowby::test
