// The request packet as it is rendered, and the three queries on an answer.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "siteclient/WddxRequest.h"

namespace tarrowby {
namespace {

const std::string kHead = "<wddxPacket version='1.0'><header></header><data><struct>";
const std::string kTail = "</struct></data></wddxPacket>";

std::string field(const std::string& name, const std::string& value) {
  return "<var name='" + name + "'><string>" + value + "</string></var>";
}

struct PacketCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string expected;  // the text between head and tail
};

TEST(WddxPacket, RendersFieldsInOrderWithNamesAndValuesEscaped) {
  const std::vector<PacketCase> cases = {
      {"no fields", {}, ""},
      {"three fields in insertion order",
       {{"operation", "history"}, {"username", "abc"}, {"timestamp", "1000"}},
       field("operation", "history") + field("username", "abc") + field("timestamp", "1000")},
      {"a name added twice is sent twice",
       {{"filename", "a.jad"}, {"filename", "b.jad"}},
       field("filename", "a.jad") + field("filename", "b.jad")},
      {"empty name and value", {{"", ""}}, field("", "")},
      {"markup in a value",
       {{"filename", "a<b>&c.jad"}},
       field("filename", "a&lt;b&gt;&amp;c.jad")},
      {"quotes in the name and the value",
       {{"it's", "say \"hi\" it's"}},
       field("it&apos;s", "say &quot;hi&quot; it&apos;s")},
      {"line ends and tabs survive a reader",
       {{"note", "a\r\nb\tc"}},
       field("note", "a&#13;&#10;b&#9;c")},
      {"form characters stay as they are", {{"user", "a+b%20=c"}}, field("user", "a+b%20=c")},
  };
  for (const auto& c : cases) {
    WddxRequest request;
    for (const auto& [name, value] : c.fields) request.AddString(name, value);
    EXPECT_EQ(request.ToPacket(), kHead + c.expected + kTail) << c.what;
  }
}

TEST(WddxPacket, NumbersAreSignedDecimal) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {{0, "0"},
                                                                   {7, "7"},
                                                                   {-1, "-1"},
                                                                   {1000, "1000"},
                                                                   {INT32_MAX, "2147483647"},
                                                                   {INT32_MIN, "-2147483648"}};
  for (const auto& [value, text] : cases) {
    WddxRequest request;
    request.AddNumber("n", value);
    EXPECT_EQ(request.ToPacket(), kHead + field("n", text) + kTail) << value;
  }
}

TEST(WddxPacket, ClearEmptiesTheFieldsButKeepsTheAnswer) {
  WddxRequest request;
  request.AddString("operation", "login");
  ASSERT_EQ(request.Load("<r><var name='status'><string>VALID</string></var></r>"), 0);
  request.Clear();
  EXPECT_EQ(request.ToPacket(), kHead + kTail);
  EXPECT_TRUE(request.names().empty());
  EXPECT_EQ(request.GetVar("status", 0), "VALID");
}

// What the server's reader sees: every awkward name and value comes back byte for byte.
TEST(WddxPacket, EscapedPacketReadsBackUnchanged) {
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"username", "o'brien&<co>"},     {"filename", "a+b=c%41.jad"},
      {"quote\"name", "\"x\""},         {"spaces", "  two  spaces  "},
      {"lines", "one\r\ntwo\rthree\n"}, {"tab\tname", "t\tt"},
      {"latin", "caf\xe9 \xff"},        {"empty", ""}};
  WddxRequest request;
  for (const auto& [name, value] : fields) request.AddString(name, value);
  WddxRequest reader;
  ASSERT_EQ(reader.Load(request.ToPacket()), 0);
  for (const auto& [name, value] : fields) EXPECT_EQ(reader.GetVar(name, 0), value) << name;
}

