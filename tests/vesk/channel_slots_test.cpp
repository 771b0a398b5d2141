// Several phones at once: each slot's table has a request channel of its own, and a phone that
// stays silent holds up neither another phone's channel nor its identity reads.
#include <chrono>
#include <future>
#include <memory>

#include "VeskTestHelpers.h"

using namespace vesk::test;
using tarrowby::test::PhoneOptions;
using tarrowby::test::VirtualPhone;

namespace {

// Two phones in one ports folder: COM2 (slot 1's table) and COM4 (slot 2's).
class ChannelSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int port : {2, 4}) {
      PhoneOptions o;
      o.port = port;
      o.portsDir = ports.path();
      phones.push_back(std::make_unique<VirtualPhone>(o));
      phones.back()->start();
    }
  }

  static std::int32_t open(const VeskLibraryTable& t, int port) {
    t.VUSBInitDLL(nullptr);
    t.VUSBSetInfo(("8 " + std::to_string(port) + " 0").c_str());
    return t.VUSBStartConn();
  }
  static std::int32_t deviceInfo(const VeskLibraryTable& t) {
    char text[256];
    return t.VUSBGetDeviceInfo(text, sizeof text);
  }

  TempFolder ports{"vesk-test"};
  ScopedEnv portsEnv{"TARROWBY_PORTS", ports.path()};
  ScopedEnv replyTimeout{"TARROWBY_VESK_TIMEOUT_MS", "1500"};
  std::vector<std::unique_ptr<VirtualPhone>> phones;
  const VeskLibraryTable& a = *vesk_channel_table(1);
  const VeskLibraryTable& b = *vesk_channel_table(2);
};

TEST(ChannelSlots, SlotZeroIsTheLibrarysOwnTableAndEachSlotHasItsOwnChannel) {
  EXPECT_EQ(vesk_channel_table(0), vesk_library_table());
  EXPECT_EQ(vesk_channel_table(VESK_MAX_PORTS), nullptr);
  const VeskLibraryTable* first = vesk_channel_table(1);
  const VeskLibraryTable* last = vesk_channel_table(VESK_MAX_PORTS - 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_NE(first->VUSBStartConn, last->VUSBStartConn);
  EXPECT_NE(first->VUSBSendRequest, vesk_library_table()->VUSBSendRequest);
  // The identity and port functions keep a handle per connection and are shared.
  EXPECT_EQ(first->VFLConnect, vesk_library_table()->VFLConnect);
  EXPECT_EQ(first->VeskEnumerateSerialPorts, last->VeskEnumerateSerialPorts);
}

TEST_F(ChannelSlotsTest, TwoChannelsStayOpenTogether) {
  ASSERT_EQ(open(a, 2), 0) << a.VUSBGetLastResponse();
  ASSERT_EQ(open(b, 4), 0) << b.VUSBGetLastResponse();
  // Opening the second left the first open.
  EXPECT_EQ(deviceInfo(a), 0) << a.VUSBGetLastResponse();
  EXPECT_EQ(deviceInfo(b), 0) << b.VUSBGetLastResponse();
  EXPECT_TRUE(phones[0]->waitForLog("request devinfo"));
  EXPECT_TRUE(phones[1]->waitForLog("request devinfo"));
  a.VUSBEndConn();
  a.VUSBClose();
  EXPECT_EQ(deviceInfo(a), VUSB_ERR_NOT_CONNECTED);
  EXPECT_EQ(deviceInfo(b), 0);
  b.VUSBEndConn();
  b.VUSBClose();
}

TEST_F(ChannelSlotsTest, ASilentPhoneHoldsUpNeitherTheOtherChannelNorItsIdentityReads) {
  ASSERT_EQ(open(a, 2), 0);
  ASSERT_EQ(open(b, 4), 0);
  phones[0]->setFaults("devinfo silent\ninfo silent\n");

  auto silent = std::async(std::launch::async, [&] { return elapsedMs([&] { deviceInfo(a); }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the silent call is waiting
  long long other = elapsedMs([&] { EXPECT_EQ(deviceInfo(b), 0); });
  EXPECT_GE(silent.get(), 1400);
  EXPECT_LT(other, 1000);
  a.VUSBClose();
  b.VUSBClose();

  // The identity library (the channels closed, as a connect reads the identity first): one
  // connection per phone, read side by side.
  std::uint16_t ha = 0, hb = 0;
  ASSERT_EQ(a.VFLConnect(&ha, connectParams(2, 8).data()), 0);
  ASSERT_EQ(b.VFLConnect(&hb, connectParams(4, 8).data()), 0);
  auto silentInfo = std::async(std::launch::async, [&] {
    std::uint8_t info[VFL_PHONE_INFO_SIZE];
    return elapsedMs([&] { EXPECT_NE(a.VFLGetPhoneInfo(ha, info), 0); });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  other = elapsedMs([&] {
    std::uint8_t info[VFL_PHONE_INFO_SIZE];
    EXPECT_EQ(b.VFLGetPhoneInfo(hb, info), 0);
  });
  EXPECT_GE(silentInfo.get(), 1400);
  EXPECT_LT(other, 1000);
  a.VFLDisconnect(ha);
  b.VFLDisconnect(hb);
}

}  // namespace
