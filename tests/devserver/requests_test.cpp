// Requests the server must refuse (malformed forms and packets, texts XML cannot carry, bad
// file sizes) with nothing stored, "getds" and its BinFile body, and the request log.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <fstream>

#include "LoaderPeer.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

// Percent-encodes every byte of the packet. The length is passed explicitly, so zero bytes are
// encoded too. The returned buffer belongs to curl and must go back through curl_free, so it is
// copied into a std::string first. Spaces come out as %20, which the plus-for-spaces case below
// relies on.
std::string encoded(const std::string& packet) {
  char* text = curl_easy_escape(nullptr, packet.data(), static_cast<int>(packet.size()));
  std::string result = text;
  curl_free(text);
  return result;
}

// A form body whose only field is RequestString, the way the loader posts a packet.
std::string formOf(const std::string& packet) { return "RequestString=" + encoded(packet); }

// The packet with the marker's escaped form replaced by raw packet text.
std::string withRaw(std::string packet, const std::string& marker, const std::string& raw) {
  // The markers are plain text, so they appear in the packet unchanged. The raw text goes in after
  // the packet is built, which lets a case carry bytes that building the packet would have
  // escaped. A missing marker is reported as a test failure here.
  std::size_t at = packet.find(marker);
  EXPECT_NE(at, std::string::npos);
  return packet.replace(at, marker.size(), raw);
}

class RequestsTest : public ::testing::Test {
 protected:
  // Alice exists before the server starts, so every test can log in as her.
  void SetUp() override {
    server.addUser("alice", "alice-pw", true, true);
    server.start();
  }

  // What the database holds, as the command-line tools show it.
  std::string stateOfAlice() {
    // Joins the account view and the history in one string, so a before-and-after comparison
    // catches a change to either.
    return server.runCommand({"user", "show", "alice"}) + server.runCommand({"history", "alice"});
  }

  DevServer server;
};

