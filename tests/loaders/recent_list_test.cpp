// The recently loaded list over real settings files: loading with its filter and its stop at a
// gap, adding with the file-name rule and the limit, saving, and the missing-file question.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecentValues.h"
#include "TestFiles.h"
#include "loaders/RecentList.h"
#include "tests/support/common/ScriptedPrompter.h"
#include "tests/support/common/SettingsSandbox.h"

namespace tarrowby::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Values = std::vector<std::pair<std::string, std::string>>;

// Each case writes its values under the file1, file2, ... keys in a fresh sandbox, loads a new
// list, and checks two things: the full paths kept, and the row texts, which are the file names
// without their folder.
TEST(RecentList, LoadKeepsDescriptorsInOrderAndStopsAtTheFirstGap) {
  struct Case {
    const char* what;
    Values values;
    std::vector<std::string> entries;
    std::vector<std::string> rows;
  };
  // In the gap case, file2 is absent, so the load stops after file1 and never reaches file3. The
  // long value is "/" plus 260 characters plus ".jad", 265 in all; it also ends the load, dropping
  // the valid file3 after it. The last case keeps Same.jad and same.jad side by side, whereas
  // AddRecent would let one replace the other.
  const Case cases[] = {
      {"only names ending in jad, any case",
       {{"file1", "/a/One.jad"}, {"file2", "/a/readme.txt"}, {"file3", "/b/Two.JAD"}},
       {"/a/One.jad", "/b/Two.JAD"},
       {"One.jad", "Two.JAD"}},
      {"a gap ends the load",
       {{"file1", "/a/One.jad"}, {"file3", "/b/Two.jad"}},
       {"/a/One.jad"},
       {"One.jad"}},
      {"no values", {}, {}, {}},
      {"a value too long for its buffer ends the load",
       {{"file1", "/a/One.jad"},
        {"file2", "/" + std::string(260, 'x') + ".jad"},
        {"file3", "/b/Two.jad"}},
       {"/a/One.jad"},
       {"One.jad"}},
      {"the load applies neither the limit nor the name rule",
       {{"file1", "/a/Same.jad"}, {"file2", "/b/same.jad"}},
       {"/a/Same.jad", "/b/same.jad"},
       {"Same.jad", "same.jad"}},
  };
  // Each case builds its own sandbox before writing, so a load sees only that case's values.
  for (const Case& c : cases) {
    // Labels any failure below with the case's description.
    SCOPED_TRACE(c.what);
    SettingsSandbox settings;
    WriteRecentValues(c.values);
    RecentList list;
    list.LoadRecent();
    EXPECT_THAT(list.entries(), ElementsAreArray(c.entries));
    EXPECT_THAT(list.rowTexts(), ElementsAreArray(c.rows));
  }
}

// All 17 load, so the 16-entry limit seen in TheSeventeenthNewFileDropsTheOldest comes from
// AddRecent, not from LoadRecent.
TEST(RecentList, SeventeenValuesLoadAllOfThem) {
  SettingsSandbox settings;
  Values values;
  for (int i = 1; i <= 17; ++i)
    values.push_back({"file" + std::to_string(i), "/a/" + std::to_string(i) + ".jad"});
  WriteRecentValues(values);
  RecentList list;
  list.LoadRecent();
  EXPECT_EQ(list.size(), 17u);
}

// "/y/game.jad" has the same file name as "/x/Game.jad" once folder and letter case are set aside.
// Adding the new path removes it and puts the new path first, while the rest keep their order.
TEST(RecentList, AddingASameNamedFileReplacesItAtTheTopAndSaveRewritesTheKey) {
  SettingsSandbox settings;
  WriteRecentValues({{"file1", "/x/a.jad"},
                     {"file2", "/x/b.jad"},
                     {"file3", "/y/game.jad"},
                     {"file4", "/z/last.jad"}});
  RecentList list;
  list.LoadRecent();
  ScriptedPrompter prompts;

  list.AddRecent("/x/Game.jad");
  // A successful save returns 1 and shows nothing, which the empty prompt record below confirms.
  EXPECT_EQ(list.SaveRecent(prompts), 1);

  EXPECT_THAT(list.entries(), ElementsAre("/x/Game.jad", "/x/a.jad", "/x/b.jad", "/z/last.jad"));
  // Reading the keys back shows the save rewrote them in the new order: file3 now holds b.jad, and
  // game.jad is gone.
  EXPECT_THAT(ReadRecentValues(),
              ElementsAre("/x/Game.jad", "/x/a.jad", "/x/b.jad", "/z/last.jad"));
  EXPECT_TRUE(prompts.prompts().empty());
}

