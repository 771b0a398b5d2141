// The server's reading of a request (form decoding, WDDX packet) and the pieces around it
// that need no network: answer escaping, password hashes, the session cookie, log quoting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "devserver/http/RequestLog.h"
#include "devserver/protocol/PasswordHash.h"
#include "devserver/protocol/RequestHandler.h"
#include "devserver/protocol/RequestParser.h"
#include "devserver/protocol/WddxAnswer.h"

namespace tarrowby::devserver {
namespace {

std::string packetOf(const std::string& vars) {
  // Builds the packet frame around the given var elements; tests of broken frames write the packet
  // by hand.
  return "<wddxPacket version='1.0'><header></header><data><struct>" + vars +
         "</struct></data></wddxPacket>";
}

// Letters, digits and -._~ are kept; every other byte becomes % and two upper-case hex digits,
// high nibble from c >> 4 and low from c & 15, so '<' (0x3C) gives "%3C" and a space "%20", never
// '+'. unsigned char keeps bytes above 127 non-negative for isalnum and the table index.
std::string percentEncode(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// The username holds XML entities and the password '+', '%' and '=', so the checks below show each
// layer is decoded exactly once: percent escapes by the form, entities by the XML.
const std::string kLogin = packetOf(
    "<var name='operation'><string>login</string></var>"
    "<var name='username'><string>a&lt;b&amp;c&apos;d</string></var>"
    "<var name='password'><string>p+q%r=s</string></var>");

TEST(FormBodyTest, FindsAndDecodesRequestString) {
  // Cases: one trailing zero byte is accepted (two are refused in a later test), the field name
  // matches in any letter case, and other fields, one of them without '=', may stand before and
  // after.
  const std::string encoded = "RequestString=" + percentEncode(kLogin);
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"as sent", encoded},
      {"with the loader's zero byte", encoded + std::string(1, '\0')},
      {"field name in other letters", "requeststring=" + percentEncode(kLogin)},
      {"after and before other fields", "a=1&b=%20&" + encoded + "&c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParsedRequest parsed = parseFormBody(c.body);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    // Exactly three fields: nothing from the other form fields leaks into the result.
    ASSERT_EQ(parsed.fields.all().size(), 3u);
    EXPECT_EQ(parsed.fields.get("operation"), "login");
    EXPECT_EQ(parsed.fields.get("username"), "a<b&c'd");
    EXPECT_EQ(parsed.fields.get("password"), "p+q%r=s");
  }
}

TEST(FormBodyTest, PlusIsASpaceAndEscapesAreBytes) {
  // `out` is shared by all cases, so each passing case expects it to be replaced, not appended to.
  std::string out;
  struct Case {
    const char* in;
    bool ok;
    std::string out;
  } cases[] = {
      {"a+b", true, "a b"},
      {"a%2Bb", true, "a+b"},
      {"%41%62%2f", true, "Ab/"},
      {"%00x", true, std::string("\0x", 2)},
      {"%", false, ""},
      {"%4", false, ""},
      {"%g1", false, ""},
      {"ab%", false, ""},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(decodeFormComponent(c.in, out), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.out);
    }
  }
  // '+' in the encoded packet turns into a space inside the value.
  ParsedRequest spaced = parseFormBody(
      "RequestString=%3CwddxPacket%3E%3Cdata%3E%3Cstruct%3E%3Cvar+name%3D%27f%27%3E%3Cstring%3E"
      "two+words%3C%2Fstring%3E%3C%2Fvar%3E%3C%2Fstruct%3E%3C%2Fdata%3E%3C%2FwddxPacket%3E");
  ASSERT_TRUE(spaced.ok()) << spaced.error;
  EXPECT_EQ(spaced.fields.get("f"), "two words");
}

TEST(FormBodyTest, RefusesWhatIsNoFormOrNoPacket) {
  struct Case {
    const char* what;
    std::string body;
    ParseStatus status;
  } cases[] = {
      {"empty", "", ParseStatus::NotForm},
      {"no RequestString", "operation=login&username=a", ParseStatus::NotForm},
      {"a zero byte inside", "RequestString=" + percentEncode(kLogin) + std::string(2, '\0'),
       ParseStatus::NotForm},
      {"malformed escape in the packet", "RequestString=%3CwddxPacket%3", ParseStatus::BadEncoding},
      {"malformed escape in a field name", "%zz=1&RequestString=x", ParseStatus::BadEncoding},
      {"RequestString without a value", "RequestString", ParseStatus::NotWddx},
      {"a raw packet with its '&'", "RequestString=" + kLogin, ParseStatus::NotWddx},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParsedRequest parsed = parseFormBody(c.body);
    EXPECT_EQ(parsed.status, c.status);
    // Every refusal must carry an error text and no fields.
    EXPECT_FALSE(parsed.error.empty());
    EXPECT_TRUE(parsed.fields.all().empty());
  }
}

TEST(WddxPacketTest, ReadsValuesExactly) {
  struct Case {
    const char* what;
    std::string vars;
    // Entities, numeric ones included, are decoded, CDATA is taken verbatim, blanks and \r line
    // ends are kept, a number element is read as text, names match in any letter case, and the
    // first of two equal names wins.
    std::string value;  // of the variable named "v"
  } cases[] = {
      {"plain", "<var name='v'><string>abc</string></var>", "abc"},
      {"entities", "<var name='v'><string>&lt;&amp;&gt;&apos;&quot;&#65;&#x42;</string></var>",
       "<&>'\"AB"},
      {"CDATA", "<var name='v'><string><![CDATA[<x>&]]></string></var>", "<x>&"},
      {"blanks only", "<var name='v'><string>   </string></var>", "   "},
      {"line ends untouched", "<var name='v'><string>a\r\nb\rc</string></var>", "a\r\nb\rc"},
      {"empty", "<var name='v'><string></string></var>", ""},
      {"self-closed", "<var name='v'><string/></var>", ""},
      {"a number element", "<var name='v'><number>-12</number></var>", "-12"},
      {"name in other letters", "<var name='V'><string>x</string></var>", "x"},
      {"first of two",
       "<var name='v'><string>1</string></var><var name='v'><string>2</string></var>", "1"},
      {"laid out with white space", "\n  <var name='v'>\n    <string>y</string>\n  </var>\n", "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParsedRequest parsed = parseWddxPacket(packetOf(c.vars));
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    ASSERT_TRUE(parsed.fields.has("v"));
    EXPECT_EQ(parsed.fields.get("v"), c.value);
  }
  // An empty struct is a valid packet with no fields.
  EXPECT_EQ(parseWddxPacket(packetOf("")).fields.all().size(), 0u);
  EXPECT_TRUE(parseWddxPacket(packetOf("")).ok());
}

TEST(WddxPacketTest, RefusesOtherXml) {
  const std::string oneVar = "<var name='v'><string>x</string></var>";
  struct Case {
    const char* what;
    std::string packet;
  } cases[] = {
      {"not XML", "operation=login"},
      {"unclosed", "<wddxPacket><data><struct>"},
      {"another root", "<packet><data><struct>" + oneVar + "</struct></data></packet>"},
      {"two roots", packetOf(oneVar) + packetOf(oneVar)},
      {"no data", "<wddxPacket><header/></wddxPacket>"},
      {"two data", "<wddxPacket><data><struct/></data><data><struct/></data></wddxPacket>"},
      {"data without struct", "<wddxPacket><data></data></wddxPacket>"},
      {"two structs", "<wddxPacket><data><struct/><struct/></data></wddxPacket>"},
      {"text in the struct", packetOf("stray" + oneVar)},
      {"another element in the struct", packetOf("<item name='v'><string>x</string></item>")},
      {"a variable without a name", packetOf("<var><string>x</string></var>")},
      {"an empty name", packetOf("<var name=''><string>x</string></var>")},
      {"two values", packetOf("<var name='v'><string>x</string><string>y</string></var>")},
      {"no value", packetOf("<var name='v'>x</var>")},
      {"an array", packetOf("<var name='v'><array length='0'></array></var>")},
      {"markup in a value", packetOf("<var name='v'><string>a<b/>c</string></var>")},
      {"a zero byte", std::string("<wddxPacket>\0</wddxPacket>", 26)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ParsedRequest parsed = parseWddxPacket(c.packet);
    EXPECT_EQ(parsed.status, ParseStatus::NotWddx);
    // Every shape that is not the expected packet gives NotWddx with this phrase in its error.
    EXPECT_NE(parsed.error.find("not a WDDX packet"), std::string::npos) << parsed.error;
  }
}

TEST(WddxAnswerTest, AnyTextReadsBackUnchanged) {
  const std::vector<std::string> texts = {
      "plain", "<&>'\"", "a\r\nb\tc\n", "  ", "]]>", "%41+=&amp;", "caf\xc3\xa9 \xf0\x9f\x93\xb1"};
  WddxAnswer answer;
  for (const std::string& text : texts) answer.add(text, text);
  // The smallest 32-bit value, which must read back as the text "-2147483648".
  answer.add("number", -2147483647LL - 1);
  ParsedRequest parsed = parseWddxPacket(answer.packet());
  ASSERT_TRUE(parsed.ok()) << parsed.error << "\n" << answer.packet();
  ASSERT_EQ(parsed.fields.all().size(), texts.size() + 1);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Fields come back in the order they were added.
    EXPECT_EQ(parsed.fields.all()[i].name, texts[i]);
    EXPECT_EQ(parsed.fields.all()[i].value, texts[i]);
  }
  EXPECT_EQ(parsed.fields.get("number"), "-2147483648");
}

TEST(PasswordHashTest, VerifiesOnlyTheRightPbkdf2Password) {
  const std::string stored = hashPasswordPbkdf2("s3cret pw", kMinimumHashIterations);
  // Format is scheme, iteration count, a 32-hex-digit salt and a 64-hex-digit hash, joined by '$';
  // the count 10000 matches kMinimumHashIterations.
  EXPECT_TRUE(
      std::regex_match(stored, std::regex(R"(pbkdf2-sha256\$10000\$[0-9a-f]{32}\$[0-9a-f]{64})")))
      << stored;
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_TRUE(verifyPassword("s3cret pw", stored));
  for (const char* wrong : {"", "s3cret", "S3cret pw", "s3cret pw ", "s3cret pwx"}) {
    EXPECT_FALSE(verifyPassword(wrong, stored)) << wrong;
  }
  // The salt differs every time.
  EXPECT_NE(hashPasswordPbkdf2("s3cret pw", kMinimumHashIterations), stored);

  std::string tampered = stored;
  // The last hex digit is flipped and the iteration count is raised by one, so salt and hash no
  // longer fit. Malformed strings, a foreign scheme, 100 iterations and an empty string must
  // return false; an exception would fail the test.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  const std::string iterationsChanged =
      std::regex_replace(stored, std::regex(R"(\$10000\$)"), "$10001$");
  for (const std::string& bad :
       {tampered, iterationsChanged, std::string("s3cret pw"),
        std::string("pbkdf2-sha256$10000$zz$00"), std::string("pbkdf2-sha256$100$00$00"),
        std::string("md5$10000$00$00"), std::string("")}) {
    EXPECT_FALSE(verifyPassword("s3cret pw", bad)) << bad;
  }
  // Hashing with fewer than the minimum iterations throws instead of producing a weak hash.
  EXPECT_THROW(hashPasswordPbkdf2("x", kMinimumHashIterations - 1), std::invalid_argument);
}

TEST(SessionCookieTest, FindsTheSessionAmongCookies) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::vector<std::string> headers;
    std::string found;
  } cases[] = {
      {{"tarrowby_session=" + token}, token},
      {{"a=b; tarrowby_session=" + token + "; c=d"}, token},
      {{"a=b", "tarrowby_session=" + token}, token},
      {{"tarrowby_session=" + token.substr(1)}, ""},
      {{"tarrowby_session=" + token + "0"}, ""},
      {{"tarrowby_session=0123456789ABCDEF0123456789ABCDEF"}, ""},
      {{"other_session=" + token}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sessionToken(c.headers), c.found) << (c.headers.empty() ? "" : c.headers[0]);
  }
}

