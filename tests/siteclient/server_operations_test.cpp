// The four operations against the real developer server on loopback over TLS, with the CA
// made for the run: logins and their refusals, rights, history, download reports up to and
// past the phone limit, the "getds" body, certificates, and awkward names reaching the
// server's database unchanged.
#include <sqlite3.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ServerTestSupport.h"
#include "siteclient/ServerConnection.h"
#include "tests/support/common/ScriptedPrompter.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby {
namespace {

// Reads the server's database directly (read-only) to see what the reports left there.
class Database {
 public:
  explicit Database(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Database() { sqlite3_close(db_); }

  // Every row of a query with one text parameter, each row's columns as texts.
  std::vector<std::vector<std::string>> rows(const char* sql, const std::string& parameter) {
    sqlite3_stmt* statement = nullptr;
    std::vector<std::vector<std::string>> out;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_bind_text(statement, 1, parameter.data(), static_cast<int>(parameter.size()),
                      SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
        row.emplace_back(text ? std::string(text, sqlite3_column_bytes(statement, c)) : "");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// A phone identity with a value in every field the report sends, awkward ones included.
PhoneIdentity SamplePhone(const std::string& imei) {
  PhoneIdentity id;
  id.clear();
  const char model[] = "VX-9000";
  std::memcpy(id.info + PhoneIdentity::kModel, model, sizeof model);
  const char flashstrap[] = "FS_12";
  std::memcpy(id.info + PhoneIdentity::kFlashstrap, flashstrap, sizeof flashstrap);
  const std::uint32_t cpinfo = 0x89ABCDEFu;
  std::memcpy(id.info + PhoneIdentity::kCpinfo, &cpinfo, sizeof cpinfo);
  id.info[PhoneIdentity::kBandmapType] = 200;
  id.info[PhoneIdentity::kBandmapVer] = 7;
  id.info[PhoneIdentity::kImsiPos] = 1;
  id.info[PhoneIdentity::kImsiPosMin] = 2;
  id.info[PhoneIdentity::kImsiPosMax] = 250;
  id.info[PhoneIdentity::kImsiValue] = 255;
  id.info[PhoneIdentity::kSubsidy] = 0;
  id.info[PhoneIdentity::kSimType] = 3;
  setSlot(id.csd_ver, "AB12Cd");
  setSlot(id.spc1, "0001");
  setSlot(id.spc2, "0002");
  setSlot(id.spc3, "FFFF");
  setSlot(id.cpmask, "0F0F0F0F0F0F0F0F");
  setSlot(id.imei, imei);
  setSlot(id.sn, "SN12345678");
  setSlot(id.cp_ver, "01.2A");
  id.rom = 131;
  setSlot(id.sw_ver, "V1.02");
  setSlot(id.sub_id, "7");
  id.sw_type = 42;
  setSlot(id.imsi_bcd, "31026012");
  setSlot(id.plmn, "310260");
  setSlot(id.home_mmn, "310-26");
  setSlot(id.sim_id, "8901260123456789");
  setSlot(id.phone_num, "+1 555 <123> & 4");
  id.fdi_space = 123456;
  id.total_fdi = 2147483647;
  id.dav_space = 0;
  const std::uint32_t totalDav = 0xFFFFFFF0u;  // above 2147483647: sent negative
  std::memcpy(&id.total_dav, &totalDav, sizeof totalDav);
  setSlot(id.jam_version, "1.0.3");
  setSlot(id.amp_version, "02.01.00");
  setSlot(id.kvm_version, "K2");
  return id;
}

// The report's identity fields, in order, as SamplePhone should send them.
std::vector<std::pair<std::string, std::string>> SampleFields(const std::string& imei) {
  return {{"csd_ver", "ab12cd"},
          {"spc1", "0001"},
          {"spc2", "0002"},
          {"spc3", "FFFF"},
          {"cpmask", "0F0F0F0F0F0F0F0F"},
          {"imei", imei},
          {"sn", "SN12345678"},
          {"model", "VX-9000"},
          {"cp_ver", "01.2A"},
          {"rom", "131"},
          {"sw_ver", "V1.02"},
          {"sub_id", "7"},
          {"sw_type", "42"},
          {"flashstrap", "FS_12"},
          {"cpinfo", "-1985229329"},
          {"bandmaptype", "200"},
          {"bandmap_ver", "7"},
          {"imsi_bcd", "31026012"},
          {"imsi_pos", "1"},
          {"imsi_posmin", "2"},
          {"imsi_posmax", "250"},
          {"imsi_value", "255"},
          {"subsidy", "0"},
          {"plmn", "310260"},
          {"home_mmn", "310-26"},
          {"sim_type", "3"},
          {"sim_id", "8901260123456789"},
          {"phone_num", "+1 555 <123> & 4"},
          {"fdi_space", "123456"},
          {"total_fdi", "2147483647"},
          {"dav_space", "0"},
          {"total_dav", "-16"},
          {"jam_version", "1.0.3"},
          {"amp_version", "02.01.00"},
          {"kvm_version", "K2"}};
}

class ServerOperations : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ClearProxyEnvironment();
    server = new test::DevServer();
    server->addUser("both", "pw-both", true, true);
    server->addUser("ringer", "pw-ringer", true, false);
    server->addUser("painter", "pw-painter", false, true);
    server->addUser("plain", "pw-plain", false, false);
    server->addUser("locker", "right", true, true);
    server->addUser("gone", "pw-gone", true, true);
    server->runCommand({"user", "set", "gone", "--disable"});
    server->addUser("reporter", "pw-reporter", true, true, 3);
    server->addUser("limited", "pw-limited", true, true, 1);
    server->addUser("o'<b>&+%= x", "p&<'%+= w", true, false);
    server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    context.siteUrl = server->siteUrl();
    context.caFile = server->caFile();
    context.prompter = &prompter;
    context.cookies = &jar;
    context.rememberedProxy = &remembered;
  }

  int login(const std::string& user, const std::string& password, AccountRights& rights) {
    ServerConnection connection(context);
    if (connection.Open() != 1) return 99;
    return connection.Login(user, password, rights);
  }

  static test::DevServer* server;
  test::ScriptedPrompter prompter;
  CookieJar jar;
  ProxyCredentials remembered;
  ServerContext context;
};

test::DevServer* ServerOperations::server = nullptr;

struct RightsCase {
  std::string user;
  std::string password;
  AccountRights rights;
};

TEST_F(ServerOperations, LoginGrantsTheAccountsRights) {
  const std::vector<RightsCase> cases = {
      {"both", "pw-both", {1, 1}},       {"ringer", "pw-ringer", {0, 1}},
      {"painter", "pw-painter", {1, 0}}, {"plain", "pw-plain", {0, 0}},
      {"BOTH", "pw-both", {1, 1}},  // the server knows its users in any letter case
  };
  for (const auto& c : cases) {
    AccountRights rights{-5, -5};
    EXPECT_EQ(login(c.user, c.password, rights), 1) << c.user << "\n" << server->log();
    EXPECT_EQ(rights.wallpaper, c.rights.wallpaper) << c.user;
    EXPECT_EQ(rights.ringTones, c.rights.ringTones) << c.user;
  }
  EXPECT_TRUE(prompter.prompts().empty());
}

TEST_F(ServerOperations, EachRefusedLoginHasItsResultAndLeavesTheRightsAlone) {
  const std::vector<std::tuple<std::string, std::string, int>> cases = {
      {"plain", "wrong", -1}, {"plain", "PW-PLAIN", -1}, {"plain", "", -1},
      {"nobody", "pw", -2},   {"gone", "pw-gone", -4},   {"gone", "wrong", -4},
  };
  for (const auto& [user, password, result] : cases) {
    AccountRights rights{7, 9};
    EXPECT_EQ(login(user, password, rights), result) << user << "/" << password;
    EXPECT_EQ(rights.wallpaper, 7);
    EXPECT_EQ(rights.ringTones, 9);
  }
  AccountRights rights;
  EXPECT_EQ(login("plain", "pw-plain", rights), 1) << "a good password clears the count";
}

TEST_F(ServerOperations, WrongPasswordsLockTheAccount) {
  AccountRights rights;
  int results[6];
  for (int& r : results) r = login("locker", "wrong", rights);
  // Four plain refusals, the fifth locks; from then on even the right password is refused.
  EXPECT_EQ(std::vector<int>(results, results + 6), (std::vector<int>{-1, -1, -1, -1, -3, -3}));
  EXPECT_EQ(login("locker", "right", rights), -3);
}

TEST_F(ServerOperations, ReportsNeedTheLoginSessionAndShowInTheHistory) {
  const PhoneIdentity phone = SamplePhone("35123456789012A");
  {
    // Without the session cookie of a login the server records nothing.
    ServerConnection stranger(context);
    ASSERT_EQ(stranger.Open(), 1);
    EXPECT_EQ(stranger.ReportUpdate(phone, "reporter", "sneaky.jad", 1), 0);
  }
  AccountRights rights;
  ASSERT_EQ(login("reporter", "pw-reporter", rights), 1);

  ServerConnection connection(context);  // one connection for a whole run of reports
  ASSERT_EQ(connection.Open(), 1);
  EXPECT_EQ(connection.ReportUpdate(phone, "reporter", "game.jad", 12345), 1);
  // The server refuses a negative size (a 400), and records nothing of it.
  EXPECT_EQ(connection.ReportUpdate(phone, "reporter", "second.jad", -1), 0);

  // The request as it went out: the identity, then user, file, size, operation, timestamp.
  const auto expected = SampleFields("35123456789012A");
  const auto& names = connection.request().names();
  const auto& values = connection.request().values();
  ASSERT_EQ(names.size(), 40u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(names[i], expected[i].first) << i;
    EXPECT_EQ(values[i], expected[i].second) << names[i];
  }
  EXPECT_EQ(
      std::vector<std::string>(names.begin() + 35, names.end()),
      (std::vector<std::string>{"username", "filename", "filesize", "operation", "timestamp"}));
  EXPECT_EQ(values[35], "reporter");
  EXPECT_EQ(values[36], "second.jad");
  EXPECT_EQ(values[37], "-1");
  EXPECT_EQ(values[38], "update");
  EXPECT_EQ(connection.ReportUpdate(phone, "reporter", "second.jad", 0), 1);

  // What the server kept of the last report, field by field.
  Database db(server->dbPath());
  auto stored = db.rows(
      "SELECT i.name, i.value FROM download_identity i JOIN downloads d ON d.id = i.download_id "
      "JOIN accounts a ON a.id = d.account_id WHERE a.name = ?1 AND d.filename = 'game.jad' "
      "ORDER BY i.position",
      "reporter");
  ASSERT_EQ(stored.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(stored[i], (std::vector<std::string>{expected[i].first, expected[i].second})) << i;

  std::string answer;
  ASSERT_EQ(connection.GetHistory("reporter", answer), 1);
  ServerReply reply;
  ASSERT_EQ(reply.Load(answer), 0) << answer;
  EXPECT_EQ(reply.GetVar("status", 0), "VALID");
  EXPECT_EQ(reply.GetVar("num_entries", 0), "2");
  EXPECT_EQ(reply.GetVar("phone_limit", 0), "3");
  EXPECT_EQ(reply.StructCount("ENTRIES"), 2);
  EXPECT_EQ(reply.GetStructVar("ENTRIES", "filename", 0), "game.jad");
  EXPECT_EQ(reply.GetStructVar("ENTRIES", "filesize", 0), "12345");
  EXPECT_EQ(reply.GetStructVar("ENTRIES", "filename", 1), "second.jad");
  EXPECT_EQ(reply.GetStructVar("ENTRIES", "filesize", 1), "0");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(reply.GetStructVar("ENTRIES", "IMEI", i), "35123456789012A");
    EXPECT_FALSE(reply.GetStructVar("ENTRIES", "date", i).empty());
  }
}

TEST_F(ServerOperations, ANewPhonePastTheLimitDisablesTheAccount) {
  AccountRights rights;
  ASSERT_EQ(login("limited", "pw-limited", rights), 1);
  ServerConnection connection(context);
  ASSERT_EQ(connection.Open(), 1);
  EXPECT_EQ(connection.ReportUpdate(SamplePhone("350000000000001"), "limited", "a.jad", 10), 1);
  EXPECT_EQ(connection.ReportUpdate(SamplePhone("350000000000001"), "limited", "b.jad", 10), 1)
      << "the same phone again is within the limit";
  EXPECT_EQ(connection.ReportUpdate(SamplePhone("350000000000002"), "limited", "c.jad", 10), -1);
  EXPECT_EQ(login("limited", "pw-limited", rights), -4);
  EXPECT_EQ(connection.ReportUpdate(SamplePhone("350000000000001"), "limited", "d.jad", 10), 0)
      << "a disabled account's session records nothing more";
}

TEST_F(ServerOperations, AwkwardNamesReachTheServerUnchanged) {
  const std::string user = "o'<b>&+%= x";
  const std::string file = "a<b>&'+%=\" c%41.jad";
  AccountRights rights;
  ASSERT_EQ(login(user, "p&<'%+= w", rights), 1) << server->log();
  EXPECT_EQ(rights.ringTones, 1);
  ServerConnection connection(context);
  ASSERT_EQ(connection.Open(), 1);
  ASSERT_EQ(connection.ReportUpdate(SamplePhone("35AAAAAAAAAAAAA"), user, file, 77), 1)
      << server->log();

  Database db(server->dbPath());
  auto rows = db.rows(
      "SELECT a.name, d.filename, d.filesize FROM downloads d "
      "JOIN accounts a ON a.id = d.account_id WHERE a.name = ?1",
      user);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{user, file, "77"}));
  auto phoneNumber = db.rows(
      "SELECT value FROM download_identity WHERE name = 'phone_num' AND "
      "download_id IN (SELECT d.id FROM downloads d JOIN accounts a ON "
      "a.id = d.account_id WHERE a.name = ?1)",
      user);
  ASSERT_EQ(phoneNumber.size(), 1u);
  EXPECT_EQ(phoneNumber[0][0], "+1 555 <123> & 4");

