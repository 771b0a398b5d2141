// The history page's text, built without a browser.
#include <gtest/gtest.h>

#include <string>

#include "history/DownloadHistory.h"
#include "history/HistoryPage.h"

using namespace tarrowby;

namespace {

// Counts every match of piece in text, overlapping ones included, because each search restarts one
// character past the previous match; for example, text "aaa" and piece "aa" give 2.
std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

// Shorthand so that each test row reads as name, size and date; it only forwards to
// MakeDownloadRecord.
DownloadRecord Record(const std::string& name, int size, const std::string& date) {
  return MakeDownloadRecord(name, size, date);
}

}  // namespace

TEST(HistoryPageText, EmptyHistoryIsTheBarePage) {
  DownloadHistory h;
  const std::string expected =
      "<html>\n<head>\n"
      "<style type='text/css'>a:hover.header{color:red}a.header{color:white}</style>\n"
      "</head>\n"
      "<script language='javascript'>\n"
      "var column_count = 5;\n"
      "var row_count = 0;\n"
      "var image_root = 'res:///opt/tarrowby/bin/tarrowby/';\n"
      "</script>\n"
      "<script language=javascript src='res:///opt/tarrowby/bin/tarrowby/tools.js'>\n"
      "</script>\n"
      "<script language='javascript'>\n"
      "function myOnLoad()\n"
      "{\n"
      "}\n"
      "</script>\n"
      "<body leftmargin=0 rightmargin=0 topmargin=0 bottommargin=0 onLoad='myOnLoad()'>\n"
      "<table border='0' cellspacing='0' cellpadding='0'>\n"
      "<tr> \n"
      "\t<td style='font-family:veranda,sans-serif,helvetica; font-size:9pt; font-weight:bold'>"
      "<br>&nbsp;&nbsp;&nbsp;Download History<br><br></td>\n"
      "</tr>\n"
      "<tr valign='middle' align='left'> \n"
      "\t<td align=center> \n"
      "\t\t<table id=entries border='0' cellpadding='5' cellspacing='0' "
      "style='font-family:veranda,sans-serif,helvetica; font-size:9pt'>\n"
      "\t\t</table>\n"
      "\t</td>\n"
      "</tr>\n"
      "</table>\n"
      "</body>\n"
      "</html>\n";
  EXPECT_EQ(BuildHistoryPage(h, "/opt/tarrowby/bin/tarrowby"), expected);
}

// Uses two phones, the first with one download and the second with two. GroupRow numbers its rows
// from 1 and writes "1 Download" in the singular but "2 Downloads" in the plural. GroupSubRows
// gives one table row per download, each starting with an empty cell.
TEST(HistoryPageText, GroupsGiveTheirRowsAndSubRows) {
  DownloadHistory h;
  h.AddDownload(Record("game.jad", 4096, "12/05/2002 14:07"), "350000000000001");
  h.AddDownload(Record("ring.mid", 80, "12/06/2002 09:30"), "350000000000002");
  h.AddDownload(Record("wall.gif", 1234, "12/07/2002 10:00"), "350000000000002");
  const std::string page = BuildHistoryPage(h, "/p/x");

  const std::string plus = "res:///p/x/plus.gif";
  EXPECT_EQ(GroupRow(1, h.GetPhone(0), plus),
            "\t\t<tr id=row1 bgcolor='EFEFEF'>\n"
            "\t\t\t<td width=15><img src='res:///p/x/plus.gif' onClick='Expand(1)'></td>\n"
            "\t\t\t<td width=110>350000000000001</td>\n"
            "\t\t\t<td align=center width=200>1 Download<a id='text1' style='visibility:visible'>"
            " - Expand to view</a></td>\n"
            "</tr>\n");
  EXPECT_EQ(GroupRow(2, h.GetPhone(1), plus),
            "\t\t<tr id=row2 bgcolor='D6D6D6'>\n"
            "\t\t\t<td width=15><img src='res:///p/x/plus.gif' onClick='Expand(2)'></td>\n"
            "\t\t\t<td width=110>350000000000002</td>\n"
            "\t\t\t<td align=center width=200>2 Downloads<a id='text2' style='visibility:visible'>"
            " - Expand to view</a></td>\n"
            "</tr>\n");

  // The name and size cells share this style; the date cell, last in each sub-row, adds a right
  // border.
  const std::string cell = "<td style='border-bottom:1 solid black;border-left:1 solid black'>";
  const std::string last =
      "<td style='border-bottom:1 solid black;border-left:1 solid black;border-right:1 solid "
      "black'>";
  const std::string sub1 = "<tr><td></td>" + cell + "ring.mid</td>" + cell + "80</td>" + last +
                           "12/06/2002 09:30</td></tr>";
  const std::string sub2 = "<tr><td></td>" + cell + "wall.gif</td>" + cell + "1234</td>" + last +
                           "12/07/2002 10:00</td></tr>";
  // A group's sub-rows are joined with nothing between them, in the order the downloads were
  // added.
  EXPECT_EQ(GroupSubRows(h.GetPhone(1)), sub1 + sub2);

  // The pieces stand in the page in order: counts, the AddRow calls, then the rows.
  EXPECT_NE(page.find("var row_count = 2;\n"), std::string::npos);
  // myOnLoad calls AddRow once per group, in group order, passing that group's sub-rows as one
  // double-quoted script string.
  const std::string calls = "function myOnLoad()\n{\n\tAddRow(\"" + GroupSubRows(h.GetPhone(0)) +
                            "\");\n\tAddRow(\"" + sub1 + sub2 + "\");\n}\n";
  EXPECT_NE(page.find(calls), std::string::npos);
  const std::size_t row1 = page.find(GroupRow(1, h.GetPhone(0), plus));
  const std::size_t row2 = page.find(GroupRow(2, h.GetPhone(1), plus));
  ASSERT_NE(row1, std::string::npos);
  ASSERT_NE(row2, std::string::npos);
  // The group rows lie between the opening of the entries table and its closing tag, with the
  // first group first.
  EXPECT_LT(page.find("<table id=entries"), row1);
  EXPECT_LT(row1, row2);
  EXPECT_LT(row2, page.find("\t\t</table>\n"));
}

