// ServerConnection over real TLS against a loopback server that answers with chosen bytes:
// the request as it goes on the wire, answers our own server never gives (broken, short,
// oddly spelt), and certificates that are wrong on purpose.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CannedHttpsServer.h"
#include "ServerTestSupport.h"
#include "TestPki.h"
#include "siteclient/ServerConnection.h"
#include "tests/support/common/ScriptedPrompter.h"
#include "tests/support/common/TempFolder.h"

namespace tarrowby {
namespace {

using test::CannedHttpsServer;

// A WDDX packet split around its struct, so tests can put variables between kHead and kTail.
const std::string kHead = "<wddxPacket version='1.0'><header></header><data><struct>";
const std::string kTail = "</struct></data></wddxPacket>";
// The fixed clock returns this value, which Post sends as the timestamp variable.
constexpr std::int64_t kNow = 1234567890;
const char* const kCertificateMessage = "The server's certificate could not be verified: ";

// Builds a packet whose status variable holds the given text, with any extra variables placed
// after it.
std::string statusAnswer(const std::string& status, const std::string& more = "") {
  return kHead + "<var name='status'><string>" + status + "</string></var>" + more + kTail;
}

std::string xmlResponse(const std::string& body) {
  return CannedHttpsServer::Response(200, "text/xml", body);
}

class ConnectionWire : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ClearProxyEnvironment();
    leaf = pki.issue("server", {"IP:127.0.0.1", "DNS:localhost"});
    server = std::make_unique<CannedHttpsServer>(leaf.certFile, leaf.keyFile);
    context.siteUrl = server->siteUrl();
    context.caFile = pki.caFile();
    context.prompter = &prompter;
    context.clock = &clock;
    context.rememberedProxy = &remembered;
  }

  // Members are built in declaration order: the folder exists before the PKI writes into it, and
  // the PKI exists before SetUp issues the leaf.
  test::TempFolder folder{"tarrowby-server"};
  test::TestPki pki{folder.path(), "run"};
  test::IssuedCertificate leaf;
  std::unique_ptr<CannedHttpsServer> server;
  test::ScriptedPrompter prompter;
  test::FixedClock clock{kNow};
  ProxyCredentials remembered;
  ServerContext context;
};

