// The phone directory records, the size text and the list they fill.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "phone/PhoneDirectory.h"

using namespace tarrowby;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One directory record: 2 unread bytes, L, the name, the state, 1 unread byte, the size.
Bytes record(const std::string& name, char state, std::uint32_t size) {
  // L counts the name plus the state byte, so "a.jar" gives L = 6; L is a single byte, which is
  // why the longest name the cases use is 254 characters (L = 255).
  Bytes b = {0xee, 0xee, static_cast<std::uint8_t>(name.size() + 1)};
  for (char ch : name) b.push_back(static_cast<std::uint8_t>(ch));
  b.push_back(static_cast<std::uint8_t>(state));
  // The 0xee filler here and before L lets the cases show that the parser skips those positions
  // instead of reading them into the text or the size.
  b.push_back(0xee);
  // The size goes out most significant byte first, so 1024 becomes 00 00 04 00, the same order the
  // hand-built case spells out.
  for (int shift = 24; shift >= 0; shift -= 8)
    b.push_back(static_cast<std::uint8_t>(size >> shift));
  return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// b is taken by value, so the caller's buffer stays whole; the result ends dropped bytes early,
// like a directory cut inside its last record.
Bytes cut(Bytes b, std::size_t dropped) {
  b.resize(b.size() - dropped);
  return b;
}

// The expected display text and size text of one list row.
struct Row {
  std::string text, size;
};

}  // namespace

TEST(ParseDirectory, RecordsBecomeRows) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<Row> rows;
  };
  // A record here is 2 + 1 + name + 1 + 1 + 4 bytes, so "two.jar" takes 16; cutting 10 leaves 0xee
  // 0xee 8 't' 'w' 'o', a record stopped inside its name. A record whose L is 0 or runs past the
  // buffer ends the parse, and only the rows before it are kept.
  const Case cases[] = {
      {"empty directory", {}, {}},
      {"one installed application",
       record("Game.jar", 'I', 1024),
       {{"Game.jar (Installed)", "  1.00 KBytes"}}},
      {"each state suffix",
       join({record("a.jar", 'I', 2048), record("b.jar", 'N', 512), record("c.jar", 'U', 3),
             record("d.jar", 'X', 1048576)}),
       {{"a.jar (Installed)", "  2.00 KBytes"},
        {"b.jar (Uninstalled)", "  0.50 KBytes"},
        {"c.jar (Update)", "  0.01 KBytes"},
        {"d.jar", "1024.00 KBytes"}}},
      {"L = 1: no name, only the suffix", record("", 'I', 10), {{" (Installed)", "  0.01 KBytes"}}},
      {"size bytes 00 00 04 00 are 1024",
       Bytes{0, 0, 2, 'x', 'N', 0, 0x00, 0x00, 0x04, 0x00},
       {{"x (Uninstalled)", "  1.00 KBytes"}}},
      {"the longest name (L = 255)",
       record(std::string(254, 'n'), 'U', 0),
       {{std::string(254, 'n') + " (Update)", "  0.01 KBytes"}}},
      {"a name stops at a zero byte",
       record(std::string("ab\0cd", 5), 'I', 1024),
       {{"ab (Installed)", "  1.00 KBytes"}}},
      {"last record cut short: parse ends after the whole ones",
       cut(join({record("one.jar", 'I', 1024), record("two.jar", 'I', 1024)}), 1),
       {{"one.jar (Installed)", "  1.00 KBytes"}}},
      {"last record cut inside its name",
       cut(join({record("one.jar", 'I', 1024), record("two.jar", 'I', 1024)}), 10),
       {{"one.jar (Installed)", "  1.00 KBytes"}}},
      {"only two bytes left after a record",
       join({record("one.jar", 'N', 2048), Bytes{0xee, 0xee}}),
       {{"one.jar (Uninstalled)", "  2.00 KBytes"}}},
      {"L = 0 ends the parse",
       join({record("one.jar", 'I', 1024), Bytes{0xee, 0xee, 0, 'I', 0, 0, 0, 4, 0},
             record("two.jar", 'I', 1024)}),
       {{"one.jar (Installed)", "  1.00 KBytes"}}},
      {"L = 0 first", join({Bytes{0, 0, 0, 0, 0, 0, 0, 0}, record("two.jar", 'I', 1024)}), {}},
      {"L claiming more than the buffer holds", Bytes{0, 0, 200, 'a', 'b', 'I', 0, 0, 0, 0, 1}, {}},
  };
  // ASSERT_EQ on the count ends the whole test at the first mismatching case, so the row loop
  // never indexes past the shorter list.
  for (const auto& c : cases) {
    std::vector<DirectoryRow> rows;
    ParseDirectory(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), rows);
    ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].text, c.rows[i].text) << c.what << " row " << i;
      EXPECT_EQ(rows[i].sizeText, c.rows[i].size) << c.what << " row " << i;
      // itemData is the row's position in parse order, starting at 0.
      EXPECT_EQ(rows[i].itemData, static_cast<int>(i)) << c.what;
    }
  }
}

