// The history model: fixed fields, the local date text, the reading of answer texts into
// groups and counters, and the local additions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "history/DownloadHistory.h"
#include "phone/PhoneIdentity.h"

using namespace tarrowby;

namespace {

// One entry of an answer, written as the developer server writes it; an empty optional
// field is left out of the struct.
struct Entry {
  std::string imei, filename, filesize, date;
};

// One named variable whose value is a string, in the element form the reading looks for.
std::string Var(const std::string& name, const std::string& value) {
  return "<var name='" + name + "'><string>" + value + "</string></var>";
}

// Builds a whole reply. When `count` is empty, num_entries is the real entry count, so two entries
// give "2". The array's length attribute is always the real count, and only num_entries can be set
// to disagree with it.
std::string Answer(const std::vector<Entry>& entries, const std::string& limit = "3",
                   const std::string& count = "") {
  std::string out = "<wddxPacket version='1.0'><header></header><data><struct>" +
                    Var("status", "VALID") + Var("phone_limit", limit) +
                    Var("num_entries", count.empty() ? std::to_string(entries.size()) : count) +
                    "<var name='ENTRIES'><array length='" + std::to_string(entries.size()) + "'>";
  for (const Entry& e : entries) {
    out += "<struct>";
    // Each field is written only when it is not empty. An Entry with an empty size gives a struct
    // with no filesize at all.
    if (!e.imei.empty()) out += Var("imei", e.imei);
    if (!e.filename.empty()) out += Var("filename", e.filename);
    if (!e.filesize.empty())
      out += "<var name='filesize'><number>" + e.filesize + "</number></var>";
    if (!e.date.empty()) out += Var("DATE", e.date);
    out += "</struct>";
  }
  return out + "</array></var></struct></data></wddxPacket>";
}

// The groups as (IMEI, file names) for comparing whole histories.
struct Group {
  std::string imei;
  std::vector<std::string> files;
  bool operator==(const Group&) const = default;
};

// Turns a history into plain values that can be compared whole. Each group is read through
// GetPhone and the download list it points to.
std::vector<Group> Groups(const DownloadHistory& h) {
  std::vector<Group> out;
  for (int i = 0; i < h.GetPhoneCount(); ++i) {
    PhoneHistory p = h.GetPhone(i);
    Group g{FieldText(p.imei), {}};
    for (const auto& r : *p.downloads) g.files.push_back(FieldText(r.filename));
    out.push_back(g);
  }
  return out;
}

// Every record gets the same fixed date, so tests differ only in name and size.
DownloadRecord Record(const std::string& name, int size = 100) {
  return MakeDownloadRecord(name, size, "05-Dec-2002 14:07");
}

}  // namespace

TEST(DownloadRecordFields, LongTextsAreCutToTheirFieldNeverOverrun) {
  struct Case {
    std::string text;
    std::size_t width;  // characters the field holds
    std::string kept;
  };
  // Each width is the field's size without its terminator. In the last two cases the text is 21
  // bytes. In the first, the two-byte character would need bytes 20 and 21, so both are dropped
  // and 19 are kept. In the second, the character fits within 20 and only the trailing byte is
  // cut.
  const Case cases[] = {
      {"350000000000001", 15, "350000000000001"},            // IMEI exactly 15
      {"3500000000000019999", 15, "350000000000001"},        // IMEI cut
      {"abcdefghijklmnopqrst", 20, "abcdefghijklmnopqrst"},  // file name exactly 20
      {"abcdefghijklmnopqrstuvwxyz.jad", 20, "abcdefghijklmnopqrst"},
      {"12/05/2002 14:07:59 extra", 17, "12/05/2002 14:07:"},
      {"", 20, ""},
      // A two-byte character that would straddle the cut is left out whole.
      {"abcdefghijklmnopqrs\xC3\xA9", 20, "abcdefghijklmnopqrs"},
      {"abcdefghijklmnopqr\xC3\xA9z", 20, "abcdefghijklmnopqr\xC3\xA9"},
  };
  for (const Case& c : cases) {
    // Guard bytes after the field show any write past its end.
    char buffer[40];
    std::memset(buffer, '#', sizeof buffer);
    // The size given counts the terminator, so a width of 15 holds 15 characters and then '\0'.
    CopyField(buffer, c.width + 1, c.text);
    EXPECT_EQ(std::string(buffer), c.kept) << c.text;
    EXPECT_EQ(buffer[c.width], '\0');
    for (std::size_t i = c.width + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << c.text;
  }
  // Texts of 300 characters are cut to the 20- and 17-character fields. A negative size is kept as
  // given.
  DownloadRecord r = MakeDownloadRecord(std::string(300, 'f'), -7, std::string(300, 'd'));
  EXPECT_EQ(FieldText(r.filename), std::string(20, 'f'));
  EXPECT_EQ(FieldText(r.date), std::string(17, 'd'));
  EXPECT_EQ(r.filesize, -7);
}

// The tm fields follow the C rules: months count from 0, so 11 is December, and years count from
// 1900.
TEST(DownloadRecordFields, LocalDateIsDayMonthNameYearAndTime) {
  struct Case {
    int day, month, year, hour, minute;
    std::string text;
  };
  const Case cases[] = {
      {5, 11, 2002, 14, 7, "05-Dec-2002 14:07"},
      {31, 0, 1999, 0, 0, "31-Jan-1999 00:00"},
      {1, 5, 2026, 23, 59, "01-Jun-2026 23:59"},
  };
  for (const Case& c : cases) {
    std::tm t{};
    t.tm_mday = c.day;
    t.tm_mon = c.month;
    t.tm_year = c.year - 1900;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    const std::string text = FormatDownloadDate(t);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.size(), 17u);  // fits the date field whole
  }
}