TEST_F(ConnectionWire, PostSendsOneEncodedFormFieldAsHttp10) {
  remembered = {"proxyuser", "proxypass"};  // for a proxy only: the server never sees them
  ServerConnection connection(context);
  ASSERT_EQ(connection.Open(), 1);
  connection.request().AddString("operation", "login");
  connection.request().AddString("username", "a<b&c'd+e%f=g h");
  ASSERT_EQ(connection.Post(), 1);

  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& head = requests[0].head;
  // rfind at position 0 checks that the head starts with this request line.
  EXPECT_EQ(head.rfind("POST /loader HTTP/1.0\r\n", 0), 0u) << head;
  for (const std::string& header :
       std::vector<std::string>{"\r\nUser-Agent: Quillon_WebAuth\r\n", "\r\nConnection: close\r\n",
                                "\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                                "\r\nHost: 127.0.0.1:" + std::to_string(server->port()) + "\r\n"})
    EXPECT_NE(head.find(header), std::string::npos) << header << " missing from\n" << head;
  EXPECT_EQ(head.find("Proxy-Authorization"), std::string::npos) << head;
  EXPECT_EQ(head.find("Cookie"), std::string::npos) << head;

  const std::string& body = requests[0].body;
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.back(), '\0');  // the text's terminating zero goes with it
  const std::string form = body.substr(0, body.size() - 1);
  ASSERT_EQ(form.rfind("RequestString=", 0), 0u);
  // 14 is the length of "RequestString=".
  const std::string value = form.substr(14);
  // Every character that would break form encoding or the XML must arrive encoded.
  EXPECT_EQ(value.find_first_of("&=+ <>'"), std::string::npos) << value;
  // Once decoded, only the XML-special characters <, & and ' are escaped as entities. The
  // characters +, %, = and space come through unchanged, and timestamp is added last.
  EXPECT_EQ(test::FormDecode(value),
            kHead +
                "<var name='operation'><string>login</string></var>"
                "<var name='username'><string>a&lt;b&amp;c&apos;d+e%f=g h</string></var>"
                "<var name='timestamp'><string>1234567890</string></var>" +
                kTail);
}

TEST_F(ConnectionWire, OneOpenConnectionCarriesSeveralRequestsEachWithItsTimestampLast) {
  ServerConnection connection(context);
  ASSERT_EQ(connection.Open(), 1);
  // Clear empties the request before each operation. After Post, the names show that Post appended
  // timestamp once, after operation.
  for (const char* operation : {"history", "update"}) {
    connection.request().Clear();
    connection.request().AddString("operation", operation);
    ASSERT_EQ(connection.Post(), 1);
    ASSERT_EQ(connection.ReadAnswer(), 1);
    EXPECT_EQ(connection.request().names(), (std::vector<std::string>{"operation", "timestamp"}));
  }
  // Both requests reached the server through the one Open.
  ASSERT_EQ(server->requests().size(), 2u);
  EXPECT_NE(test::FormDecode(server->requests()[1].body).find("<string>update</string>"),
            std::string::npos);
}

TEST_F(ConnectionWire, OpenRefusesASiteUrlWithoutAUsableHostAndPostNeedsOpen) {
  ServerConnection unopened(context);
  EXPECT_EQ(unopened.Post(), -1);
  // An empty URL, a URL with no host, and port 99999 (past the largest TCP port, 65535) each fail
  // Open. Post after a failed Open also fails.
  for (const std::string url : {"", "https:///loader", "https://127.0.0.1:99999/loader"}) {
    context.siteUrl = url;
    ServerConnection connection(context);
    EXPECT_EQ(connection.Open(), -1) << url;
    EXPECT_EQ(connection.Post(), -1) << url;
  }
  // None of the refused URLs sent anything.
  EXPECT_TRUE(server->requests().empty());
}

struct StatusCase {
  std::string raw;
  int post;
};

// Post returns 1 only for status 200. Every other status, a line that is not HTTP, and an empty
// reply give -1.
TEST_F(ConnectionWire, OnlyStatus200IsAnAnswer) {
  const std::vector<StatusCase> cases = {
      {xmlResponse(statusAnswer("VALID")), 1},
      {CannedHttpsServer::Response(500, "text/plain", "oops"), -1},
      {CannedHttpsServer::Response(404, "text/html", "<html/>"), -1},
      {CannedHttpsServer::Response(302, "", ""), -1},
      {CannedHttpsServer::Response(407, "", ""), -1},  // from the server itself, not a proxy
      {"this is not HTTP at all\r\n\r\n", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    server->setResponse(c.raw);
    ServerConnection connection(context);
    ASSERT_EQ(connection.Open(), 1);
    EXPECT_EQ(connection.Post(), c.post) << c.raw;
  }
  // A 407 from the server itself must not open the proxy dialog, so no prompt at all is expected.
  EXPECT_TRUE(prompter.prompts().empty());
}

struct AnswerCase {
  const char* what;
  std::string raw;
  int read;
  std::string text;
  std::string status;
};

TEST_F(ConnectionWire, ReadAnswerTrimsCutsAndLoads) {
  const std::string packet = statusAnswer("VALID");
  // The expected text has leading and trailing whitespace trimmed and anything after a blank line
  // dropped, and a zero byte ends the piece read so far. The early-piece case expects 1024-byte
  // pieces: the first holds 1000 spaces, '<r>', the zero at offset 1003, 'skipped' and 13 spaces
  // up to 1024. Everything after the zero is dropped, so 2000 - 13 spaces remain. A body cut short
  // of its announced length is a broken read (-1); a body ended by closing, with no length, is
  // taken as it is.
  const std::vector<AnswerCase> cases = {
      {"plain", xmlResponse(packet), 1, packet, "VALID"},
      {"spaces around, text after a blank line",
       xmlResponse(" \r\n\t " + packet + "\n\nServer: debug trailer\n"), 1, packet, "VALID"},
      {"a zero byte ends its piece", xmlResponse(packet + std::string("\0junk", 5)), 1, packet,
       "VALID"},
      {"a zero byte in an early piece",
       xmlResponse(std::string(1000, ' ') + "<r>" + std::string("\0skipped", 8) +
                   std::string(2000, ' ') + "</r>"),
       1, "<r>" + std::string(2000 - 13, ' ') + "</r>", ""},
      {"not XML", xmlResponse("Internal error"), 1, "Internal error", ""},
      {"empty body", xmlResponse(""), 1, "", ""},
      {"no status", xmlResponse(kHead + "<var name='other'><string>x</string></var>" + kTail), 1,
       kHead + "<var name='other'><string>x</string></var>" + kTail, ""},
      {"truncated XML, connection closed",
       CannedHttpsServer::Response(200, "text/xml", packet.substr(0, 60), -1, false), 1,
       packet.substr(0, 60), ""},
      {"body shorter than announced",
       CannedHttpsServer::Response(200, "text/xml", packet.substr(0, 60),
                                   static_cast<long>(packet.size())),
       -1, "", ""},
  };
  for (const auto& c : cases) {
    server->setResponse(c.raw);
    ServerConnection connection(context);
    ASSERT_EQ(connection.Open(), 1);
    ASSERT_EQ(connection.Post(), 1) << c.what;
    EXPECT_EQ(connection.ReadAnswer(), c.read) << c.what;
    if (c.read == 1) {
      EXPECT_EQ(connection.answerText(), c.text) << c.what;
    }
    // Text that loads without a status, or does not load at all, leaves GetVar returning empty.
    EXPECT_EQ(connection.request().GetVar("status", 0), c.status) << c.what;
    EXPECT_EQ(connection.ReadAnswer(), -1) << c.what << ": the answer is read once";
  }
}

struct BodyCase {
  const char* what;
  std::string raw;
  int result;
};

// Counts the wait cursor's showings and notes how many requests had reached the server at
// each step.
class RecordingWaitCursor : public WaitCursor {
 public:
  // Holds a reference, so the server must outlive the cursor.
  explicit RecordingWaitCursor(const CannedHttpsServer& server) : server_(server) {}
  void show() override {
    steps.push_back("show after " + std::to_string(server_.requests().size()));
  }
  void hide() override {
    steps.push_back("hide after " + std::to_string(server_.requests().size()));
  }
  std::vector<std::string> steps;

 private:
  const CannedHttpsServer& server_;
};

TEST_F(ConnectionWire, RevealRoutineShowsTheWaitCursorWhileItRunsOnEveryPath) {
  RecordingWaitCursor cursor(*server);
  context.waitCursor = &cursor;
  // GetRevealRoutine shows the cursor before its request reaches the server and hides it
  // afterwards. It does so whether the body is taken (1), the type is wrong (0) or the status is
  // an error (0).
  const std::vector<std::pair<std::string, int>> answers = {
      {CannedHttpsServer::Response(200, "BinFile", "body"), 1},
      {CannedHttpsServer::Response(200, "text/xml", "<wddxPacket/>"), 0},
      {CannedHttpsServer::Response(500, "BinFile", "body"), 0},
  };
  int requests = 0;
  for (const auto& [raw, result] : answers) {
    server->setResponse(raw);
    cursor.steps.clear();
    ServerConnection connection(context);
    ASSERT_EQ(connection.Open(), 1);
    std::vector<std::uint8_t> block;
    EXPECT_EQ(connection.GetRevealRoutine(block), result) << raw;
    // Counting requests at show and at hide pins both calls around the one request: by the hide,
    // the server has seen one more.
    EXPECT_EQ(cursor.steps,
              (std::vector<std::string>{"show after " + std::to_string(requests),
                                        "hide after " + std::to_string(requests + 1)}))
        << raw;
    // The server's request list keeps growing across connections, so the expected counts advance
    // by one each round.
    ++requests;
  }
  // The other operations leave the cursor alone.
  cursor.steps.clear();
  ServerConnection connection(context);
  ASSERT_EQ(connection.Open(), 1);
  std::string answer;
  connection.GetHistory("dev", answer);
  EXPECT_TRUE(cursor.steps.empty());
}

TEST_F(ConnectionWire, RevealRoutineTakesExactlyTheAnnouncedBinFileBody) {
  std::string bytes;
  // char(i * 7) is zero whenever i * 7 is a multiple of 256, that is i = 0, 256, ..., 2816: twelve
  // zero bytes in 3000.
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i * 7);  // zero bytes included
  // The body is taken only with status 200, a BinFile type matched ignoring case, an announced
  // length, and that many bytes. Any other case returns 0 and leaves the block empty.
  const std::vector<BodyCase> cases = {
      {"whole body", CannedHttpsServer::Response(200, "BinFile", bytes), 1},
      {"type in other letters", CannedHttpsServer::Response(200, "binfile", bytes), 1},
      {"other type", CannedHttpsServer::Response(200, "application/octet-stream", bytes), 0},
      {"no type", CannedHttpsServer::Response(200, "", bytes), 0},
      {"no length", CannedHttpsServer::Response(200, "BinFile", bytes, -1, false), 0},
      {"shorter than announced",
       CannedHttpsServer::Response(200, "BinFile", bytes.substr(0, 1000),
                                   static_cast<long>(bytes.size())),
       0},
      {"refused", CannedHttpsServer::Response(403, "BinFile", bytes), 0},
  };
  for (const auto& c : cases) {
    server->setResponse(c.raw);
    ServerConnection connection(context);
    ASSERT_EQ(connection.Open(), 1);
    std::vector<std::uint8_t> block;
    EXPECT_EQ(connection.GetRevealRoutine(block), c.result) << c.what;
    if (c.result == 1) {
      EXPECT_EQ(std::string(block.begin(), block.end()), bytes) << c.what;
    } else {
      EXPECT_TRUE(block.empty()) << c.what;
    }
  }
  server->setResponse(CannedHttpsServer::Response(200, "BinFile", ""));
  ServerConnection connection(context);
  ASSERT_EQ(connection.Open(), 1);
  // The block starts non-empty to show that success replaces its contents rather than appending to
  // them.
  std::vector<std::uint8_t> block{1, 2, 3};
  EXPECT_EQ(connection.GetRevealRoutine(block), 1) << "an empty body of length 0";
  EXPECT_TRUE(block.empty());
  // The request for the routine carries operation getds.
  EXPECT_NE(test::FormDecode(server->requests().back().body)
                .find("<var name='operation'><string>getds</string></var>"),
            std::string::npos);
}

struct LoginCase {
  std::string answer;
  int result;
  AccountRights rights;
};

TEST_F(ConnectionWire, LoginReadsTheStatusIgnoringCaseAndTheRightsOnlyOnSuccess) {
  // Rights start at values no answer gives, to show that failures leave them untouched.
  const AccountRights untouched{7, 9};
  // The status is compared whole, ignoring case, so VALIDATED is not VALID. Known failures map to
  // -1 (invalid password), -2 (unknown username), -3 (account locked) and -4 (disabled). Anything
  // else, including no status or text that is not a packet, gives 0. On success, WP and RT are
  // read by name in any case, as string or number. Missing rights count as 0, and ' 12abc' is read
  // as 12 from its leading digits.
  const std::vector<LoginCase> cases = {
      {statusAnswer("VALID",
                    "<var name='WP'><string>1</string></var>"
                    "<var name='RT'><string>0</string></var>"),
       1,
       {1, 0}},
      {statusAnswer("valid",
                    "<var name='wp'><number>0</number></var>"
                    "<var name='rt'><number>1</number></var>"),
       1,
       {0, 1}},
      {statusAnswer("Valid"), 1, {0, 0}},  // rights missing: neither loader offered
      {statusAnswer("vALID", "<var name='WP'><string> 12abc</string></var>"), 1, {12, 0}},
      {statusAnswer("invalid password"), -1, untouched},
      {statusAnswer("Unknown Username"), -2, untouched},
      {statusAnswer("ACCOUNT locked"), -3, untouched},
      {statusAnswer("Disabled"), -4, untouched},
      {statusAnswer("VALIDATED"), 0, untouched},
      {statusAnswer(""), 0, untouched},
      {kHead + "<var name='WP'><string>1</string></var>" + kTail, 0, untouched},
      {"VALID", 0, untouched},
      {"", 0, untouched},
  };
  for (const auto& c : cases) {
    server->setResponse(xmlResponse(c.answer));
    ServerConnection connection(context);
    ASSERT_EQ(connection.Open(), 1);
    AccountRights rights = untouched;
    EXPECT_EQ(connection.Login("dev", "pw", rights), c.result) << c.answer;
    EXPECT_EQ(rights.wallpaper, c.rights.wallpaper) << c.answer;
    EXPECT_EQ(rights.ringTones, c.rights.ringTones) << c.answer;
    // An empty names() shows the request was cleared after the login, whatever the result.
    EXPECT_TRUE(connection.request().names().empty()) << "the password is not kept";
  }
  server->setResponse(CannedHttpsServer::Response(500, "text/plain", ""));
  ServerConnection connection(context);
  ASSERT_EQ(connection.Open(), 1);
  AccountRights rights = untouched;
  // A failed Post counts as no answer: 0, not one of the negative codes.
  EXPECT_EQ(connection.Login("dev", "pw", rights), 0) << "no answer";
}

TEST_F(ConnectionWire, ReportUpdateAndHistoryReadTheirAnswers) {
  // ReportUpdate returns 1 for VALID and -1 for DISABLED, in any case. Other statuses, no status
  // and broken XML give 0.
  const std::vector<std::pair<std::string, int>> updates = {
      {statusAnswer("VALID"), 1},
      {statusAnswer("valid"), 1},
      {statusAnswer("DISABLED"), -1},
      {statusAnswer("disabled"), -1},
      {statusAnswer("ACCOUNT LOCKED"), 0},
      {statusAnswer("INVALID PASSWORD"), 0},
      {statusAnswer("NOT LOGGED IN"), 0},
      {kHead + kTail, 0},
      {"<broken", 0},
  };
  // The identity stays the same in every case, so only the answer varies.
  PhoneIdentity identity;
  identity.clear();
  for (const auto& [answer, result] : updates) {
    server->setResponse(xmlResponse(answer));
    ServerConnection connection(context);
    ASSERT_EQ(connection.Open(), 1);
    EXPECT_EQ(connection.ReportUpdate(identity, "dev", "a.jad", 10), result) << answer;
  }

  const std::string history =
      statusAnswer("VALID", "<var name='num_entries'><string>0</string></var>");
  // The history answer is the trimmed text up to the blank line, not the loaded packet.
  server->setResponse(xmlResponse("  " + history + "\n\nafter"));
  ServerConnection connection(context);
  ASSERT_EQ(connection.Open(), 1);
  std::string answer = "before";
  ASSERT_EQ(connection.GetHistory("dev", answer), 1);
  EXPECT_EQ(answer, history);
  // The same open connection serves a second request. A body shorter than its announced length
  // fails and leaves the caller's string as it was.
  server->setResponse(CannedHttpsServer::Response(200, "text/xml", history.substr(0, 30),
                                                  static_cast<long>(history.size())));
  answer = "before";
  EXPECT_EQ(connection.GetHistory("dev", answer), 0);
  EXPECT_EQ(answer, "before");
}

TEST_F(ConnectionWire, HistoryWithAStatusOtherThanSuccessIsAFailure) {
  const std::string entries = "<var name='num_entries'><string>0</string></var>";
  // Only a success status, or no status at all, counts. Any other status, such as NOT LOGGED IN or
  // DISABLED, gives 0 and leaves the answer alone.
  const std::vector<std::pair<std::string, int>> cases = {
      {statusAnswer("VALID", entries), 1}, {statusAnswer("Valid", entries), 1},
      {kHead + entries + kTail, 1},        // no status at all: the answer is the history
      {statusAnswer("NOT LOGGED IN"), 0},  // the session has ended
      {statusAnswer("not logged in"), 0},  {statusAnswer("DISABLED"), 0},
  };
  for (const auto& [text, result] : cases) {
    server->setResponse(xmlResponse(text));
    ServerConnection connection(context);
    ASSERT_EQ(connection.Open(), 1);
    std::string answer = "before";
    EXPECT_EQ(connection.GetHistory("dev", answer), result) << text;
    EXPECT_EQ(answer, result == 1 ? text : "before") << text;
  }
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  // The old value is saved before it is overwritten; setenv's last argument 1 replaces an existing
  // value.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_.empty())
      unsetenv(name_);
    else
      setenv(name_, old_.c_str(), 1);
  }

 private:
  const char* name_;
  std::string old_;
};

