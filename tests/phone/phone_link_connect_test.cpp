// Connect, directory and disconnect against the virtual phone over a pseudo-terminal.
#include <algorithm>
#include <cstring>

#include "LinkTestSupport.h"
#include "common/RevealText.h"
#include "phone/PhoneMessages.h"
#include "vesk/vusb.h"

using namespace tarrowby;
using namespace tarrowby::test;

namespace {

// A phone whose every field differs from the default phone, so each value seen in the record
// can only have come from this profile.
const char* kProfile = R"(model = TB-7
serial = SER0000042
imei = 35ABCDEF012345
sw_type = 12
flashstrap = FLASH-9
cpinfo = 0x0A0B0C0D
rom = 30 1
cp_ver = 0f.e1
csd_ver = c04.05.06
sw_ver = K02.03.04
bandmaptype = 7
bandmap_ver = 9
spc1 = none
spc2 = beef
spc3 = none
imsi = 0a1b2c3d
plmn = 11223344
home_mmn = 55667788
imsi_pos = 4
imsi_posmin = 2
imsi_posmax = 8
imsi_value = 6
subsidy = 1
sim_type = 2
sub_id = Z
sim_id = 8901260123456789
phone_number = 15551234567
tiering = a1b2c3d4e5f60718
amp_version = 02.50.00
jam_version = MIDP-2.0
kvm_version = CLDC-1.1
sw_version = R77.66.55
data_total = 200000
program_total = 3000000
)";

// port and usb go into the start request; logged is the line the phone writes for the identity
// connection over that transport.
struct Transport {
  const char* what;
  int port;
  bool usb;
  const char* logged;  // how the phone logs the identity connection
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const Transport& c, std::ostream* os) { *os << c.what; }

class PhoneLinkConnect : public LinkFixture, public ::testing::WithParamInterface<Transport> {};

}  // namespace