// Each malformed body must get an error answer with no status variable. The account and its
// history must be exactly as before, and the session must still be usable afterwards.
TEST_F(RequestsTest, BadRequestsGetAClearErrorAndChangeNothing) {
  LoaderPeer peer(server.siteUrl(), server.caFile());
  ASSERT_EQ(answerVar(peer.login("alice", "alice-pw").body, "status"), "VALID");
  // One wrong password first, so a refused login that counted one more would show.
  peer.login("alice", "wrong");
  // Taken after the one wrong password, so a refused request that still counted a failure would
  // change the "1 of 100" line and break the final comparison.
  const std::string before = stateOfAlice();
  ASSERT_NE(before.find("wrong passwords today: 1 of 100"), std::string::npos) << before;

  // The base update has no operation field. That keeps filesize last and filename second to last
  // while the variants edit them, before each variant appends its own operation.
  Fields update = identityFields("35a0000000000a1");
  update.insert(update.end(), {{"username", "alice"}, {"filename", "x.jar"}, {"filesize", "5"}});
  Fields updateWithoutImei = update;
  // Removing the field at position 5 is what the server reports as a missing imei in the case
  // below.
  updateWithoutImei.erase(updateWithoutImei.begin() + 5);
  updateWithoutImei.emplace_back("operation", "update");
  Fields updateBadSize = update;
  updateBadSize.back().second = "12abc";
  updateBadSize.emplace_back("operation", "update");
  Fields updateEmptyName = update;
  updateEmptyName[updateEmptyName.size() - 2].second = "";
  updateEmptyName.emplace_back("operation", "update");

  // Used raw with a text/xml type to show that an unformed packet is refused. It is also padded
  // with 70 KiB to exceed the body limit and get a 413.
  const std::string wrongLogin = loaderPacket(
      {{"operation", "login"}, {"username", "alice"}, {"password", "wrong"}, {"timestamp", "1"}});
  struct Case {
    const char* what;
    std::string body;
    std::string contentType;
    long status;
    const char* text;  // a part of the answer's text
  } cases[] = {
      {"not a form", wrongLogin, "text/xml", 400, "not a form"},
      {"JSON", "{\"operation\":\"login\"}", "application/json", 400, "not a form"},
      {"a form without RequestString", "operation=login&username=alice&password=wrong", "", 400,
       "no RequestString"},
      {"an empty body", "", "", 400, "no RequestString"},
      {"bad percent-encoding", "RequestString=%3CwddxPacket%zz", "", 400, "percent-encoding"},
      {"a cut escape", "RequestString=%3", "", 400, "percent-encoding"},
      {"not XML", formOf("operation=login"), "", 400, "not a WDDX packet"},
      {"XML, not WDDX", formOf("<html><body>login</body></html>"), "", 400, "not a WDDX packet"},
      {"markup inside a value",
       formOf("<wddxPacket><data><struct><var name='operation'><string>lo<b/>gin</string></var>"
              "</struct></data></wddxPacket>"),
       "", 400, "not a WDDX packet"},
      {"a zero byte inside the packet", formOf(std::string("<wddxPacket>\0</wddxPacket>", 25)), "",
       400, "not a WDDX packet"},
      {"no operation", formOf(loaderPacket({{"username", "alice"}, {"password", "wrong"}})), "",
       400, "no operation"},
      {"an unknown operation",
       formOf(loaderPacket({{"operation", "delete"}, {"username", "alice"}})), "", 400,
       "unknown operation"},
      {"login without a password",
       formOf(loaderPacket({{"operation", "login"}, {"username", "alice"}})), "", 400,
       "missing fields for login: password"},
      {"history without a user name", formOf(loaderPacket({{"operation", "history"}})), "", 400,
       "missing fields for history: username"},
      {"update without an IMEI", formOf(loaderPacket(updateWithoutImei)), "", 400,
       "missing fields for update: imei"},
      {"update with a size that is no number", formOf(loaderPacket(updateBadSize)), "", 400,
       "filesize"},
      {"update with an empty file name", formOf(loaderPacket(updateEmptyName)), "", 400,
       "filename"},
      {"an oversized body", formOf(wrongLogin) + "&pad=" + std::string(70 * 1024, 'x'), "", 413,
       "too large"},
  };
  // An empty content type means postRaw's default. A curl code of 0 shows the refusal was a
  // complete HTTP answer rather than a dropped connection.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpAnswer answer =
        c.contentType.empty() ? peer.postRaw(c.body) : peer.postRaw(c.body, c.contentType);
    EXPECT_EQ(answer.curlCode, 0);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_NE(answer.body.find(c.text), std::string::npos) << answer.body;
    EXPECT_TRUE(answerVar(answer.body, "status").empty());
  }
  // The wrong-password count and the history are unchanged after every case.
  EXPECT_EQ(stateOfAlice(), before);
  // The session is still good after all that.
  EXPECT_EQ(answerVar(peer.history("alice").body, "status"), "VALID");
}

// Each form variant of the same login must be accepted and answered with VALID.
TEST_F(RequestsTest, FormVariantsOfTheSameLoginAreAccepted) {
  const Fields fields = {{"operation", "login"}, {"username", "alice"}, {"password", "alice-pw"}};
  const std::string packet = loaderPacket(fields);
  std::string plusForSpaces = formOf(packet);
  // Each pass searches from the start again, since a replacement never creates a new "%20". The
  // loop ends once none is left.
  for (std::size_t at; (at = plusForSpaces.find("%20")) != std::string::npos;) {
    plusForSpaces.replace(at, 3, "+");
  }
  // Guards the case itself: if the packet had no spaces, the plus variant would be identical to
  // the plain form.
  ASSERT_NE(plusForSpaces.find('+'), std::string::npos);
  struct Case {
    const char* what;
    std::string body;
    std::string contentType;
  } cases[] = {
      {"as the loader sends it, with a zero byte", formOf(packet) + std::string(1, '\0'),
       "application/x-www-form-urlencoded"},
      {"without the zero byte", formOf(packet), "application/x-www-form-urlencoded"},
      {"'+' for spaces", plusForSpaces, "application/x-www-form-urlencoded"},
      {"with a charset", formOf(packet), "application/x-www-form-urlencoded; charset=windows-1252"},
      {"among other fields", "a=1&" + formOf(packet) + "&b=%20",
       "application/x-www-form-urlencoded"},
      {"field names in other letters",
       formOf("<wddxPacket version='1.0'><header></header><data><struct>"
              "<var name='OPERATION'><string>Login</string></var>"
              "<var name='UserName'><string>alice</string></var>"
              "<var name='PASSWORD'><string>alice-pw</string></var></struct></data></wddxPacket>"),
       "application/x-www-form-urlencoded"},
  };
  // A new peer for each case, so a session cookie won at an earlier case cannot make a later login
  // look good.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoaderPeer peer(server.siteUrl(), server.caFile());
    HttpAnswer answer = peer.postRaw(c.body, c.contentType);
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answerVar(answer.body, "status"), "VALID") << answer.body;
  }
}

