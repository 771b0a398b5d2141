// The streaming reader of answers against the tree reader (ServerReply): the same records, the
// same first variables and the same verdict on what is not XML, whatever the pieces the answer
// comes in; and its memory stays what one piece and the open markup need, however long the
// answer.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "siteclient/AnswerText.h"
#include "siteclient/WddxRequest.h"
#include "siteclient/WddxStream.h"

namespace tarrowby {
namespace {

// The fields are listed in the order the stream hands them to StructRead, so Collect reads them by
// index: fields[2] is "filesize", the field whose number goes into Read::numbers.
const std::vector<std::string> kFields = {"imei", "filename", "filesize", "DATE"};
// The stream reports these variables by index in this order, so Var(0) is "status" and Var(2) is
// "num_entries", as the large-answer test expects.
const std::vector<std::string> kVars = {"status", "phone_limit", "num_entries"};

// What either reader yields, in one shape, so the two can be compared member by member; a reading
// that is not XML is always reset to an empty Read on both sides.
struct Read {
  bool xml = false;
  std::vector<std::vector<std::string>> structs;  // each field's kept text
  std::vector<std::string> vars;
  std::vector<std::int32_t> numbers;  // each struct's "filesize" value
};

// Keeps each struct the stream reports into a Read; once `ceiling` structs are kept it refuses
// more, which is how the TooLarge test caps records.
class Collect : public WddxStructReceiver {
 public:
  explicit Collect(Read& read, std::size_t ceiling = SIZE_MAX) : read_(read), ceiling_(ceiling) {}
  bool StructRead(const StreamText* fields) override {
    // The check comes before the push, so exactly `ceiling` structs are kept: with 1000, the
    // 1001st call returns false while structs.size() is still 1000.
    if (read_.structs.size() >= ceiling_) return false;
    std::vector<std::string> texts;
    for (std::size_t f = 0; f < kFields.size(); ++f) texts.emplace_back(fields[f].head());
    read_.structs.push_back(texts);
    // decimal() is compared with DecimalValue of the whole tree text, so it must agree even where
    // head() is cut to kKept.
    read_.numbers.push_back(fields[2].decimal());
    return true;
  }