// Answers of shapes the developer server would never send: the reading follows the reply's
// queries (names in any letter case, structs anywhere below "ENTRIES", the first variable of
// a name anywhere) and reads nothing from an answer that is not well-formed.
TEST(HistoryAnswerReading, OddAnswersReadAsTheReplyQueriesSeeThem) {
  struct Case {
    const char* what;
    std::string answer;
    std::vector<Group> groups;
    int limit, count;
  };
  // Two entries, with both counters given, used whole in one case and cut in half in another.
  const std::string full =
      Answer({{"A1", "one.jad", "10", "d1"}, {"B2", "two.jad", "20", "d2"}}, "3", "2");
  // In the second case the upper-case VAR element is not read, so the count stays 0, while the
  // name Phone_Limit is read in any case. CDATA is kept as it stands, an entity is decoded, and
  // text split over child elements is joined into "a&bc". In the third case, the num_entries met
  // inside the entries comes first, so 9 is kept over the later 1. A struct nested in an entry,
  // and a nested ENTRIES, each give an entry of their own. In the fourth case the first imei,
  // which is empty, is the one read, and no group is made.
  const Case cases[] = {
      {"the server's own shape", full, {{"A1", {"one.jad"}}, {"B2", {"two.jad"}}}, 3, 2},
      {"names in another letter case, CDATA, entities, text split over elements",
       "<wddxPacket><data><struct><VAR name='num_entries'>5</VAR><var name='Phone_Limit'><number>7"
       "</number></var><var name='entries'><array><struct><var name='IMEI'><string><![CDATA[A<1]]>"
       "</string></var><var name='FileName'><string>a&amp;b<b>c</b></string></var>"
       "<var name='FILESIZE'>12kb</var><var name='date'>now</var></struct></array></var></struct>"
       "</data></wddxPacket>",
       {{"A<1", {"a&bc"}}},
       7,
       0},
      {"nested arrays and a struct inside an entry; counters met inside the entries first",
       "<r><var name='ENTRIES'><struct><var name='imei'>A</var><var name='filename'>f</var>"
       "<var name='filesize'>1</var><var name='DATE'>d</var><var name='num_entries'>9</var>"
       "<struct><var name='imei'>B</var><var name='filename'>g</var><var name='filesize'>2</var>"
       "<var name='DATE'>e</var></struct></struct><var name='ENTRIES'><struct><var name='imei'>C"
       "</var><var name='filename'>h</var><var name='filesize'>3</var><var name='DATE'>f</var>"
       "</struct></var></var><var name='num_entries'>1</var><var name='phone_limit'>4</var></r>",
       {{"A", {"f"}}, {"B", {"g"}}, {"C", {"h"}}},
       4,
       9},
      {"a field given twice: the first counts, even empty",
       "<r><var name='phone_limit'>2</var><var name='ENTRIES'><struct><var name='imei'></var>"
       "<var name='imei'>A</var><var name='filename'>f</var><var name='filesize'>1</var>"
       "<var name='DATE'>d</var></struct></var></r>",
       {},
       2,
       0},
      {"cut off half way: nothing, not even what came before the fault",
       full.substr(0, full.size() / 2),
       {},
       0,
       0},
      {"not XML", "not xml at all", {}, 0, 0},
      {"empty", "", {}, 0, 0},
  };
  // A fresh history for each case, so nothing is left over from an earlier answer.
  for (const Case& c : cases) {
    DownloadHistory h;
    h.LoadAnswer(c.answer);
    EXPECT_EQ(Groups(h), c.groups) << c.what;
    EXPECT_EQ(h.GetPhoneLimit(), c.limit) << c.what;
    EXPECT_EQ(h.GetNumEntries(), c.count) << c.what;
  }
  // The second case read again to check its entry: a size of "12kb" gives 12, and the date is kept
  // as its text.
  DownloadHistory h;
  h.LoadAnswer(cases[1].answer);
  EXPECT_EQ((*h.GetPhone(0).downloads)[0].filesize, 12);
  EXPECT_EQ(FieldText((*h.GetPhone(0).downloads)[0].date), "now");
}