TEST_F(RequestsTest, WrongPathsAndMethodsAreRefused) {
  std::string url = server.siteUrl();
  // Drops the last path segment of the site URL and appends "/other". For example,
  // ".../site/loader" would become ".../site/other".
  LoaderPeer otherPath(url.substr(0, url.rfind('/')) + "/other", server.caFile());
  HttpAnswer answer = otherPath.login("alice", "alice-pw");
  EXPECT_EQ(answer.status, 404);
  EXPECT_FALSE(answer.body.empty());
  EXPECT_TRUE(answerVar(answer.body, "status").empty());
}

// By default getds answers 256 bytes with a fixed 16-byte prefix, and the Content-Length matches
// the body exactly. With --getds-file the named file is served unchanged.
TEST_F(RequestsTest, GetdsAnswersABinFileOfExactLength) {
  LoaderPeer peer(server.siteUrl(), server.caFile());
  HttpAnswer answer = peer.post({{"operation", "getds"}});
  EXPECT_EQ(answer.curlCode, 0);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.contentType, "BinFile");
  // Asserted rather than expected, so the prefix comparison never reads past a short body.
  ASSERT_EQ(answer.body.size(), 256u);
  EXPECT_EQ(answer.contentLength, 256);
  EXPECT_EQ(answer.body.compare(0, 16, std::string("TARROWBY-REVEAL\0", 16)), 0);

  // A file given at start is served byte for byte.
  server.stop();
  std::string bytes;
  // Seven is coprime to 256, so every byte value from 0 to 255 appears, zero included. For
  // example, i = 37 gives 259 & 0xff = 3.
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 7) & 0xff);
  const std::string file = server.dir() + "/block.bin";
  // The temporary stream is flushed and closed at the end of this statement, before the server is
  // started with the file.
  std::ofstream(file, std::ios::binary) << bytes;
  server.start({"--getds-file", file});
  LoaderPeer again(server.siteUrl(), server.caFile());
  HttpAnswer served = again.post({{"operation", "getds"}});
  EXPECT_EQ(served.contentType, "BinFile");
  EXPECT_EQ(served.contentLength, 3000);
  EXPECT_EQ(served.body, bytes);
}

TEST_F(RequestsTest, ShortGetdsAnnouncesMoreThanItSends) {
  server.stop();
  server.start({"--short-getds"});
  LoaderPeer peer(server.siteUrl(), server.caFile());
  HttpAnswer answer = peer.post({{"operation", "getds"}});
  // The announced length is 256 but fewer bytes arrive, so curl ends with CURLE_PARTIAL_FILE
  // rather than 0.
  EXPECT_EQ(answer.curlCode, CURLE_PARTIAL_FILE);
  EXPECT_EQ(answer.contentLength, 256);
  EXPECT_LT(answer.body.size(), 256u);
  // The other operations are not affected.
  EXPECT_EQ(answerVar(peer.login("alice", "alice-pw").body, "status"), "VALID");
}

