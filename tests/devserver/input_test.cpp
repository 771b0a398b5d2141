// Texts the server must refuse before anything is stored: malformed UTF-8, references to
// characters XML forbids, control characters, undefined entities, bad file sizes. And what
// it accepts comes back in history answers that are well-formed XML.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "LoaderPeer.h"
#include "server/DevServer.h"

namespace tarrowby::test {
namespace {

// Percent-escapes every byte of the packet, so raw control characters and invalid UTF-8 reach the
// server unchanged inside the RequestString form field instead of being rejected or altered by the
// client side.
std::string formOf(const std::string& packet) {
  char* text = curl_easy_escape(nullptr, packet.data(), static_cast<int>(packet.size()));
  std::string result = "RequestString=" + std::string(text);
  curl_free(text);
  return result;
}

// The packet with the marker's escaped form replaced by raw packet text.
std::string withRaw(std::string packet, const std::string& marker, const std::string& raw) {
  // Only the first occurrence of the marker is replaced; report() relies on this by replacing
  // @FILE@ and then @SIZE@ in two separate calls.
  std::size_t at = packet.find(marker);
  EXPECT_NE(at, std::string::npos);
  return packet.replace(at, marker.size(), raw);
}

class InputTest : public ::testing::Test {
 protected:
  // Each test gets a freshly started server with alice as its only user.
  void SetUp() override {
    server.addUser("alice", "alice-pw", true, true);
    server.start();
  }
  // The admin's view of the account plus its download history; comparing this text before and
  // after the refused packets shows that no row and no account setting changed.
  std::string stateOfAlice() {
    return server.runCommand({"user", "show", "alice"}) + server.runCommand({"history", "alice"});
  }
  DevServer server;
};

// One accepted report is stored first, so the state compared at the end is not empty and any extra
// stored row would show up in it.
TEST_F(InputTest, BadTextsAndSizesAreRefusedAndNothingIsStored) {
  LoaderPeer peer(server.siteUrl(), server.caFile());
  ASSERT_EQ(answerVar(peer.login("alice", "alice-pw").body, "status"), "VALID");
  ASSERT_EQ(answerVar(peer.update("alice", "35a0000000000a1", "first.jar", 1).body, "status"),
            "VALID");
  const std::string before = stateOfAlice();

  // The markers are placeholders in an otherwise ordinary update packet; report() swaps them for
  // raw text, with a default size of 5 so that a file-name case tests only the name.
  Fields update = identityFields("35a0000000000a1");
  update.insert(update.end(), {{"username", "alice"},
                               {"filename", "@FILE@"},
                               {"filesize", "@SIZE@"},
                               {"operation", "update"},
                               {"timestamp", "1"}});
  const std::string reportPacket = loaderPacket(update);
  auto report = [&](const std::string& rawName, const std::string& size = "5") {
    return withRaw(withRaw(reportPacket, "@FILE@", rawName), "@SIZE@", size);
  };
  // The password is wrong on purpose: the expected 400 for a bad user name shows the text is
  // refused before any password is checked.
  const std::string loginPacket = loaderPacket(
      {{"operation", "login"}, {"username", "@USER@"}, {"password", "wrong"}, {"timestamp", "1"}});
  auto login = [&](const std::string& rawUser) { return withRaw(loginPacket, "@USER@", rawUser); };

  // Worked cases: \xed\xa0\x80 encodes U+D800, &#57343; is U+DFFF written in decimal,
  // \xf4\x90\x80\x80 and &#x110000; are one past U+10FFFF, \xc2\x85 is U+0085, and 2147483648 is
  // 2^31, one past the largest signed 32-bit value.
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
      {"a control character in a user name", login("ali\x02" "ce"), "control character U+0002"},
      {"a negative file size", report("x.jar", "-5"), "filesize"},
      {"a file size that is no number", report("x.jar", "5x"), "filesize"},
      {"an empty file size", report("x.jar", ""), "filesize"},
      {"a file size with a sign", report("x.jar", "+5"), "filesize"},
      {"a file size past 32 bits", report("x.jar", "2147483648"), "filesize"},
  };
  // Each case is posted as a raw form; a curlCode of 0 shows the transfer itself worked, so the
  // 400 is the server's own refusal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpAnswer answer = peer.postRaw(formOf(c.packet));
    EXPECT_EQ(answer.curlCode, 0);
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_NE(answer.body.find(c.text), std::string::npos) << answer.body;
  }
  // Alice's state must be unchanged after all the refused packets.
  EXPECT_EQ(stateOfAlice(), before);
}

TEST_F(InputTest, AcceptedTextsComeBackInWellFormedHistory) {
  LoaderPeer peer(server.siteUrl(), server.caFile());
  ASSERT_EQ(answerVar(peer.login("alice", "alice-pw").body, "status"), "VALID");
  // Every name is valid UTF-8 without forbidden characters, yet tabs, CR LF, a four-byte
  // character, the CDATA end, comment markers, U+FFFD, quotes and angle brackets would each break
  // the answer if copied into XML unescaped.
  const std::vector<std::string> names = {
      "tab\tline\r\nend.jar", "caf\xc3\xa9 \xf0\x9f\x93\xb1.jar", "]]><!-- &amp; -->.jar",
      "\xef\xbf\xbd.gif", "quote'\"<>.mid"};
  for (const std::string& name : names) {
    ASSERT_EQ(answerVar(peer.update("alice", "35a0000000000a1", name, 7).body, "status"), "VALID")
        << name;
  }
  HttpAnswer history = peer.history("alice");
  // A strict UTF-8 parse fails on any byte or markup the server forgot to escape.
  pugi::xml_document document;
  ASSERT_TRUE(document.load_buffer(history.body.data(), history.body.size(),
                                   pugi::parse_default, pugi::encoding_utf8))
      << history.body;
  std::vector<HistoryEntry> entries = answerEntries(history.body);
  // Entries must come back in the order they were reported, with each name identical byte for
  // byte.
  ASSERT_EQ(entries.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(entries[i].filename, names[i]);
}

}  // namespace
}  // namespace tarrowby::test