  std::string answer;
  ASSERT_EQ(connection.GetHistory(user, answer), 1);
  ServerReply reply;
  ASSERT_EQ(reply.Load(answer), 0);
  EXPECT_EQ(reply.GetStructVar("ENTRIES", "filename", 0), file);
}

TEST_F(ServerOperations, TheRunCaIsNeededToTrustTheServer) {
  context.caFile.clear();
  AccountRights rights{3, 3};
  EXPECT_EQ(login("both", "pw-both", rights), 0);
  ASSERT_EQ(prompter.messages().size(), 1u);
  EXPECT_EQ(prompter.messages()[0].rfind("The server's certificate could not be verified: ", 0),
            0u);
  EXPECT_EQ(prompter.prompts()[0].caption, "Tarrowby");
  EXPECT_EQ(rights.wallpaper, 3);

  prompter.clearPrompts();
  context.caFile = server->caFile();
  EXPECT_EQ(login("both", "pw-both", rights), 1);
  EXPECT_TRUE(prompter.prompts().empty());
}

// "getds" from servers of their own: one serving a chosen body, one cutting it short.
TEST(ServerRevealRoutine, TheBodyIsReadWholeAndAShortOneIsRefused) {
  test::ClearProxyEnvironment();
  test::DevServer whole;
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 131) >> 3);
  const std::string bodyFile = whole.dir() + "/getds.bin";
  std::ofstream(bodyFile, std::ios::binary) << bytes;
  whole.start({"--getds-file", bodyFile});

  test::ScriptedPrompter prompter;
  ServerContext context;
  context.prompter = &prompter;
  context.siteUrl = whole.siteUrl();
  context.caFile = whole.caFile();
  {
    ServerConnection connection(context);
    ASSERT_EQ(connection.Open(), 1);
    std::vector<std::uint8_t> block;
    ASSERT_EQ(connection.GetRevealRoutine(block), 1) << whole.log();
    EXPECT_EQ(std::string(block.begin(), block.end()), bytes);
  }

  test::DevServer cut;
  cut.start({"--getds-file", bodyFile, "--short-getds"});
  context.siteUrl = cut.siteUrl();
  context.caFile = cut.caFile();
  ServerConnection connection(context);
  ASSERT_EQ(connection.Open(), 1);
  std::vector<std::uint8_t> block;
  EXPECT_EQ(connection.GetRevealRoutine(block), 0) << cut.log();
  EXPECT_TRUE(block.empty());
  EXPECT_TRUE(prompter.prompts().empty());
}

}  // namespace
}  // namespace tarrowby
