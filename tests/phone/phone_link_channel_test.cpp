// The request channel's failure paths against the virtual phone, and ReportChannelError.
#include <thread>

#include "LinkTestSupport.h"
#include "phone/ChannelErrors.h"
#include "vesk/vusb.h"

using namespace tarrowby;
using namespace tarrowby::test;

namespace {

// profile is the virtual phone's settings text and faults its failure script; result is the return
// expected from Connect, and message is the text of the single prompt.
struct ChannelCase {
  const char* what;
  const char* profile;
  const char* faults;
  int result;
  const char* message;
  bool closedLikeDisconnect;  // the channel was ended on a worker and the record cleared
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.what; }

class ChannelFailures : public LinkFixture, public ::testing::WithParamInterface<ChannelCase> {};

// Shared by start code 44 and by both too-old phone software cases.
const char* kIncompatible =
    "This version of ZAV is not compatible with the software in the phone that was connected.  "
    "Please download the latest version of ZAV.";

}  // namespace

TEST_P(ChannelFailures, ReportedOnceAndLeftClosed) {
  const ChannelCase c = GetParam();
  startPhone({1, false, c.profile, c.faults});
  // Connect refuses with -1, and sends nothing to the phone, unless the user is logged in, so
  // every case logs in first.
  link->SetLoggedIn(1);

  // In every row of the table, -2 goes with a channel ended like a disconnect and -1 with the
  // identity stage kept.
  EXPECT_EQ(link->Connect(), c.result) << phone->log();
  EXPECT_EQ(link->IsConnected(), 0);
  const auto prompts = prompter.script.prompts();
  ASSERT_EQ(prompts.size(), 1u) << phone->log();
  EXPECT_EQ(prompts[0].text, c.message);
  EXPECT_EQ(prompts[0].caption, "Tarrowby");
  EXPECT_EQ(prompts[0].buttons, Buttons::Ok);
  EXPECT_EQ(prompts[0].icon, Icon::Exclamation);
  // The single prompt was shown at wait depth 0, and nothing raised the wait again afterwards.
  EXPECT_EQ(prompter.depths(), std::vector<int>{0}) << "the wait is taken down for the message";
  EXPECT_EQ(wait.depth(), 0);
  EXPECT_EQ(countInLog(*phone, "request end"), c.closedLikeDisconnect ? 1 : 0) << phone->log();
  if (c.closedLikeDisconnect) {
    EXPECT_TRUE(allZero(link->identity()));
  } else {
    // This IMEI text comes from the default phone's identity connection, which succeeded before
    // the channel failed.
    EXPECT_EQ(slotText(link->identity().imei), "351234567890120") << "identity stage kept";
  }
  // A failed connect never asks for the directory and never touches the list.
  EXPECT_EQ(countInLog(*phone, "request dir"), 0);
  EXPECT_TRUE(list.rows.empty());
  EXPECT_EQ(list.clears, 0);

  // With the fault gone, the next connect opens the channel again.
  if (std::string(c.faults).empty()) return;
  // Profile-only cases have no fault to remove and stop above; the others clear the fault and the
  // prompts, and a retry that returns 1 shows the failure left nothing open that blocks the next
  // start.
  phone->setFaults("");
  prompter.script.clearPrompts();
  EXPECT_EQ(link->Connect(), 1) << phone->log();
  EXPECT_TRUE(prompter.script.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    FaultScripts, ChannelFailures,
    ::testing::Values(
        ChannelCase{"start_fails_with_44", "", "start code 44", -2, kIncompatible, true},
        ChannelCase{"start_fails_with_another_code", "", "start code 30", -1,
                    "The com port is in use\n\nClose any other applications that may be using the "
                    "com port.  ",
                    false},
        ChannelCase{"start_phone_busy", "", "start busy", -1,
                    "The phone is currently busy performing another operation.  Please wait until "
                    "the phone is finished and then try again.",
                    false},
        ChannelCase{"start_fails_with_10_and_the_phones_response", "", "start code 10", -1,
                    "Unable to read the file: fault: code 10", false},
        ChannelCase{"start_fails_with_an_unnamed_code", "", "start code 35", -1,
                    "Application Error: 35", false},
        ChannelCase{"device_information_fails", "", "devinfo code 6", -2,
                    "The phone is not responding\n\nPlease check your connections and make sure "
                    "the phone is on.  You may need to turn the phone off and then on.",
                    true},
        ChannelCase{"phone_software_too_old", "amp_version = 01.99.99\n", "", -2, kIncompatible,
                    true},
        ChannelCase{"phone_software_too_old_by_letter", "amp_version = 01.ZZ\n", "", -2,
                    kIncompatible, true}),
    [](const auto& info) { return std::string(info.param.what); });

// 02.00.00 exactly, 02.00.00 with a trailing letter and the bare 2 all pass, while 01.99.99 and
// 01.ZZ in the failure table are refused.
TEST_F(LinkFixture, MinimumPhoneSoftwareIsEnough) {
  for (const char* amp : {"02.00.00", "02.00.00a", "2"}) {
    startPhone({1, false, std::string("amp_version = ") + amp + "\n", ""});
    link->SetLoggedIn(1);
    EXPECT_EQ(link->Connect(), 1) << amp;
    EXPECT_TRUE(prompter.script.messages().empty()) << amp;
    // Disconnecting before the next iteration lets each version start a fresh phone and get its
    // own connect.
    link->Disconnect();
  }
}

TEST_F(LinkFixture, ReportChannelErrorShowsEachCodesMessage) {
  startPhone({1, false, "", ""});
  struct Case {
    int code;
    std::string text;
  };
  // Codes 3, 14, 44 and 47 have their own texts; 0, 24, 99 and -1 fall back to "Application Error:
  // " and the number; code 47's text keeps its %s unfilled here.
  const Case cases[] = {
      {3,
       "The phone is currently busy performing another operation.  Please wait until the phone is "
       "finished and then try again."},
      {14,
       "The phone's file system is full\n\nUninstall some applications to make more room and try "
       "again."},
      {44, kIncompatible},
      {47,
       "The type of file you are loading is not supported in this phone.\n%s can not be loaded."},
      {0, "Application Error: 0"},
      {99, "Application Error: 99"},
      {24, "Application Error: 24"},
      {-1, "Application Error: -1"},
  };
  // With the wait up at depth 1, each report must take the wait down for the box and then raise it
  // again.
  wait.beginWait();  // as inside a connect or a download
  for (const auto& c : cases) {
    prompter.script.clearPrompts();
    link->ReportChannelError(c.code);
    const auto prompts = prompter.script.prompts();
    ASSERT_EQ(prompts.size(), 1u) << c.code;
    EXPECT_EQ(prompts[0].text, c.text);
    EXPECT_EQ(prompts[0].text, ChannelErrorText(c.code, ""));
    EXPECT_EQ(prompts[0].caption, "Tarrowby");
    EXPECT_EQ(prompts[0].buttons, Buttons::Ok);
    EXPECT_EQ(prompts[0].icon, Icon::Exclamation);
    EXPECT_EQ(wait.depth(), 1) << "the wait is back after the message";
  }
  // One recorded depth per case, and each of them is 0.
  EXPECT_EQ(prompter.depths(), std::vector<int>(std::size(cases), 0));
}

TEST_F(LinkFixture, ReportChannelErrorCodeTenCarriesTheLastResponse) {
  startPhone({1, false, "", ""});
  TempFolder files{"tarrowby-link"};
  link->SetLoggedIn(1);
  ASSERT_EQ(link->Connect(), 1);
  // An install whose files are not there fails with 10; the library's last response says why.
  const std::string missing = files.path() + "/Missing";
  // Installing from a path with no files fails with the read-file code, and the library's last
  // response names the missing .jad.
  ASSERT_EQ(installApplication(missing), VUSB_ERR_READ_FILE);
  const std::string lastResponse = link->libs()->VUSBGetLastResponse();
  ASSERT_NE(lastResponse.find(missing + ".jad"), std::string::npos) << lastResponse;
  link->ReportChannelError(VUSB_ERR_READ_FILE);
  const auto messages = prompter.script.messages();
  ASSERT_EQ(messages.size(), 1u);
  // Code 10 appends that last response to its text.
  EXPECT_EQ(messages[0], "Unable to read the file: " + lastResponse);
}

TEST_F(LinkFixture, ReportChannelErrorFromAWorkerThread) {
  startPhone({1, false, "", ""});
  wait.beginWait();
  // Reported from another thread, the message still appears once and the wait is still restored to
  // depth 1.
  std::thread worker([&] { link->ReportChannelError(VUSB_ERR_NOT_RESPONDING); });
  worker.join();
  const auto prompts = prompter.script.prompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, ChannelErrorText(VUSB_ERR_NOT_RESPONDING, ""));
  EXPECT_EQ(prompts[0].icon, Icon::Exclamation);
  EXPECT_EQ(wait.depth(), 1);
}

TEST_F(LinkFixture, CodeWithoutTextShowsNothing) {
  // Code 23 has an empty message; an empty box would tell the user nothing.
  startPhone({1, false, "", ""});
  wait.beginWait();
  link->ReportChannelError(23);
  EXPECT_TRUE(prompter.script.prompts().empty());
  EXPECT_EQ(wait.depth(), 1);
  // begins stays 1: when there is no message, the wait is neither taken down nor begun again.
  EXPECT_EQ(wait.begins(), 1);
}