TEST_F(ConnectionWire, ARequestEndsAtItsOverallLimitHoweverSteadilyBytesTrickle) {
  // A byte a second never trips the stall limit; the request's own limit ends it.
  ScopedVariable limit("TARROWBY_SERVER_REQUEST_LIMIT_MS", "1500");
  server->setTrickle(std::chrono::milliseconds(1000));
  server->setResponse(
      xmlResponse(statusAnswer("VALID", "<var name='num_entries'><string>0</string></var>")));
  ServerConnection connection(context);
  ASSERT_EQ(connection.Open(), 1);
  std::string answer = "before";
  const auto start = std::chrono::steady_clock::now();
  // Running out of time counts as a failed request, not a prompt, and leaves the answer untouched.
  EXPECT_EQ(connection.GetHistory("dev", answer), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer, "before");
  EXPECT_LT(took, std::chrono::seconds(10));
  // The bounds allow 100 ms of timer slack below the 1500 ms limit and plenty above it. This shows
  // the limit, not some fixed wait, ended the request.
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_TRUE(prompter.prompts().empty());
}

TEST_F(ConnectionWire, AnXmlAnswerPastItsCapIsABrokenReadButTheStartUpBodyMayBeLarger) {
  // 16 << 20 is 16,777,216 bytes, or 16 MiB.
  constexpr std::size_t kXmlCap = std::size_t(16) << 20;
  std::string manyNodes = "<r>";
  manyNodes.reserve(kXmlCap + 16);
  while (manyNodes.size() < kXmlCap) manyNodes += "<a/>";
  manyNodes += "</r>";
  server->setResponse(xmlResponse(manyNodes));
  {
    ServerConnection connection(context);
    ASSERT_EQ(connection.Open(), 1);
    std::string answer = "before";
    EXPECT_EQ(connection.GetHistory("dev", answer), 0);
    EXPECT_EQ(answer, "before");
    // The same over-cap answer, read by ReadAnswer after a plain Post, gives -1 as a broken read,
    // while GetHistory reports it as 0.
    connection.request().AddString("operation", "login");
    ASSERT_EQ(connection.Post(), 1);
    EXPECT_EQ(connection.ReadAnswer(), -1) << "broken read";
  }
  // Just under the cap an answer is read as usual.
  const std::string padded = statusAnswer(
      "VALID", "<var name='pad'><string>" + std::string(kXmlCap - 1024, 'x') + "</string></var>");
  server->setResponse(xmlResponse(padded));
  {
    ServerConnection connection(context);
    ASSERT_EQ(connection.Open(), 1);
    std::string answer;
    EXPECT_EQ(connection.GetHistory("dev", answer), 1);
    EXPECT_EQ(answer.size(), padded.size());
  }
  // The start-up body is raw bytes, kept as they are: its cap is higher.
  const std::string bytes(kXmlCap + 4096, '\x5a');
  server->setResponse(CannedHttpsServer::Response(200, "BinFile", bytes));
  ServerConnection connection(context);
  ASSERT_EQ(connection.Open(), 1);
  std::vector<std::uint8_t> block;
  EXPECT_EQ(connection.GetRevealRoutine(block), 1);
  // The whole body, 4096 bytes past the XML cap, arrives.
  EXPECT_EQ(block.size(), bytes.size());
}