TEST_P(PhoneLinkConnect, FillsIdentitySpaceVersionsAndDirectoryThenDisconnects) {
  const Transport t = GetParam();
  // startPhone takes the port, the USB flag, the profile text and the fault script.
  startPhone({t.port, t.usb, kProfile, ""});
  link->SetLoggedIn(1);

  // Connect returns 1 once the identity connection, the request channel and the directory read
  // have all gone through.
  ASSERT_EQ(link->Connect(), 1) << phone->log();
  EXPECT_EQ(link->IsConnected(), 1);
  EXPECT_TRUE(prompter.script.messages().empty());
  EXPECT_EQ(wait.depth(), 0);
  EXPECT_EQ(countInLog(*phone, t.logged), 1);
  // The start request carries the port, then 1 for USB or 0 for serial as its last field.
  EXPECT_EQ(countInLog(*phone, "request start \"5 " + std::to_string(t.port) +
                                   (t.usb ? " 1" : " 0") + "\""),
            1)
      << phone->log();
  // One connect attempt and the pause after closing the identity connection.
  EXPECT_EQ(clock.requestedMs(), 500 + 1000);

  PhoneIdentity id;
  // CopyIdentity hands out the link's record byte for byte.
  link->CopyIdentity(id);
  EXPECT_EQ(std::memcmp(&id, &link->identity(), sizeof id), 0);
  EXPECT_EQ(id.model(), "TB-7");
  EXPECT_EQ(id.flashstrap(), "FLASH-9");
  EXPECT_EQ(id.cpinfo(), 0x0A0B0C0Du);
  EXPECT_EQ(id.infoByte(PhoneIdentity::kBandmapType), 7);
  EXPECT_EQ(id.infoByte(PhoneIdentity::kBandmapVer), 9);
  EXPECT_EQ(id.infoByte(PhoneIdentity::kImsiPos), 4);
  EXPECT_EQ(id.infoByte(PhoneIdentity::kImsiPosMin), 2);
  EXPECT_EQ(id.infoByte(PhoneIdentity::kImsiPosMax), 8);
  EXPECT_EQ(id.infoByte(PhoneIdentity::kImsiValue), 6);
  EXPECT_EQ(id.infoByte(PhoneIdentity::kSubsidy), 1);
  EXPECT_EQ(id.infoByte(PhoneIdentity::kSimType), 2);
  EXPECT_EQ(slotText(id.phone_num), "15551234567");
  EXPECT_EQ(slotText(id.sim_id), "8901260123456789");
  // The profile's fourteen hex digits come back in lower case with the added 0.
  EXPECT_EQ(slotText(id.imei), "35abcdef0123450");
  EXPECT_EQ(slotText(id.sn), "SER0000042");
  EXPECT_EQ(id.sw_type, 12);
  // "30 1" is read as 30 and 1, so rom is 301 % 256 = 45.
  EXPECT_EQ(id.rom, 301 % 256);
  // cp_ver comes back in upper case, unlike the profile's "0f.e1".
  EXPECT_EQ(slotText(id.cp_ver), "0F.E1");
  EXPECT_EQ(slotText(id.csd_ver), "c04.05.06");
  // spc1 and spc3 are "none" in the profile, so their slots show "0000".
  EXPECT_EQ(slotText(id.spc1), "0000");
  EXPECT_EQ(slotText(id.spc2), "beef");
  EXPECT_EQ(slotText(id.spc3), "0000");
  EXPECT_EQ(slotText(id.imsi_bcd), "0a1b2c3d");
  EXPECT_EQ(slotText(id.plmn), "11223344");
  EXPECT_EQ(slotText(id.home_mmn), "55667788");
  EXPECT_EQ(slotText(id.sub_id), "Z");
  EXPECT_EQ(slotText(id.cpmask), "a1b2c3d4e5f60718");

  // The request channel replaced the identity stage's sw_ver with the phone's own text.
  std::string amp, jam, kvm, sw;
  // GetVersions reports the four version texts that the request channel read.
  link->GetVersions(amp, jam, kvm, sw);
  EXPECT_EQ(amp, "02.50.00");
  EXPECT_EQ(jam, "MIDP-2.0");
  EXPECT_EQ(kvm, "CLDC-1.1");
  EXPECT_EQ(sw, "R77.66.55");

  std::int32_t fdiSpace = -1, totalFdi = -1, davSpace = -1, totalDav = -1;
  // With nothing installed, each free counter equals its total.
  EXPECT_EQ(link->GetSpace(fdiSpace, totalFdi, davSpace, totalDav), 1);
  EXPECT_EQ(totalFdi, 200000);
  EXPECT_EQ(fdiSpace, 200000);
  EXPECT_EQ(totalDav, 3000000);
  EXPECT_EQ(davSpace, 3000000);
  // The phone holds nothing yet: the connect's directory read emptied the list.
  EXPECT_EQ(list.clears, 1);
  EXPECT_TRUE(list.rows.empty());

  // Disconnect ends the channel once, clears the identity to zeros and leaves the wait down.
  link->Disconnect();
  EXPECT_EQ(link->IsConnected(), 0);
  EXPECT_TRUE(allZero(link->identity()));
  EXPECT_EQ(wait.depth(), 0);
  EXPECT_EQ(countInLog(*phone, "request end"), 1);
  EXPECT_EQ(link->ReadDirectory(), 0) << "no directory without a channel";
}

INSTANTIATE_TEST_SUITE_P(Transports, PhoneLinkConnect,
                         ::testing::Values(Transport{"serial", 1, false,
                                                     "request connect (serial) -> 0"},
                                           Transport{"usb", 4, true, "request connect (usb) -> 0"}),
                         [](const auto& info) { return std::string(info.param.what); });