TEST(ParseDirectory, ReadsNothingBeyondTheGivenLength) {
  // A whole record followed by bytes the length does not cover: they are never looked at.
  Bytes bytes = join({record("a.jar", 'I', 1024), record("b.jar", 'I', 1024)});
  // firstLength is 2 + 1 + 5 + 1 + 1 + 4 = 14, so every byte of "b.jar" lies past the given
  // length.
  const auto firstLength = static_cast<std::uint32_t>(record("a.jar", 'I', 1024).size());
  std::vector<DirectoryRow> rows;
  ParseDirectory(bytes.data(), firstLength, rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "a.jar (Installed)");
  // rows still holds a.jar here, so the empty result shows that ParseDirectory replaces the
  // vector's contents and that a null buffer with length 0 yields no rows.
  ParseDirectory(nullptr, 0, rows);
  EXPECT_TRUE(rows.empty());
}

// The expected text is bytes / 1024 rounded to two decimals, padded to six characters and never
// below 0.01: 15 bytes is 0.0146 and shows 0.01, 16 is 0.0156 and shows 0.02, 0 also shows 0.01,
// and 4294967295 rounds up to 4194304.00, wider than the padding.
TEST(SizeText, KilobytesWithTwoDecimals) {
  struct Case {
    std::uint32_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "  0.01 KBytes"},
      {3, "  0.01 KBytes"},
      {5, "  0.01 KBytes"},
      {6, "  0.01 KBytes"},
      {15, "  0.01 KBytes"},
      {16, "  0.02 KBytes"},
      {1024, "  1.00 KBytes"},
      {1536, "  1.50 KBytes"},
      {102400, "100.00 KBytes"},
      {1048576, "1024.00 KBytes"},
      {4294967295u, "4194304.00 KBytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

namespace {

// The application view's list as a record of the calls it received.
class RecordingList : public DirectoryList {
 public:
  // Each override only appends a line, so the test can compare the order and the arguments of
  // every call.
  void deleteAllRows() override { calls.push_back("delete"); }
  void insertRow(int row, const std::string& text, int itemData) override {
    calls.push_back("insert " + std::to_string(row) + " " + text + " " + std::to_string(itemData));
  }
  void setSizeText(int row, const std::string& text) override {
    calls.push_back("size " + std::to_string(row) + " " + text);
  }
  std::vector<std::string> calls;
};

}  // namespace

TEST(FillDirectoryList, ClearsThenAddsEachRowWithItsSize) {
  const Bytes bytes = join({record("a.jar", 'I', 1024), record("b.jar", 'U', 2048)});
  std::vector<DirectoryRow> rows;
  ParseDirectory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), rows);
  RecordingList list;
  // A marker put in first must stay first, which shows that the delete is FillDirectoryList's own
  // first call.
  list.calls.push_back("old rows");
  FillDirectoryList(list, rows);
  // One delete, then for each row an insert at index i with itemData i followed by its size at the
  // same index; the extra spaces before "1.00" are the size text's own padding.
  const std::vector<std::string> expected = {
      "old rows",
      "delete",
      "insert 0 a.jar (Installed) 0",
      "size 0   1.00 KBytes",
      "insert 1 b.jar (Update) 1",
      "size 1   2.00 KBytes",
  };
  EXPECT_EQ(list.calls, expected);
}