// Grouping follows runs in answer order, not distinct phones. A, A, B, A gives three groups, and
// GetPhonesUsed counts groups, so it is 3 though only two IMEIs appear.
TEST(HistoryAnswerReading, GroupsAreRunsOfEqualImeis) {
  struct Case {
    const char* what;
    std::vector<std::string> imeis;
    std::vector<Group> groups;
  };
  // Files are named f0, f1 and so on by their place in the answer, so each group shows which
  // entries it took.
  auto entries = [](const std::vector<std::string>& imeis) {
    std::vector<Entry> out;
    for (std::size_t i = 0; i < imeis.size(); ++i)
      out.push_back({imeis[i], "f" + std::to_string(i), "1", "d"});
    return out;
  };
  const Case cases[] = {
      {"a phone that comes back forms a group of its own",
       {"A", "A", "B", "A"},
       {{"A", {"f0", "f1"}}, {"B", {"f2"}}, {"A", {"f3"}}}},
      {"letter case counts when grouping",
       {"abc", "ABC", "ABC"},
       {{"abc", {"f0"}}, {"ABC", {"f1", "f2"}}}},
      {"one phone", {"A", "A", "A"}, {{"A", {"f0", "f1", "f2"}}}},
      {"no entries", {}, {}},
  };
  for (const Case& c : cases) {
    DownloadHistory h;
    h.LoadAnswer(Answer(entries(c.imeis)));
    EXPECT_EQ(Groups(h), c.groups) << c.what;
    EXPECT_EQ(h.GetPhonesUsed(), static_cast<int>(c.groups.size())) << c.what;
  }
}

// The third entry has no size, so the reading stops there: B and C are lost, but the counters are
// still read. "  -3" shows that leading spaces are skipped and a sign is kept.
TEST(HistoryAnswerReading, MissingFieldsStopTheReadingAndNumbersTakeTheirLeadingDigits) {
  DownloadHistory h;
  h.LoadAnswer(Answer({{"A", "a.jad", "12kb", "d1"},
                       {"A", "b.jad", "  -3", "d2"},
                       {"B", "c.jad", "", "d3"},  // no size: the reading stops here
                       {"C", "d.jad", "4", "d4"}},
                      "x5", "7"));
  ASSERT_EQ(Groups(h), (std::vector<Group>{{"A", {"a.jad", "b.jad"}}}));
  const auto& list = *h.GetPhone(0).downloads;
  EXPECT_EQ(list[0].filesize, 12);
  EXPECT_EQ(list[1].filesize, -3);
  EXPECT_EQ(FieldText(list[1].date), "d2");
  EXPECT_EQ(h.GetPhoneLimit(), 0);  // "x5" has no leading digit
  EXPECT_EQ(h.GetNumEntries(), 7);

  // Counters without entries; texts longer than the fields are cut.
  h.LoadAnswer("<r><var name='phone_limit'>3</var><var name='num_entries'>0</var></r>");
  EXPECT_EQ(h.GetPhoneCount(), 0);
  EXPECT_EQ(h.GetPhoneLimit(), 3);
  EXPECT_EQ(h.GetNumEntries(), 0);
  h.LoadAnswer(
      Answer({{"3500000000000019999", std::string(40, 'n'), "1", "12/05/2002 14:07 GMT+1"}}));
  ASSERT_EQ(h.GetPhoneCount(), 1);
  EXPECT_EQ(FieldText(h.GetPhone(0).imei), "350000000000001");
  EXPECT_EQ(FieldText((*h.GetPhone(0).downloads)[0].filename), std::string(20, 'n'));
  EXPECT_EQ(FieldText((*h.GetPhone(0).downloads)[0].date), "12/05/2002 14:07 ");
}