// An answer shaped like the server's, with the awkward spots the queries must get right: a
// name in other letters, a nested variable of a name used later, a struct nested inside a
// struct of the array, typed content.
const char* const kAnswer =
    "<wddxPacket version='1.0'><header/><data><struct>"
    "<var name='STATUS'><string>Valid</string></var>"
    "<var name='num_entries'><number>3</number></var>"
    "<var name='ENTRIES'><array length='2'>"
    "<struct><var name='imei'><string>111</string></var>"
    "<var name='FileName'><string>a.jad</string></var>"
    "<var name='inner'><struct><var name='imei'><string>nested</string></var></struct></var>"
    "</struct>"
    "<struct><var name='imei'><string>222</string></var>"
    "<var name='note'><string><![CDATA[x<y]]> &amp; z</string></var></struct>"
    "</array></var>"
    "<var name='status'><string>second</string></var>"
    "<var name=\"it's\"><string>quoted</string></var>"
    "</struct></data></wddxPacket>";

struct QueryCase {
  std::string array;  // empty for GetVar
  std::string name;
  int index;
  std::string expected;
};

TEST(ServerReplyQueries, FindVariablesAndStructFieldsAsTheAnswerHoldsThem) {
  const std::vector<QueryCase> cases = {
      // GetVar: anywhere in the document, names ignoring case, document order.
      {"", "status", 0, "Valid"},
      {"", "Status", 1, "second"},
      {"", "STATUS", 2, ""},
      {"", "status", -1, ""},
      {"", "num_entries", 0, "3"},
      {"", "imei", 0, "111"},
      {"", "IMEI", 1, "nested"},
      {"", "imei", 2, "222"},
      {"", "inner", 0, "nested"},
      {"", "entries", 0, "111a.jadnested222x<y & z"},
      {"", "note", 0, "x<y & z"},
      {"", "it's", 0, "quoted"},
      {"", "stat", 0, ""},
      {"", "", 0, ""},
      // GetStructVar: every struct at any depth below the array, its direct fields only.
      {"entries", "IMEI", 0, "111"},
      {"Entries", "filename", 0, "a.jad"},
      {"ENTRIES", "imei", 1, "nested"},
      {"ENTRIES", "filename", 1, ""},
      {"ENTRIES", "imei", 2, "222"},
      {"ENTRIES", "inner", 0, "nested"},
      {"ENTRIES", "imei", 3, ""},
      {"ENTRIES", "imei", -1, ""},
      {"inner", "imei", 0, "nested"},
      {"inner", "imei", 1, ""},
      {"status", "imei", 0, ""},
      {"missing", "imei", 0, ""},
  };
  ServerReply reply;
  ASSERT_EQ(reply.Load(kAnswer), 0);
  for (const auto& c : cases) {
    std::string got = c.array.empty() ? reply.GetVar(c.name, c.index)
                                      : reply.GetStructVar(c.array, c.name, c.index);
    EXPECT_EQ(got, c.expected) << "array '" << c.array << "' name '" << c.name << "' index "
                               << c.index;
  }
  EXPECT_EQ(reply.StructCount("entries"), 3);
  EXPECT_EQ(reply.StructCount("status"), 0);
}

// Text split around child elements and CDATA, text straight inside a variable, and a field
// that is a grandchild of the struct (not a direct child) before the direct one.
TEST(ServerReplyQueries, TextIsEveryPieceInOrderAndFieldsAreDirectChildrenOnly) {
  ServerReply reply;
  ASSERT_EQ(reply.Load("<r><var name='mixed'><string>a<i>b</i>c<![CDATA[<d>]]>e<i/>f</string></var>"
                       "<var name='plain'>straight</var>"
                       "<var name='cdata'><![CDATA[x&y]]>z</var>"
                       "<var name='arr'><array><struct>"
                       "<wrap><var name='f'><string>grandchild</string></var></wrap>"
                       "<var name='g'>gg</var>"
                       "<var name='f'><string>direct</string></var>"
                       "</struct></array></var></r>"),
            0);
  const std::vector<std::pair<std::string, std::string>> vars = {
      {"mixed", "abc<d>ef"},         {"plain", "straight"}, {"cdata", "x&yz"},
      {"arr", "grandchildggdirect"}, {"f", "grandchild"},   {"g", "gg"}};
  for (const auto& [name, text] : vars) EXPECT_EQ(reply.GetVar(name, 0), text) << name;
  EXPECT_EQ(reply.GetVar("f", 1), "direct");
  EXPECT_EQ(reply.GetStructVar("arr", "f", 0), "direct");
  EXPECT_EQ(reply.GetStructVar("arr", "g", 0), "gg");
  EXPECT_EQ(reply.GetStructVar("arr", "wrap", 0), "");
}