// Game is installed twice, so it shows as Update at its 1.1 size of 3072; Old is then uninstalled
// on the phone; the ring tone and the wallpaper are content.
TEST_F(LinkFixture, DirectoryShowsWhatThePhoneHoldsWithStatesSizesAndSpace) {
  startPhone({1, false, kProfile, ""});
  TempFolder files{"tarrowby-link"};
  link->SetLoggedIn(1);
  ASSERT_EQ(link->Connect(), 1) << phone->log();

  // Content installed through the same libraries, as the loader views do it.
  ASSERT_EQ(installApplication(writeApplication(files.path(), "Game", "1.0", 2048)), 0)
      << phone->log();
  ASSERT_EQ(installApplication(writeApplication(files.path(), "Game", "1.1", 3072)), 0)
      << phone->log();
  ASSERT_EQ(installApplication(writeApplication(files.path(), "Old", "1.0", 1024)), 0)
      << phone->log();
  ASSERT_EQ(installContent("Ring.mid", midiType0(100), VUSB_REQUEST_RINGTONE), 0) << phone->log();
  ASSERT_EQ(installContent("Sky.gif", gif(1536), VUSB_REQUEST_WALLPAPER), 0) << phone->log();
  phone->uninstall("Old.jar");

  // A stale row put in first must be gone afterwards, because ReadDirectory clears the list before
  // it adds rows.
  list.rows.push_back({"stale row", "", 99});
  ASSERT_EQ(link->ReadDirectory(), 1);
  EXPECT_EQ(wait.depth(), 0);
  std::vector<std::pair<std::string, std::string>> shown;
  // itemData still follows position, but the phone's order is not asserted, so the rows are sorted
  // before comparison.
  for (std::size_t i = 0; i < list.rows.size(); ++i) {
    EXPECT_EQ(list.rows[i].itemData, static_cast<int>(i));
    shown.emplace_back(list.rows[i].text, list.rows[i].size);
  }
  std::sort(shown.begin(), shown.end());
  // Ring.mid is 100 bytes, and 100 / 1024 = 0.098, which rounds to 0.10.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Game.jar (Update)", "  3.00 KBytes"},
      {"Old.jar (Uninstalled)", "  1.00 KBytes"},
      {"Ring.mid (Installed)", "  0.10 KBytes"},
      {"Sky.gif (Installed)", "  1.50 KBytes"},
  };
  EXPECT_EQ(shown, expected);

  // The counters were read again: ring tones and wallpapers take data space, installed
  // applications program space; an uninstalled one takes none.
  std::int32_t fdiSpace, totalFdi, davSpace, totalDav;
  link->GetSpace(fdiSpace, totalFdi, davSpace, totalDav);
  EXPECT_EQ(totalFdi, 200000);
  // 200000 - 100 - 1536 = 198364 and 3000000 - 3072 = 2996928; only Game's latest size counts
  // against program space.
  EXPECT_EQ(fdiSpace, 200000 - 100 - 1536);
  EXPECT_EQ(totalDav, 3000000);
  EXPECT_EQ(davSpace, 3000000 - 3072);
  EXPECT_TRUE(prompter.script.messages().empty());
}

// Each fault makes ReadDirectory return 0 with no message, no clear and the wait down, so the
// earlier list stays as it was.
TEST_F(LinkFixture, DirectoryReadFailureLeavesTheListAndSaysNothing) {
  startPhone({1, false, kProfile, ""});
  link->SetLoggedIn(1);
  ASSERT_EQ(link->Connect(), 1) << phone->log();
  ASSERT_EQ(installContent("Ring.mid", midiType0(2048), VUSB_REQUEST_RINGTONE), 0);
  ASSERT_EQ(link->ReadDirectory(), 1);
  ASSERT_EQ(list.rows.size(), 1u);
  const int clearsBefore = list.clears;

  struct Case {
    const char* faults;
  };
  // The faults hit the directory request and the device information read.
  for (const Case c : {Case{"dir code 7"}, Case{"devinfo code 6"}, Case{"dir busy"}}) {
    phone->setFaults(c.faults);
    EXPECT_EQ(link->ReadDirectory(), 0) << c.faults;
    EXPECT_EQ(list.clears, clearsBefore) << c.faults;
    ASSERT_EQ(list.rows.size(), 1u) << c.faults;
    EXPECT_EQ(list.rows[0].text, "Ring.mid (Installed)");
    EXPECT_EQ(wait.depth(), 0);
  }
  EXPECT_TRUE(prompter.script.messages().empty());
  phone->setFaults("");
  // Once the faults are cleared, the read works again and clears the list one more time.
  EXPECT_EQ(link->ReadDirectory(), 1);
  EXPECT_EQ(list.clears, clearsBefore + 1);
}