// Each add goes to the front, so after sixteen adds App16 is first and App1 last. The seventeenth
// add puts New.jad first and drops App1 from the end.
TEST(RecentList, TheSeventeenthNewFileDropsTheOldest) {
  SettingsSandbox settings;
  RecentList list;
  ScriptedPrompter prompts;
  std::vector<std::string> added;
  for (int i = 1; i <= 16; ++i) {
    added.push_back("/apps/App" + std::to_string(i) + ".jad");
    list.AddRecent(added.back());
  }
  list.SaveRecent(prompts);
  // An assertion rather than an expectation, since the index checks further down assume exactly 16
  // entries.
  ASSERT_EQ(ReadRecentValues().size(), 16u);

  list.AddRecent("/apps/New.jad");
  list.SaveRecent(prompts);

  ASSERT_EQ(list.size(), 16u);
  EXPECT_EQ(list.at(0), "/apps/New.jad");
  EXPECT_EQ(list.at(15), "/apps/App2.jad");  // App1, the oldest, is gone
  const std::vector<std::string> values = ReadRecentValues();
  ASSERT_EQ(values.size(), 16u);  // file16 is the last value written, no file17
  EXPECT_EQ(values.front(), "/apps/New.jad");
  EXPECT_EQ(values.back(), "/apps/App2.jad");
}

// A failed save returns 0 and reports through the prompter it was given. The in-memory list is
// left as it was.
TEST(RecentList, KeyThatCannotBeWrittenShowsItsMessageAndKeepsTheEntries) {
  SettingsSandbox settings;
  // The user's settings folder cannot be made: a plain file stands where it should be.
  std::filesystem::create_directories(settings.userFolder());
  WriteBytes(settings.userFolder() + "/Norvane", Bytes{'x'});
  RecentList list;
  ScriptedPrompter prompts;
  list.AddRecent("/a/One.jad");

  EXPECT_EQ(list.SaveRecent(prompts), 0);

  EXPECT_THAT(prompts.messages(),
              ElementsAre("The application was unable to save the list of Recently Loaded files."));
  // The failure message carries the caption Tarrowby.
  EXPECT_EQ(prompts.prompts().front().caption, "Tarrowby");
  EXPECT_THAT(list.entries(), ElementsAre("/a/One.jad"));
}

TEST(RecentList, APathLongerThanAKeptPathIsNotAdded) {
  SettingsSandbox settings;
  RecentList list;
  // 1 + 255 + 4 makes 260 characters; tooLong is 261 and is refused with false.
  const std::string fits = "/" + std::string(255, 'p') + ".jad";  // 260 characters
  const std::string tooLong = "/" + std::string(256, 'p') + ".jad";
  EXPECT_TRUE(list.AddRecent(fits));
  EXPECT_FALSE(list.AddRecent(tooLong));
  ScriptedPrompter prompts;
  list.SaveRecent(prompts);
  // A fresh list loading what was saved shows that only the 260-character path was stored, and
  // that it loads back whole.
  RecentList reloaded;
  reloaded.LoadRecent();
  EXPECT_THAT(reloaded.entries(), ElementsAre(fits));
}

// Runs once for each answer. Paths are added from 5 down to 1 and each add goes to the top, so the
// list reads 1 to 5 and at(2) is "/a/3.jad".
TEST(RecentList, MissingFileQuestionNamesThePathAndRemovalKeepsTheOthersInOrder) {
  for (const Answer answer : {Answer::Yes, Answer::No}) {
    SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
    RecentList list;
    // No sandbox is needed here because this test neither loads nor saves.
    for (const char* path : {"/a/5.jad", "/a/4.jad", "/a/3.jad", "/a/2.jad", "/a/1.jad"})
      list.AddRecent(path);
    ScriptedPrompter prompts;
    prompts.queueAnswer(answer);

    // AskRemoveMissing only asks and returns true on Yes; removing the entry is left to the
    // caller, through Remove with a list of paths.
    const bool remove = RecentList::AskRemoveMissing(prompts, list.at(2));
    if (remove) list.Remove({list.at(2)});

    ASSERT_EQ(prompts.prompts().size(), 1u);
    const Prompt asked = prompts.prompts().front();
    EXPECT_EQ(asked.text,
              "The application could not find the selected file (/a/3.jad).  Would you like to "
              "remove it from the Recently Loaded list?");
    // The question carries the caption Hubrix and offers Yes and No.
    EXPECT_EQ(asked.caption, "Hubrix");
    EXPECT_EQ(asked.buttons, Buttons::YesNo);
    // Yes takes out only 3.jad and leaves the other four in order; No leaves all five.
    if (answer == Answer::Yes)
      EXPECT_THAT(list.entries(), ElementsAre("/a/1.jad", "/a/2.jad", "/a/4.jad", "/a/5.jad"));
    else
      EXPECT_THAT(list.entries(),
                  ElementsAre("/a/1.jad", "/a/2.jad", "/a/3.jad", "/a/4.jad", "/a/5.jad"));
  }
}

}  // namespace
}  // namespace tarrowby::test