TEST_F(ConnectionWire, SharedCookieJarCarriesTheSessionToLaterConnections) {
  // With a shared jar, the cookie set at login reaches the later connection; with no jar (null),
  // it does not.
  for (bool withJar : {true, false}) {
    CookieJar jar;
    context.cookies = withJar ? &jar : nullptr;
    // A raw reply is used so the head can carry Set-Cookie.
    server->setResponse(
        "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n"
        "Set-Cookie: session=abc123; Path=/; Secure; HttpOnly\r\n\r\n" +
        statusAnswer("VALID"));
    {
      // The login connection ends at the closing brace, so only the jar can carry the session on.
      ServerConnection login(context);
      ASSERT_EQ(login.Open(), 1);
      AccountRights rights;
      ASSERT_EQ(login.Login("dev", "pw", rights), 1);
    }
    server->setResponse(xmlResponse(statusAnswer("VALID")));
    ServerConnection later(context);
    ASSERT_EQ(later.Open(), 1);
    std::string answer;
    ASSERT_EQ(later.GetHistory("dev", answer), 1);
    // back() is the later connection's request.
    const std::string head = server->requests().back().head;
    EXPECT_EQ(head.find("Cookie: session=abc123") != std::string::npos, withJar) << head;
  }
}

struct CertificateCase {
  const char* what;
  std::vector<std::string> names;
  long notBefore;
  long notAfter;
  bool ownCa;  // issued by a CA the connection does not know
};