TEST_F(LinkFixture, NotLoggedInRefusesWithoutTouchingThePhone) {
  startPhone({1, false, kProfile, ""});
  // Refused before any wait begins and before any request reaches the phone.
  EXPECT_EQ(link->Connect(), -1) << "never logged in";
  link->SetLoggedIn(1);
  // Logging in and then out again counts as not logged in.
  link->SetLoggedIn(0);
  EXPECT_EQ(link->Connect(), -1) << "logged out again";
  const auto prompts = prompter.script.prompts();
  ASSERT_EQ(prompts.size(), 2u);
  for (const auto& p : prompts) {
    EXPECT_EQ(p.text, RevealText(Protected::NotLoggedInMessage));
    EXPECT_EQ(p.caption, "Tarrowby");
    EXPECT_EQ(p.buttons, Buttons::Ok);
  }
  EXPECT_EQ(wait.begins(), 0);
  EXPECT_EQ(link->IsConnected(), 0);
  EXPECT_EQ(countInLog(*phone, "request "), 0) << phone->log();
}

namespace {

// limit is the account's phone limit, imeis the phones already on its list, and warned whether
// this connect should show the limit warning.
struct LimitCase {
  const char* what;
  int limit;
  std::vector<std::string> imeis;  // the account's phone list
  bool warned;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

class PhoneLimitWarning : public LinkFixture, public ::testing::WithParamInterface<LimitCase> {};

}  // namespace

// The cases warn only when the list holds exactly limit phones and this phone's IMEI, compared
// without regard to case, is not among them; a list already past its limit gets no warning.
TEST_P(PhoneLimitWarning, ShownOnlyWhenThisPhoneWouldGoPastAFullList) {
  const LimitCase c = GetParam();
  TestAccount account(c.limit, c.imeis);
  startPhone({1, false, kProfile, ""});
  // The account is set before Connect, which checks its list during the connect.
  link->setAccount(&account);
  link->SetLoggedIn(1);

  EXPECT_EQ(link->Connect(), 1) << "the connect goes on either way";
  const auto prompts = prompter.script.prompts();
  if (c.warned) {
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, kPhoneLimitWarning);
    EXPECT_EQ(prompts[0].text,
              "WARNING:  Downloading to this phone will exceed your current phone limit and your "
              "developer login will be disabled.");
    EXPECT_EQ(prompts[0].caption, "Tarrowby");
    EXPECT_EQ(prompts[0].buttons, Buttons::Ok);
    // Unlike the channel errors, this warning is shown with the wait still at depth 1.
    EXPECT_EQ(prompter.depths(), std::vector<int>{1}) << "shown with the wait still up";
  } else {
    EXPECT_TRUE(prompts.empty());
  }
}

// 35abcdef0123450 is this profile's IMEI text, so those cases put this phone on the list; a limit
// of 0 with an empty list still counts as full.
INSTANTIATE_TEST_SUITE_P(
    Accounts, PhoneLimitWarning,
    ::testing::Values(
        LimitCase{"full_list_without_this_phone", 2, {"490154203237518", "352099001761481"}, true},
        LimitCase{"full_list_with_this_phone_in_upper_case",
                  2,
                  {"490154203237518", "35ABCDEF0123450"},
                  false},
        LimitCase{"full_list_with_this_phone", 1, {"35abcdef0123450"}, false},
        LimitCase{"room_left", 3, {"490154203237518", "352099001761481"}, false},
        LimitCase{"list_already_past_its_limit", 1, {"490154203237518", "352099001761481"}, false},
        LimitCase{"empty_list_limit_zero", 0, {}, true}),
    [](const auto& info) { return std::string(info.param.what); });

// With no account set, there is no list to check and no warning.
TEST_F(LinkFixture, NoAccountListMeansNoWarning) {
  startPhone({1, false, kProfile, ""});
  link->SetLoggedIn(1);
  EXPECT_EQ(link->Connect(), 1);
  EXPECT_TRUE(prompter.script.messages().empty());
}