TEST(DownloadDateTest, ServersLocalTimeInSixteenCharacters) {
  // The value is copied at once, since setenv can invalidate the pointer getenv returned.
  const char* oldZone = std::getenv("TZ");
  std::string saved = oldZone ? oldZone : "";
  // downloadDate uses local time, so TZ is set and tzset makes the C library reread it; EST5 is
  // five hours behind UTC, turning 14:07 into 09:07. TZ is restored at the end for later tests.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(downloadDate(0), "01/01/1970 00:00");
  EXPECT_EQ(downloadDate(1039097220), "12/05/2002 14:07");
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ(downloadDate(1039097220), "12/05/2002 09:07");
  if (oldZone) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(RequestLogTest, QuotesOutsideTextOnOneLine) {
  // Output is wrapped in double quotes, and '"', '\\', control characters and bytes above 127
  // become \x with two lower-case hex digits, so '"' gives \x22, a newline \x0a and byte 0xE9
  // \xe9, keeping every log entry on one line.
  EXPECT_EQ(quoteForLog("alice"), "\"alice\"");
  EXPECT_EQ(quoteForLog("a\"b\\c"), "\"a\\x22b\\x5cc\"");
  EXPECT_EQ(quoteForLog("x\ny\r\t"), "\"x\\x0ay\\x0d\\x09\"");
  EXPECT_EQ(quoteForLog("caf\xe9"), "\"caf\\xe9\"");
}

}  // namespace
}  // namespace tarrowby::devserver