// Each of the five phones has one download, so there are five group rows. Colours alternate
// starting with EFEFEF on row 1: odd rows get EFEFEF and even rows get D6D6D6, so row 4 is D6D6D6.
TEST(HistoryPageText, RowColoursAlternateFromTheFirst) {
  DownloadHistory h;
  for (int i = 0; i < 5; ++i) h.AddDownload(Record("f", 1, "d"), "IMEI" + std::to_string(i));
  const std::string page = BuildHistoryPage(h, "/p");
  const char* expected[] = {"EFEFEF", "D6D6D6", "EFEFEF", "D6D6D6", "EFEFEF"};
  for (int k = 1; k <= 5; ++k) {
    EXPECT_STREQ(RowColour(k), expected[k - 1]);
    EXPECT_NE(page.find("<tr id=row" + std::to_string(k) + " bgcolor='" + expected[k - 1] + "'>"),
              std::string::npos)
        << k;
  }
  // There is exactly one group row per phone and no other element with a row id.
  EXPECT_EQ(Count(page, "<tr id=row"), 5u);
}

// Backslashes are not percent-encoded, as the encoding cases further down also show. The path
// therefore reaches every address as given, and only its script-string form differs.
TEST(HistoryPageText, ProgramPathWithBackslashes) {
  DownloadHistory h;
  h.AddDownload(Record("f", 1, "d"), "A");
  const std::string page = BuildHistoryPage(h, "C:\\Apps\\Loader.exe");
  // Doubled inside the script string, single in the addresses the HTML holds.
  EXPECT_NE(page.find("var image_root = 'res://C:\\\\Apps\\\\Loader.exe/';\n"), std::string::npos);
  EXPECT_NE(page.find("<script language=javascript src='res://C:\\Apps\\Loader.exe/tools.js'>\n"),
            std::string::npos);
  EXPECT_NE(page.find("<img src='res://C:\\Apps\\Loader.exe/plus.gif' onClick='Expand(1)'>"),
            std::string::npos);
  // ImageRoot ends with a slash so that the script can append an image name to it directly.
  EXPECT_EQ(ImageRoot("C:\\Apps\\Loader.exe"), "res://C:\\\\Apps\\\\Loader.exe/");
  EXPECT_EQ(ResourceAddress("C:\\Apps\\Loader.exe", "plus.gif"),
            "res://C:\\Apps\\Loader.exe/plus.gif");
}