TEST_F(ConnectionWire, WrongCertificatesAreRefusedAfterTellingTheUser) {
  // A second CA writing into the same folder; its tag keeps its files apart from the run's.
  test::TestPki stranger(folder.path(), "stranger");
  const std::vector<CertificateCase> cases = {
      {"untrusted issuer", {"IP:127.0.0.1"}, -3600, 86400, true},
      {"expired", {"IP:127.0.0.1"}, -7200, -3600, false},
      {"not yet valid", {"IP:127.0.0.1"}, 3600, 7200, false},
      {"issued for another name", {"DNS:other.example"}, -3600, 86400, false},
  };
  for (const auto& c : cases) {
    test::IssuedCertificate cert =
        (c.ownCa ? stranger : pki)
            .issue(std::string("bad") + std::to_string(&c - cases.data()), c.names, c.notBefore,
                   c.notAfter);
    CannedHttpsServer bad(cert.certFile, cert.keyFile);
    context.siteUrl = bad.siteUrl();
    prompter.clearPrompts();
    ServerConnection connection(context);
    // Open succeeds because the certificate is checked on Post. Post fails before any request is
    // sent and shows one OK message, with an exclamation icon and the caption Tarrowby.
    ASSERT_EQ(connection.Open(), 1);
    EXPECT_EQ(connection.Post(), -1) << c.what;
    auto prompts = prompter.prompts();
    ASSERT_EQ(prompts.size(), 1u) << c.what;
    EXPECT_EQ(prompts[0].kind, "message");
    EXPECT_EQ(prompts[0].caption, "Tarrowby");
    EXPECT_EQ(prompts[0].buttons, Buttons::Ok);
    EXPECT_EQ(prompts[0].icon, Icon::Exclamation);
    EXPECT_EQ(prompts[0].text.rfind(kCertificateMessage, 0), 0u) << prompts[0].text;
    // The message must say more than the fixed opening, so it carries the reason.
    EXPECT_GT(prompts[0].text.size(), std::string(kCertificateMessage).size()) << c.what;
    EXPECT_TRUE(bad.requests().empty()) << c.what << ": nothing may be sent";
  }
}

TEST_F(ConnectionWire, TheRunCaIsTrustedOnlyThroughCaFile) {
  // Only the run's CA file makes the server trusted. An empty path or a missing file fails the
  // check with one message.
  const std::vector<std::pair<std::string, int>> cases = {
      {pki.caFile(), 1}, {"", -1}, {folder.file("no-such-ca.pem"), -1}};
  for (const auto& [caFile, result] : cases) {
    context.caFile = caFile;
    prompter.clearPrompts();
    ServerConnection connection(context);
    ASSERT_EQ(connection.Open(), 1);
    EXPECT_EQ(connection.Post(), result) << "CA_FILE '" << caFile << "'";
    EXPECT_EQ(prompter.messages().size(), result == 1 ? 0u : 1u) << caFile;
  }
  // Only the trusted case put a request on the wire.
  EXPECT_EQ(server->requests().size(), 1u);
}

}  // namespace
}  // namespace tarrowby