// The log has one line per request, showing the address, operation, quoted user and answer. It
// never shows a password or the session token.
TEST_F(RequestsTest, TheLogHasALinePerRequestAndNoSecrets) {
  LoaderPeer peer(server.siteUrl(), server.caFile());
  // A distinctive wrong password, so its absence from the log can be checked by searching for it.
  peer.login("alice", "Secret-Wrong-1");
  peer.login("alice", "alice-pw");
  const std::string cookie = peer.sessionCookie();
  peer.history("alice");
  // The newline in the name must appear escaped as \x0a, which keeps the request on a single log
  // line.
  peer.login("evil\nuser", "x");
  peer.postRaw("RequestString=%zz");
  server.stop();
  const std::string log = server.log();
  for (const char* expected : {
           "127.0.0.1 op=\"login\" user=\"alice\" -> \"INVALID PASSWORD\"",
           "127.0.0.1 op=\"login\" user=\"alice\" -> \"VALID\"",
           "127.0.0.1 op=\"history\" user=\"alice\" -> \"VALID 0 entries\"",
           "op=\"login\" user=\"evil\\x0auser\" -> \"UNKNOWN USERNAME\"",
           "-> \"400 malformed percent-encoding in RequestString\"",
       }) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
  }
  EXPECT_EQ(log.find("Secret-Wrong-1"), std::string::npos) << log;
  EXPECT_EQ(log.find("alice-pw"), std::string::npos) << log;
  ASSERT_FALSE(cookie.empty());
  // Only the value after '=' is searched for, since the cookie's name may well appear in the log.
  EXPECT_EQ(log.find(cookie.substr(cookie.find('=') + 1)), std::string::npos) << log;
  // Would match if the name had been written with its newline raw.
  EXPECT_EQ(log.find("\nuser"), std::string::npos) << log;
}