 private:
  Read& read_;
  std::size_t ceiling_;
};

// The struct name and field names are the same ones TreeRead asks ServerReply for, so both readers
// look for the same records.
WddxStreamQuery Query() { return {"ENTRIES", kFields, kVars}; }

// The text as the transport takes it from a raw body.
std::string Taken(const std::string& raw) {
  std::string out;
  AnswerText text([&](std::string_view piece) {
    out.append(piece);
    return true;
  });
  text.Take(raw.data(), raw.size());
  text.Finish();
  return out;
}

// What the tree reader reads from the text, cut to what the stream keeps.
Read TreeRead(const std::string& text) {
  Read read;
  ServerReply reply;
  // Load returning 0 is the tree reader's only sign that the text is XML.
  read.xml = reply.Load(text) == 0;
  for (const std::string& v : kVars)
    read.vars.push_back(reply.GetVar(v, 0).substr(0, StreamText::kKept));
  for (int i = 0; i < reply.StructCount("ENTRIES"); ++i) {
    std::vector<std::string> texts;
    for (const std::string& f : kFields)
      texts.push_back(reply.GetStructVar("ENTRIES", f, i).substr(0, StreamText::kKept));
    // The number comes from the full text, not the cut one; the test with 300 spaces before
    // "123456789012345" depends on this.
    read.numbers.push_back(DecimalValue(reply.GetStructVar("ENTRIES", "filesize", i)));
    read.structs.push_back(texts);
  }
  return read;
}

// What the stream reads from the same text, fed in pieces of the given sizes (in turn).
Read StreamRead(const std::string& text, const std::vector<std::size_t>& pieces) {
  Read read;
  Collect collect(read);
  WddxStreamReader reader(Query(), collect);
  std::size_t at = 0;
  // Piece sizes are used in turn: with {2, 3, 5, 7} and a 20-byte text, the pieces are 2, 3, 5, 7,
  // 2, then 1, because the last piece is cut to what is left.
  for (std::size_t i = 0; at < text.size(); ++i) {
    const std::size_t n = std::min(pieces[i % pieces.size()], text.size() - at);
    reader.Feed(std::string_view(text).substr(at, n));
    at += n;
  }
  // Only Complete counts as XML; TooLarge or any other verdict makes the whole reading count as
  // not XML.
  read.xml = reader.Finish() == WddxStreamReader::Verdict::Complete;
  if (!read.xml) return Read{};
  for (std::size_t v = 0; v < kVars.size(); ++v) read.vars.emplace_back(reader.Var(v).head());
  return read;
}

// Both readers get the text exactly as AnswerText gives it, so leading white space, a blank line
// or a NUL byte is handled once and never shows up as a difference between them. The stream is
// tried whole (1 << 20 bytes is more than any answer here), byte by byte, in uneven pieces and in
// 1024-byte pieces.
void ExpectSameAsTree(const std::string& raw, const std::string& what) {
  const std::string text = Taken(raw);
  Read tree = TreeRead(text);
  // The tree reader fills vars and structs even when Load fails, so they are cleared to compare
  // equal with the stream's empty Read.
  if (!tree.xml) tree = Read{};
  for (const std::vector<std::size_t>& pieces :
       std::vector<std::vector<std::size_t>>{{1 << 20}, {1}, {2, 3, 5, 7}, {1024}}) {
    const Read stream = StreamRead(text, pieces);
    // ASSERT stops this helper at the first verdict that differs, before contents are compared;
    // only the first piece size labels the message.
    ASSERT_EQ(stream.xml, tree.xml) << what << " in pieces of " << pieces[0];
    EXPECT_EQ(stream.vars, tree.vars) << what << " in pieces of " << pieces[0];
    EXPECT_EQ(stream.structs, tree.structs) << what << " in pieces of " << pieces[0];
    EXPECT_EQ(stream.numbers, tree.numbers) << what << " in pieces of " << pieces[0];
  }
}

// Row i gets imei "35" followed by i / perPhone in 13 digits, filename game plus i in 7 digits,
// filesize 1000 + i, and the minute i % 60. For i = 123456 with perPhone 10 this gives
// "350000000012345", "game0123456.jad", "124456" and "12/05/2002 14:36".
std::string HistoryAnswer(int entries, int perPhone = 10) {
  std::string out =
      "<wddxPacket version='1.0'><header></header><data><struct>"
      "<var name='status'><string>VALID</string></var>"
      "<var name='phone_limit'><number>500</number></var>"
      "<var name='num_entries'><number>" +
      std::to_string(entries) + "</number></var><var name='ENTRIES'><array length='" +
      std::to_string(entries) + "'>";
  // A formatted row is about 250 bytes, so 512 leaves room for any int values.
  char row[512];
  for (int i = 0; i < entries; ++i) {
    std::snprintf(row, sizeof row,
                  "<struct><var name='imei'><string>35%013d</string></var>"
                  "<var name='filename'><string>game%07d.jad</string></var>"
                  "<var name='filesize'><number>%d</number></var>"
                  "<var name='DATE'><string>12/05/2002 14:%02d</string></var></struct>",
                  i / perPhone, i, 1000 + i, i % 60);
    out += row;
  }
  out += "</array></var></struct></data></wddxPacket>";
  return out;
}

TEST(WddxStream, ReadsWhatTheTreeReaderReads) {
  const std::vector<std::string> answers = {
      HistoryAnswer(3),
      "<wddxPacket><data><struct><VAR name='num_entries'>5</VAR><var name='Phone_Limit'><number>7"
      "</number></var><var name='entries'><array><struct><var name='IMEI'><string><![CDATA[A<1]]>"
      "</string></var><var name='FileName'><string>a&amp;b<b>c</b></string></var>"
      "<var name='FILESIZE'>12kb</var><var name='date'>now</var></struct></array></var></struct>"
      "</data></wddxPacket>",
      "<r><var name='ENTRIES'><struct><var name='imei'>A</var><var name='filename'>f</var>"
      "<var name='filesize'>1</var><var name='DATE'>d</var><var name='num_entries'>9</var>"
      "<struct><var name='imei'>B</var><var name='filename'>g</var><var name='filesize'>2</var>"
      "<var name='DATE'>e</var></struct></struct><var name='ENTRIES'><struct><var name='imei'>C"
      "</var><var name='filename'>h</var><var name='filesize'>3</var><var name='DATE'>f</var>"
      "</struct></var></var><var name='num_entries'>1</var><var name='phone_limit'>4</var></r>",
      "<r><var name='phone_limit'>2</var><var name='ENTRIES'><struct><var name='imei'></var>"
      "<var name='imei'>A</var><var name='filename'>f</var><var name='filesize'>1</var>"
      "<var name='DATE'>d</var></struct></var></r>",
      // White space alone is no text; with other text it is kept, line ends made "\n".
      "<r><var name='status'>  \r\n\t </var><var name='ENTRIES'><struct><var name='imei'> A\r\nB\r"
      "</var><var name='filename'>  <!-- c -->  x</var><var name='filesize'>\n\n  -42 kb</var>"
      "<var name='DATE'><![CDATA[ ]]></var></struct></var></r>",
      "<r><var name='ENTRIES'><struct><var name='imei'>" + std::string(5000, ' ') +
          "7</var><var name='filename'>&#65;&#x42;&lt;&#x10FFFF;</var><var name='filesize'>" +
          std::string(300, ' ') +
          "123456789012345</var><var name='DATE' x='&amp;'>d</var>"
          "</struct></var></r>",
      "\xEF\xBB\xBF<r><var name='status'>VALID</var></r>",
      "  \r\n<var name='status'><string>VALID</string></var>\n",
      "<?xml version='1.0'?><!-- a & b --><var name='status'><string>VALID</string></var><?pi &?>",
      "<!DOCTYPE var><var name='status'><string>VALID</string></var>",
      "<!DOCTYPE var [ <!-- & --> <!ELEMENT a (b)> <![IGNORE[ x ]]> ] ><var name='status'>V</var>",
      "<var name='status' a='&amp;&lt;&gt;&apos;&quot;'><string>&#65;&#x42;&#9;</string></var>",
      "<var name='status' Name='other'><string>VALID</string></var>",
      "<var name='st&#97;tus'>encoded name</var>",
      "<var name=' status'>spaced name</var>",
      "<r><var\n name = \"status\"\t>double quotes</var ></r>",
      "<r><struct><var name='imei'>outside the array</var></struct><var name='status'/></r>",
      "<r a='<'><var name='status'>lt in an attribute</var></r>",
      "<r><var name='status'>]]> and > in text</var></r>",
      "<r><?xml version='1.0'?></r>",
      "<r></r >x",  // the tree parser never reads the last byte as text
      // Not XML.
      "",
      "   ",
      "VALID",
      "<html><body>Proxy error</body>",
      "<wddxPacket><data><var name='status'><string>VALID</string></var>",
      "<wddxPacket><data><var name='status'><string>VALID</string></var></data></wddxPacket>junk<",
      "<var name='status'><string>VALID</string></var><var name='status'>",
      "<<<>>>&&&",
      "junk <var name='status'><string>VALID</string></var>",
      "<var name='status'><string>VALID</string></var> junk",
      "<var name='status'><string>VALID</string></var><var name='x'/>",
      "<!-- c --><var name='status'><string>VALID</string></var><r/>",
      "<var name='status' name='other'><string>VALID</string></var>",
      "<r><var name='status'><string a='1' b='2' a='3'>VALID</string></var></r>",
      "<var name='status'><string>VALID&nbsp;</string></var>",
      "<var name='status&foo;'><string>VALID</string></var>",
      "<var name='status'><string>A & B</string></var>",
      "<var name='status'><string>&#0;VALID</string></var>",
      "<var name='status'><string>&#xD800;VALID</string></var>",
      "<var name='status'><string>&#x110000;</string></var>",
      "<var name='status'><string>&#;&#x;</string></var>",
      "<var name='status'><string>&amp</string></var>",
      "<!DOCTYPE var [<!ENTITY ok 'VALID'>]><var name='status'><string>&ok;</string></var>",
      "<r><![CDATA[x]]></r><![CDATA[y]]>",
      "<r><!DOCTYPE r></r>",
      "<r><!-- open </r>",
      "<r><![CDATA[ open </r>",
      "<r><a></b></r>",
      "</r>",
      "<r a='1'b='2'/>",
      "<r a=1/>",
      "<r/ >",
      "<1r/>",
      "<r>\n\n</r>",  // the blank line ends the answer
      HistoryAnswer(5).substr(0, 400),
  };
  // The first 120 bytes of an answer name it in any failure message.
  for (const std::string& a : answers) ExpectSameAsTree(a, a.substr(0, 120));
}

// Answers broken at random places, bytes changed, markup dropped or repeated: the two readers
// agree on each.
TEST(WddxStream, AgreesWithTheTreeReaderOnDamagedAnswers) {
  // A fixed seed makes the 3000 rounds the same on every run, so the round number in a failure is
  // enough to reproduce it.
  std::mt19937 random(24);
  const std::string base = HistoryAnswer(6, 2);
  // Markup characters make edits likely to open or break tags, entities, comments, CDATA sections
  // and line ends.
  const std::string alphabet = "<>/&;'\"= \r\n!?-[]#x0aZ";
  for (int round = 0; round < 3000; ++round) {
    std::string a = base;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % a.size();
      // The four edits: change one byte, erase 1 to 8 bytes, insert one byte, or repeat 0 to 29
      // bytes copied from elsewhere in the answer.
      switch (random() % 4) {
        case 0:
          a[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          a.erase(at, 1 + random() % 8);
          break;
        case 2:
          a.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        case 3:
          a.insert(at, a.substr(random() % a.size(), random() % 30));
          break;
      }
      // The answer is never left empty, so the next random() % a.size() never divides by zero.
      if (a.empty()) a = "x";
    }
    ExpectSameAsTree(a, "round " + std::to_string(round) + ": " + a);
    // The ASSERT inside ExpectSameAsTree returns only from that helper, so this check ends the
    // loop at the first round that disagrees.
    if (HasFatalFailure()) return;
  }
}

// About 200000 rows of roughly 250 bytes each, tens of megabytes in all, fed in 16384-byte pieces;
// `held` is the peak of BytesHeld after any feed, and it must stay under 64 KiB.
TEST(WddxStream, LargeAnswerIsReadInBoundedMemory) {
  const int entries = 200000;
  const std::string answer = HistoryAnswer(entries);
  Read read;
  Collect collect(read);
  WddxStreamReader reader(Query(), collect);
  std::size_t held = 0;
  for (std::size_t at = 0; at < answer.size(); at += 16384) {
    // Each piece must leave the reader in Reading; Complete may come only from Finish.
    ASSERT_EQ(reader.Feed(std::string_view(answer).substr(at, 16384)),
              WddxStreamReader::Verdict::Reading);
    held = std::max(held, reader.BytesHeld());
  }
  ASSERT_EQ(reader.Finish(), WddxStreamReader::Verdict::Complete);
  EXPECT_LT(held, std::size_t(64) * 1024) << "of an answer of " << answer.size() << " bytes";
  ASSERT_EQ(read.structs.size(), static_cast<std::size_t>(entries));
  EXPECT_EQ(read.structs[123456], (std::vector<std::string>{"350000000012345", "game0123456.jad",
                                                            "124456", "12/05/2002 14:36"}));
  // The last row is i = 199999, so its filesize is 1000 + 199999.
  EXPECT_EQ(read.numbers.back(), 1000 + entries - 1);
  EXPECT_EQ(reader.Var(0).head(), "VALID");
  EXPECT_EQ(reader.Var(2).decimal(), entries);
}

TEST(WddxStream, CeilingsEndTheReadingAsTooLarge) {
  {
    Read read;
    // With a ceiling of 1000 and 1001 entries, the refused 1001st struct makes Feed report
    // TooLarge, Finish repeats that verdict, and the first 1000 structs are kept.
    Collect collect(read, 1000);
    WddxStreamReader reader(Query(), collect);
    EXPECT_EQ(reader.Feed(HistoryAnswer(1001)), WddxStreamReader::Verdict::TooLarge);
    EXPECT_EQ(reader.Finish(), WddxStreamReader::Verdict::TooLarge);
    EXPECT_EQ(read.structs.size(), 1000u);
  }
  {
    // One tag that never ends, or elements open without end: refused before they fill memory.
    Read read;
    Collect collect(read);
    WddxStreamReader reader(Query(), collect);
    // An attribute value is left open, then up to 64 pieces of 64 KiB (4 MiB) are fed into it;
    // TooLarge must come while fewer than 4 × kMaxMarkupBytes bytes are held.
    reader.Feed("<r><var name='");
    const std::string piece(65536, 'n');
    WddxStreamReader::Verdict v = WddxStreamReader::Verdict::Reading;
    for (int i = 0; i < 64 && v == WddxStreamReader::Verdict::Reading; ++i) v = reader.Feed(piece);
    EXPECT_EQ(v, WddxStreamReader::Verdict::TooLarge);
    EXPECT_LT(reader.BytesHeld(), 4 * WddxStreamReader::kMaxMarkupBytes);
  }
  {
    Read read;
    Collect collect(read);
    WddxStreamReader reader(Query(), collect);
    const std::string opens = [] {
      std::string s;
      // There are 1000 open elements of 32 bytes per feed and up to 1000 feeds, with none ever
      // closed, so only the depth of open markup can end the reading.
      for (int i = 0; i < 1000; ++i) s += "<aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa>";
      return s;
    }();
    WddxStreamReader::Verdict v = WddxStreamReader::Verdict::Reading;
    for (int i = 0; i < 1000 && v == WddxStreamReader::Verdict::Reading; ++i)
      v = reader.Feed(opens);
    EXPECT_EQ(v, WddxStreamReader::Verdict::TooLarge);
  }
}

TEST(AnswerText, TakesTheTextAsTheTransportAlwaysHas) {
  struct Case {
    std::string raw, text;
  };
  // The expected text keeps the ten bytes before the NUL and the trailing "bc"; the NUL and the
  // 1013 'a's after it in the first 1024 bytes are dropped.
  std::string zeroed(1024, 'a');
  zeroed[10] = '\0';
  zeroed += "bc";
  // Leading white space (with \v and \f) is dropped, and a blank line ends the text, while spaces
  // before that blank line are kept; a "\n\n" before any text does not end it.
  const Case cases[] = {
      {"  \r\n<r/>\n\n trailing", "<r/>"},
      {" \v\f<r/> \t\f\n", "<r/>"},
      {"<r/>  \n\nmore", "<r/>  "},
      {zeroed, std::string(10, 'a') + "bc"},
      {"", ""},
      {"\n\n<r/>", "<r/>"},
  };
  for (const Case& c : cases) {
    // Three piece sizes check that the text does not depend on where Take's pieces break.
    for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(4096)}) {
      std::string out;
      AnswerText text([&](std::string_view s) {
        out.append(s);
        return true;
      });
      for (std::size_t at = 0; at < c.raw.size(); at += piece)
        text.Take(c.raw.data() + at, std::min(piece, c.raw.size() - at));
      text.Finish();
      EXPECT_EQ(out, c.text) << c.raw.substr(0, 40) << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace tarrowby