TEST(HistoryModel, StartsEmptyWithBothCountersZero) {
  DownloadHistory h;
  EXPECT_EQ(h.GetPhoneCount(), 0);
  EXPECT_EQ(h.GetPhoneLimit(), 0);
  EXPECT_EQ(h.GetNumEntries(), 0);
  EXPECT_FALSE(h.HasPhone(""));
}

// The answer gives groups abc1, ABC1 and X with num_entries 10. Each step adds one to that count
// and leaves the limit at 3. "Abc1" matches both abc1 groups ignoring case and joins the first
// one. "x" joins X, "NEW" appends a group, and "new" then joins it.
TEST(HistoryModel, AddDownloadJoinsTheFirstGroupOfThePhoneIgnoringCaseOrAppendsOne) {
  DownloadHistory h;
  h.LoadAnswer(
      Answer({{"abc1", "a", "1", "d"}, {"ABC1", "b", "1", "d"}, {"X", "c", "1", "d"}}, "3", "10"));
  ASSERT_EQ(h.GetPhoneCount(), 3);

  struct Step {
    std::string imei, file;
    std::vector<Group> after;
    int numEntries;
  };
  const Step steps[] = {
      {"Abc1", "n1", {{"abc1", {"a", "n1"}}, {"ABC1", {"b"}}, {"X", {"c"}}}, 11},
      {"x", "n2", {{"abc1", {"a", "n1"}}, {"ABC1", {"b"}}, {"X", {"c", "n2"}}}, 12},
      {"NEW",
       "n3",
       {{"abc1", {"a", "n1"}}, {"ABC1", {"b"}}, {"X", {"c", "n2"}}, {"NEW", {"n3"}}},
       13},
      {"new",
       "n4",
       {{"abc1", {"a", "n1"}}, {"ABC1", {"b"}}, {"X", {"c", "n2"}}, {"NEW", {"n3", "n4"}}},
       14},
  };
  for (const Step& s : steps) {
    h.AddDownload(Record(s.file), s.imei);
    EXPECT_EQ(Groups(h), s.after) << s.imei;
    EXPECT_EQ(h.GetNumEntries(), s.numEntries);
    EXPECT_EQ(h.GetPhoneLimit(), 3);
  }
  for (const char* imei : {"ABC1", "abc1", "new", "X"}) EXPECT_TRUE(h.HasPhone(imei)) << imei;
  // HasPhone compares the whole IMEI ignoring case, so a prefix ("ABC") or a longer text ("abc12")
  // does not match.
  for (const char* imei : {"ABC", "abc12", "", "Y"}) EXPECT_FALSE(h.HasPhone(imei)) << imei;
}

// This overload takes the IMEI from the phone's identity. Two downloads on one phone give one
// group, and the count goes from 0 to 2.
TEST(HistoryModel, AddDownloadTakesTheConnectedPhonesImei) {
  PhoneIdentity phone{};
  setSlot(phone.imei, "351234567890123");
  DownloadHistory h;
  h.AddDownload(Record("game.jad", 4096), phone);
  h.AddDownload(Record("ring.mid", 80), phone);
  ASSERT_EQ(h.GetPhoneCount(), 1);
  EXPECT_EQ(FieldText(h.GetPhone(0).imei), "351234567890123");
  EXPECT_EQ(h.GetPhone(0).downloads->size(), 2u);
  EXPECT_TRUE(h.HasPhone("351234567890123"));
  EXPECT_EQ(h.GetNumEntries(), 2);
}

// Two entries are loaded and one is added, so the count is 3 before Clear. Clear keeps that count
// and the limit of 4. It also empties the list that the earlier copy still shares, and leaves no
// group, so GetPhone(0) throws.
TEST(HistoryModel, ClearDropsGroupsKeepsCountersAndEmptiesSharedLists) {
  DownloadHistory h;
  h.LoadAnswer(Answer({{"A", "a", "1", "d"}, {"B", "b", "1", "d"}}, "4", "2"));
  PhoneHistory copy = h.GetPhone(0);
  ASSERT_EQ(copy.downloads->size(), 1u);
  // A copy shares the group's list: an addition shows through it.
  h.AddDownload(Record("z"), "A");
  EXPECT_EQ(copy.downloads->size(), 2u);

  h.Clear();
  EXPECT_EQ(h.GetPhoneCount(), 0);
  EXPECT_FALSE(h.HasPhone("A"));
  EXPECT_EQ(h.GetPhoneLimit(), 4);
  EXPECT_EQ(h.GetNumEntries(), 3);
  EXPECT_TRUE(copy.downloads->empty());
  EXPECT_THROW(h.GetPhone(0), std::out_of_range);
}