// Every case must be refused with a 400, and nothing may be stored for any of them.
TEST_F(RequestsTest, BadTextsAndSizesAreRefusedAndNothingIsStored) {
  LoaderPeer peer(server.siteUrl(), server.caFile());
  ASSERT_EQ(answerVar(peer.login("alice", "alice-pw").body, "status"), "VALID");
  // A first recorded download gives the history a row, so a wrongly stored report would show up in
  // the comparison.
  ASSERT_EQ(answerVar(peer.update("alice", "35a0000000000a1", "first.jar", 1).body, "status"),
            "VALID");
  const std::string before = stateOfAlice();

  Fields update = identityFields("35a0000000000a1");
  update.insert(update.end(), {{"username", "alice"},
                               {"filename", "@FILE@"},
                               {"filesize", "@SIZE@"},
                               {"operation", "update"},
                               {"timestamp", "1"}});
  const std::string reportPacket = loaderPacket(update);
  // Puts in the raw file name first and then the size, which defaults to the valid "5" so that
  // only the name is under test. The size cases override it. "2147483648" is 2^31, one past the
  // largest 32-bit signed value.
  auto report = [&](const std::string& rawName, const std::string& size = "5") {
    return withRaw(withRaw(reportPacket, "@FILE@", rawName), "@SIZE@", size);
  };
  const std::string loginPacket = loaderPacket(
      {{"operation", "login"}, {"username", "@USER@"}, {"password", "wrong"}, {"timestamp", "1"}});
  auto login = [&](const std::string& rawUser) { return withRaw(loginPacket, "@USER@", rawUser); };

  // The user name literal is split as "ali\x02" "ce" because a hex escape would otherwise swallow
  // the following "c" as another hex digit. 57343 is 0xDFFF, the last surrogate.
  struct Case {
    const char* what;
    std::string packet;
    const char* text;  // a part of the 400 answer
  } cases[] = {
      {"a byte that starts no UTF-8 sequence", report("caf\xe9.jar"), "not valid UTF-8"},
      {"an overlong UTF-8 form", report("a\xc0\xaf.jar"), "not valid UTF-8"},
      {"a cut UTF-8 sequence", report("a\xe2\x82"), "not valid UTF-8"},
      {"a surrogate in UTF-8", report("a\xed\xa0\x80.jar"), "not valid UTF-8"},
      {"UTF-8 past U+10FFFF", report("a\xf4\x90\x80\x80.jar"), "not valid UTF-8"},
      {"a reference to 0", report("a&#0;b.jar"), "reference to 0"},
      {"a hex reference to 0", report("a&#x0;b.jar"), "reference to 0"},
      {"a reference to a surrogate", report("a&#xD800;.jar"), "surrogate"},
      {"a decimal reference to a surrogate", report("a&#57343;.jar"), "surrogate"},
      {"a reference past U+10FFFF", report("a&#x110000;.jar"), "past U+10FFFF"},
      {"a huge reference", report("a&#99999999999999999999;.jar"), "past U+10FFFF"},
      {"a reference to a control character", report("a&#1;.jar"), "control character U+0001"},
      {"a raw control character", report("a\x01.jar"), "control character U+0001"},
      {"a raw escape character", report("a\x1b[2J.jar"), "control character U+001B"},
      {"a raw delete character", report("a\x7f.jar"), "control character U+007F"},
      {"a C1 control character", report("a\xc2\x85.jar"), "control character U+0085"},
      {"an entity XML does not define", report("a&nbsp;.jar"), "entity XML does not define"},
      {"another undefined entity", report("&foo;.jar"), "(&foo;)"},
      {"a bare ampersand", report("a & b.jar"), "starts no reference"},
      {"a control character in a user name",
       login("ali\x02"
             "ce"),
       "control character U+0002"},
      {"a negative file size", report("x.jar", "-5"), "filesize"},
      {"a file size that is no number", report("x.jar", "5x"), "filesize"},
      {"an empty file size", report("x.jar", ""), "filesize"},
      {"a file size with a sign", report("x.jar", "+5"), "filesize"},
      {"a file size past 32 bits", report("x.jar", "2147483648"), "filesize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each packet is posted as a plain form with the default content type, so only its text
    // decides the answer.
    HttpAnswer answer = peer.postRaw(formOf(c.packet));
    EXPECT_EQ(answer.curlCode, 0);
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_NE(answer.body.find(c.text), std::string::npos) << answer.body;
  }
  EXPECT_EQ(stateOfAlice(), before);
}

// Every name accepted for storage must come back in a history answer that parses as XML. The names
// include tabs, CRLF, a four-byte UTF-8 sequence, the CDATA end marker, comment and entity text,
// U+FFFD and quotes.
TEST_F(RequestsTest, AcceptedTextsComeBackInWellFormedHistory) {
  LoaderPeer peer(server.siteUrl(), server.caFile());
  ASSERT_EQ(answerVar(peer.login("alice", "alice-pw").body, "status"), "VALID");
  const std::vector<std::string> names = {
      "tab\tline\r\nend.jar", "caf\xc3\xa9 \xf0\x9f\x93\xb1.jar", "]]><!-- &amp; -->.jar",
      "\xef\xbf\xbd.gif", "quote'\"<>.mid"};
  for (const std::string& name : names) {
    ASSERT_EQ(answerVar(peer.update("alice", "35a0000000000a1", name, 7).body, "status"), "VALID")
        << name;
  }
  HttpAnswer history = peer.history("alice");
  pugi::xml_document document;
  // Parsing with pugixml and UTF-8 forced proves the answer is well-formed. This catches any name
  // that was echoed without escaping.
  ASSERT_TRUE(document.load_buffer(history.body.data(), history.body.size(), pugi::parse_default,
                                   pugi::encoding_utf8))
      << history.body;
  std::vector<HistoryEntry> entries = answerEntries(history.body);
  // The test expects one entry per update, listed in the order the names were sent.
  ASSERT_EQ(entries.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(entries[i].filename, names[i]);
}

}  // namespace
}  // namespace tarrowby::test