TEST(ServerReplyQueries, StructBelowTwoMatchingArraysIsCountedOnce) {
  ServerReply reply;
  ASSERT_EQ(reply.Load("<r><var name='list'><struct><var name='n'><string>outer</string></var>"
                       "<var name='LIST'><struct><var name='n'><string>inner</string></var>"
                       "</struct></var></struct></var>"
                       "<var name='list'><struct><var name='n'><string>later</string></var>"
                       "</struct></var></r>"),
            0);
  EXPECT_EQ(reply.StructCount("list"), 3);
  EXPECT_EQ(reply.GetStructVar("list", "n", 0), "outer");
  EXPECT_EQ(reply.GetStructVar("list", "n", 1), "inner");
  EXPECT_EQ(reply.GetStructVar("list", "n", 2), "later");
  EXPECT_EQ(reply.GetStructVar("list", "n", 3), "");
}

// A struct whose fields stand before and after a nested struct's fields.
TEST(ServerReplyQueries, FieldsAroundANestedStructBelongToTheirOwnStruct) {
  ServerReply reply;
  ASSERT_EQ(reply.Load("<r><var name='list'><struct><var name='a'>outer a</var>"
                       "<var name='sub'><struct><var name='a'>inner a</var></struct></var>"
                       "<var name='b'>outer b</var></struct></var></r>"),
            0);
  EXPECT_EQ(reply.StructCount("list"), 2);
  EXPECT_EQ(reply.GetStructVar("list", "a", 0), "outer a");
  EXPECT_EQ(reply.GetStructVar("list", "b", 0), "outer b");
  EXPECT_EQ(reply.GetStructVar("list", "sub", 0), "inner a");
  EXPECT_EQ(reply.GetStructVar("list", "a", 1), "inner a");
  EXPECT_EQ(reply.GetStructVar("list", "b", 1), "");
  EXPECT_EQ(reply.GetStructVar("sub", "a", 0), "inner a");
  EXPECT_EQ(reply.GetStructVar("list", "B", 0), "outer b");
}

TEST(ServerReplyQueries, AnswersThatAreNotXmlReadAsEmpty) {
  const std::vector<std::string> answers = {
      "",
      "   ",
      "VALID",
      "<html><body>Proxy error</body>",
      "<wddxPacket><data><var name='status'><string>VALID</string></var>",
      "<wddxPacket><data><var name='status'><string>VALID</string></var></data></wddxPacket>junk<",
      "<var name='status'><string>VALID</string></var><var name='status'>",
      "<<<>>>&&&",
      std::string("<var name='status'>\0<string>VALID</string></var>", 48),
      "\xff\xfe<\x00v\x00",
      // Not one well-formed document, though a lenient parser would take each of them.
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
  };
  for (const auto& answer : answers) {
    ServerReply reply;
    // A well-formed answer first: a bad one must not leave it (or part of itself) behind.
    ASSERT_EQ(reply.Load("<r><var name='status'><string>old</string></var>"
                         "<var name='entries'><struct/></var></r>"),
              0);
    ASSERT_EQ(reply.GetVar("status", 0), "old");
    EXPECT_EQ(reply.Load(answer), 1) << answer;
    EXPECT_EQ(reply.GetVar("status", 0), "") << answer;
    EXPECT_EQ(reply.GetStructVar("entries", "imei", 0), "") << answer;
    EXPECT_EQ(reply.StructCount("entries"), 0) << answer;
  }
}