// Each case gives the form a server text must take in two places. A sub-row is HTML-escaped and
// then escaped again as a script string, so a backslash doubles and a line break becomes a
// backslash sequence. The row's IMEI cell is HTML only, so its line breaks and backslashes stay as
// they are.
TEST(HistoryPageText, ServerTextsAreEscapedForWhereTheyStand) {
  struct Case {
    std::string text;
    std::string inSubRow;  // inside the AddRow string: HTML first, then the script string
    std::string inRow;     // as the IMEI in a row's HTML
  };
  const Case cases[] = {
      {"a\"b", "a&quot;b", "a&quot;b"},
      {"a\\b", "a\\\\b", "a\\b"},
      {"it's", "it&#39;s", "it&#39;s"},
      {"</script>", "&lt;/script&gt;", "&lt;/script&gt;"},
      {"<img onerror=f>", "&lt;img onerror=f&gt;", "&lt;img onerror=f&gt;"},  // fits every field
      {"a&b", "a&amp;b", "a&amp;b"},
      {"l1\nl2\r", "l1\\nl2\\r", "l1\nl2\r"},
      {"\xE2\x80\xA8", "\\u2028", "\xE2\x80\xA8"},
      {"plain.jad", "plain.jad", "plain.jad"},
  };
  for (const Case& c : cases) {
    DownloadHistory h;
    // The file name, date and IMEI all carry the case's text, so one download exercises every
    // field.
    h.AddDownload(Record(c.text, 1, c.text), c.text);
    const std::string sub = GroupSubRows(h.GetPhone(0));
    const std::string cell = "<td style='border-bottom:1 solid black;border-left:1 solid black'>";
    EXPECT_NE(sub.find(cell + c.inSubRow + "</td>"), std::string::npos) << c.text << "\n" << sub;
    // The date is the last cell of its sub-row, so its text is followed directly by the row's
    // closing tags.
    EXPECT_NE(sub.find(c.inSubRow + "</td></tr>"), std::string::npos) << c.text;  // the date
    EXPECT_NE(GroupRow(1, h.GetPhone(0), "p").find("<td width=110>" + c.inRow + "</td>"),
              std::string::npos)
        << c.text;
  }

  // A page full of hostile texts still has exactly its own three script blocks, and every
  // AddRow string ends where the page ends it.
  DownloadHistory h;
  // The first file name would close the AddRow string and start a statement if its quotes were
  // left unescaped, and the date would end a script block. The shared IMEI is markup and also
  // keeps both downloads in one group.
  h.AddDownload(Record("\");pw=1;(\"", 1, "</script>"), "<b id=ev>1</b>");
  h.AddDownload(Record("<img src onerror=f>", 2, "a\\\"b"), "<b id=ev>1</b>");
  const std::string page = BuildHistoryPage(h, "/p");
  // Three script blocks are expected, as on the empty page: the variables, tools.js and myOnLoad.
  EXPECT_EQ(Count(page, "</script>"), 3u);
  EXPECT_EQ(Count(page, "<script"), 3u);
  // Both downloads share one IMEI, so there is one group row, and the img in the file name was
  // escaped.
  EXPECT_EQ(Count(page, "<img"), 1u);  // the row's own image
  EXPECT_EQ(Count(page, "<b id=ev>"), 0u);
  // call + 9 skips the tab, "AddRow", the parenthesis and the opening quote. end is the first
  // quote-parenthesis-semicolon-newline after that point, which is the page's own end of the
  // string only if no unescaped quote comes earlier.
  const std::size_t call = page.find("\tAddRow(\"");
  ASSERT_NE(call, std::string::npos);
  const std::size_t end = page.find("\");\n", call);
  // Inside the string every double quote is escaped.
  const std::string inside = page.substr(call + 9, end - call - 9);
  for (std::size_t at = inside.find('"'); at != std::string::npos; at = inside.find('"', at + 1))
    EXPECT_EQ(inside[at - 1], '\\') << inside;
}

// The path holds a quote, angle brackets and an ampersand. In the HTML address the quote becomes
// an entity and the ampersand becomes &amp;. In the script string the quote is backslash-escaped
// and the ampersand stays. The brackets are percent-encoded in both places.
TEST(HistoryPageText, ProgramPathCannotEndItsAttributeOrString) {
  const std::string path = "/home/o'neil/<x>&y/tarrowby";
  EXPECT_EQ(ResourceAddress(path, "tools.js"),
            "res:///home/o&#39;neil/%3Cx%3E&amp;y/tarrowby/tools.js");
  EXPECT_EQ(ImageRoot(path), "res:///home/o\\'neil/%3Cx%3E&y/tarrowby/");
}

// Spaces, '#', '?', '%', quotes, brackets, braces, '|', '^', '`', control bytes and each byte of a
// UTF-8 character become upper-case %XX. Slashes, backslashes and the characters of the last case
// stay as they are. For example, "100%" becomes "100%25", so a literal percent sign is never read
// as an escape.
TEST(HistoryPageText, ProgramPathIsEncodedForTheAddress) {
  struct Case {
    std::string path, encoded;
  };
  const Case cases[] = {
      {"/opt/tarrowby/bin/tarrowby", "/opt/tarrowby/bin/tarrowby"},
      {"/home/a b/#1/why?/100%/tarrowby", "/home/a%20b/%231/why%3F/100%25/tarrowby"},
      {"/tmp/\"q\"/[x]{y}|z^`/t", "/tmp/%22q%22/%5Bx%5D%7By%7D%7Cz%5E%60/t"},
      {"/tmp/tab\there/\x7f/caf\xc3\xa9", "/tmp/tab%09here/%7F/caf%C3%A9"},
      {"C:\\Apps\\My Loader.exe", "C:\\Apps\\My%20Loader.exe"},
      {"/o'neil/&/+,;=@:!$()*~", "/o'neil/&/+,;=@:!$()*~"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodedProgramPath(c.path), c.encoded) << c.path;
    EXPECT_EQ(ResourceUrl(c.path, "BLANK.HTM"), "res://" + c.encoded + "/BLANK.HTM") << c.path;
  }
  // A full page built from a path with a space and a '#' uses the encoded form both for tools.js
  // and in image_root.
  const std::string page = BuildHistoryPage(DownloadHistory{}, "/a b/#/tarrowby");
  EXPECT_NE(page.find("src='res:///a%20b/%23/tarrowby/tools.js'"), std::string::npos) << page;
  EXPECT_NE(page.find("var image_root = 'res:///a%20b/%23/tarrowby/';"), std::string::npos) << page;
}