TEST(ServerReplyQueries, WellFormedAnswersStillLoad) {
  const std::vector<std::pair<std::string, std::string>> answers = {
      {"  \r\n<var name='status'><string>VALID</string></var>\n", "VALID"},
      {"<?xml version='1.0'?><!-- a & b --><var name='status'><string>VALID</string></var><?pi &?>",
       "VALID"},
      {"<!DOCTYPE var><var name='status'><string>VALID</string></var>", "VALID"},
      {"<!DOCTYPE var [ <!-- & --> ] ><var name='status'><string>VALID</string></var>", "VALID"},
      {"<var name='status'><string><![CDATA[A & B]]></string></var>", "A & B"},
      {"<var name='status' a='&amp;&lt;&gt;&apos;&quot;'><string>&#65;&#x42;&#x10FFFF;&#9;"
       "</string></var>",
       "AB\xf4\x8f\xbf\xbf\t"},
      {"<var name='status' Name='other'><string>VALID</string></var>", "VALID"},
  };
  for (const auto& [answer, status] : answers) {
    ServerReply reply;
    EXPECT_EQ(reply.Load(answer), 0) << answer;
    EXPECT_EQ(reply.GetVar("status", 0), status) << answer;
  }
}

TEST(ServerReplyQueries, EachLoadReplacesTheDocumentAndItsIndex) {
  ServerReply reply;
  ASSERT_EQ(reply.Load("<r><var name='a'><struct><var name='f'><string>1</string></var></struct>"
                       "</var></r>"),
            0);
  EXPECT_EQ(reply.GetStructVar("a", "f", 0), "1");
  EXPECT_EQ(reply.GetVar("f", 0), "1");
  ASSERT_EQ(reply.Load("<r><var name='a'><struct><var name='f'><string>2</string></var></struct>"
                       "<struct><var name='f'><string>3</string></var></struct></var></r>"),
            0);
  EXPECT_EQ(reply.GetStructVar("a", "f", 0), "2");
  EXPECT_EQ(reply.GetStructVar("a", "f", 1), "3");
  EXPECT_EQ(reply.GetVar("f", 1), "3");
}

TEST(ServerReplyQueries, DeeplyNestedAnswerIsWalkedWithoutRecursion) {
  std::string deep;
  const int depth = 200000;
  for (int i = 0; i < depth; ++i) deep += "<var name='d'>";
  deep += "<struct><var name='f'><string>bottom</string></var></struct>";
  for (int i = 0; i < depth; ++i) deep += "</var>";
  ServerReply reply;
  ASSERT_EQ(reply.Load(deep), 0);
  EXPECT_EQ(reply.GetVar("d", depth - 1), "bottom");
  EXPECT_EQ(reply.GetStructVar("d", "f", 0), "bottom");
  EXPECT_EQ(reply.StructCount("d"), 1);
}

TEST(DecimalValue, ReadsLikeTheAnswersNumbersAreRead) {
  const std::vector<std::pair<std::string, std::int32_t>> cases = {{"12", 12},
                                                                   {"  7", 7},
                                                                   {"\t\n 8", 8},
                                                                   {"-3", -3},
                                                                   {"+4", 4},
                                                                   {"5abc", 5},
                                                                   {"abc", 0},
                                                                   {"", 0},
                                                                   {" - 3", 0},
                                                                   {"1 2", 1},
                                                                   {"007", 7},
                                                                   {"2147483647", INT32_MAX},
                                                                   {"99999999999", INT32_MAX},
                                                                   {"-2147483648", INT32_MIN},
                                                                   {"-99999999999", INT32_MIN}};
  for (const auto& [text, value] : cases)
    EXPECT_EQ(DecimalValue(text), value) << "'" << text << "'";
}

}  // namespace
}  // namespace tarrowby
