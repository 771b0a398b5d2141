// The identity stage's failure paths, driven by the virtual phone's fault script: attempts,
// pauses, questions and their answers.
#include "LinkTestSupport.h"
#include "phone/PhoneMessages.h"

using namespace tarrowby;
using namespace tarrowby::test;

namespace {

// One prompt the link is expected to show, its message and its buttons, compared in order with
// what the scripted prompter recorded.
struct Expected {
  const char* text;
  Buttons buttons;
};

// One row of the table below: a phone profile and fault script, the scripted answers, and every
// count the test body checks against the phone's log, the wait and the clock.
struct IdentityCase {
  const char* what;
  // Appended to the virtual phone's profile. An empty string keeps its defaults, while the model,
  // serial and SIM rows set a single value to see it accepted or refused.
  const char* profile;  // extra profile lines
  // The virtual phone's fault script. The rows rely on "once" and "times N" limiting how often the
  // fault fires: after "times 5" a sixth connect succeeds. Without either, the fault fires on
  // every request, so the first row's Retry fails again.
  const char* faults;
  // Only answers that a prompt actually takes count as retries in the test body. Rows that succeed
  // without asking, or end on the Ok-only refusal, queue none.
  std::vector<Answer> answers;  // to the questions, in order
  // 1 for a connected link, 0 otherwise. The test body also derives the expected wait count and
  // IsConnected from it.
  int result;                   // of Connect
  std::vector<Expected> prompts;
  // How often each request line appears in the phone's log. In every row, disconnects is 1
  // whenever one connect was accepted, whether the stage then succeeded or failed, and 0 when
  // every connect was refused.
  int connects, simReads, numberReads, infoReads, tieringReads, disconnects;
  // Sum of all pauses requested of the clock. For example, sim_other_failure_three_attempts
  // expects 500 + 2 × 500 for its three SIM reads, while own_number_three_attempts expects 500 + 3
  // × 500 for its three number reads.
  int pausedMs;  // pauses asked of the clock
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.what; }

// The three prompt kinds of the identity stage. Only the refusal offers Ok alone, so its rows
// queue no answer and never retry.
const Expected kNoPhone{kNoPhoneMessage, Buttons::RetryCancel};
const Expected kReadFailed{kIdentityReadMessage, Buttons::RetryCancel};
const Expected kRefused{kIdentityRefusedMessage, Buttons::Ok};

// Parameterised on IdentityCase. The phone, link, prompter, wait, clock and settings used below
// come from LinkFixture.
class IdentityFailures : public LinkFixture, public ::testing::WithParamInterface<IdentityCase> {};

}  // namespace

// Runs one row: Connect against the faulted phone, then checks the prompts, the wait's begin
// count, every request count, the pauses and the final connection state.
TEST_P(IdentityFailures, AttemptsQuestionsAndResult) {
  const IdentityCase c = GetParam();
  startPhone({1, false, c.profile, c.faults});
  // Answers are queued before Connect because the prompts are shown inside it and take the answers
  // in order.
  for (Answer a : c.answers) prompter.script.queueAnswer(a);
  link->SetLoggedIn(1);

  // The phone's log is attached so that a mismatch shows the whole exchange.
  EXPECT_EQ(link->Connect(), c.result) << phone->log();

  const auto prompts = prompter.script.prompts();
  // A size mismatch stops the test here, since the loop below indexes both lists with the same i.
  ASSERT_EQ(prompts.size(), c.prompts.size()) << phone->log();
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    EXPECT_EQ(prompts[i].text, c.prompts[i].text) << "prompt " << i;
    EXPECT_EQ(prompts[i].buttons, c.prompts[i].buttons) << "prompt " << i;
    // Every prompt carries the same caption, whatever its message.
    EXPECT_EQ(prompts[i].caption, "Tarrowby");
  }
  // Every question is asked with the wait taken down; a Retry puts it up again.
  EXPECT_EQ(prompter.depths(), std::vector<int>(c.prompts.size(), 0));
  // Counts the Retry answers that a prompt took. The bound on prompts.size() skips queued answers
  // that were never asked for.
  int retries = 0;
  for (std::size_t i = 0; i < c.answers.size() && i < prompts.size(); ++i)
    retries += c.answers[i] == Answer::Retry;
  // Example: retry_after_five_failures_connects answers one Retry and connects, so it expects 1 +
  // 1 + 1 = 3 begins. The first row answers Retry then Cancel and fails, so it expects 1 + 1 + 0 =
  // 2.
  EXPECT_EQ(wait.begins(), 1 + retries + (c.result == 1 ? 1 : 0));  // success: + the directory read
  // Every begin must have been ended, including the one the successful directory read adds.
  EXPECT_EQ(wait.depth(), 0);

  // Example: tiering_retry_reads_everything_again expects two of each read after one Retry, yet
  // still only one connect, so the Retry reads again over the connection already open.
  EXPECT_EQ(countInLog(*phone, "request connect"), c.connects) << phone->log();
  EXPECT_EQ(countInLog(*phone, "request simid"), c.simReads) << phone->log();
  EXPECT_EQ(countInLog(*phone, "request number"), c.numberReads) << phone->log();
  EXPECT_EQ(countInLog(*phone, "request info"), c.infoReads) << phone->log();
  EXPECT_EQ(countInLog(*phone, "request tiering"), c.tieringReads) << phone->log();
  EXPECT_EQ(countInLog(*phone, "request disconnect"), c.disconnects) << phone->log();
  // Example: code_1053_then_retry_connects expects 2 × 500 for its two connects, plus 1000 after
  // the successful stage.
  EXPECT_EQ(clock.requestedMs(), c.pausedMs);
  // A failed read, a refusal or a Cancel leaves the link disconnected.
  EXPECT_EQ(link->IsConnected(), c.result == 1 ? 1 : 0);
}

// Pauses: 500 ms after every connect attempt, after each failed read that may be followed by
// another attempt, and 1000 ms after a successful identity stage.
INSTANTIATE_TEST_SUITE_P(
    FaultScripts, IdentityFailures,
    ::testing::Values(IdentityCase{"no_phone_five_silent_attempts_then_retry_makes_one_more",
                                   "",
                                   "connect code 1056",
                                   {Answer::Retry, Answer::Cancel},
                                   0,
                                   {kReadFailed, kReadFailed},
                                   6,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   6 * 500},
                      IdentityCase{"retry_after_five_failures_connects",
                                   "",
                                   "connect code 1056 times 5",
                                   {Answer::Retry},
                                   1,
                                   {kReadFailed},
                                   6,
                                   1,
                                   1,
                                   1,
                                   1,
                                   1,
                                   6 * 500 + 1000},
                      IdentityCase{"code_1053_asks_at_once",
                                   "",
                                   "connect code 1053",
                                   {Answer::Cancel},
                                   0,
                                   {kNoPhone},
                                   1,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   500},
                      IdentityCase{"code_1053_then_retry_connects",
                                   "",
                                   "connect code 1053 once",
                                   {Answer::Retry},
                                   1,
                                   {kNoPhone},
                                   2,
                                   1,
                                   1,
                                   1,
                                   1,
                                   1,
                                   2 * 500 + 1000},
                      IdentityCase{"code_1050_asks_at_once",
                                   "",
                                   "connect code 1050",
                                   {Answer::Cancel},
                                   0,
                                   {kReadFailed},
                                   1,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   500},
                      IdentityCase{"code_1111_asks_at_once",
                                   "",
                                   "connect code 1111",
                                   {Answer::Cancel},
                                   0,
                                   {kReadFailed},
                                   1,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   500},
                      IdentityCase{"code_minus_4_asks_at_once",
                                   "",
                                   "connect code -4",
                                   {Answer::Cancel},
                                   0,
                                   {kReadFailed},
                                   1,
                                   0,
                                   0,
                                   0,
                                   0,
                                   0,
                                   500},
                      IdentityCase{"sim_1030_asks_without_further_sim_reads",
                                   "",
                                   "simid code 1030",
                                   {Answer::Cancel},
                                   0,
                                   {kReadFailed},
                                   1,
                                   1,
                                   0,
                                   0,
                                   0,
                                   1,
                                   500},
                      IdentityCase{"sim_absent_in_the_profile",
                                   "sim = absent\n",
                                   "",
                                   {Answer::Cancel},
                                   0,
                                   {kReadFailed},
                                   1,
                                   1,
                                   0,
                                   0,
                                   0,
                                   1,
                                   500},
                      IdentityCase{"sim_1030_then_retry_reads_again_over_the_same_connection",
                                   "",
                                   "simid code 1030 once",
                                   {Answer::Retry},
                                   1,
                                   {kReadFailed},
                                   1,
                                   2,
                                   1,
                                   1,
                                   1,
                                   1,
                                   500 + 1000},
                      IdentityCase{"sim_other_failure_three_attempts",
                                   "",
                                   "simid code 1054",
                                   {Answer::Cancel},
                                   0,
                                   {kReadFailed},
                                   1,
                                   3,
                                   0,
                                   0,
                                   0,
                                   1,
                                   500 + 2 * 500},
                      IdentityCase{"own_number_three_attempts",
                                   "",
                                   "number code 1054",
                                   {Answer::Cancel},
                                   0,
                                   {kReadFailed},
                                   1,
                                   1,
                                   3,
                                   0,
                                   0,
                                   1,
                                   500 + 3 * 500},
                      IdentityCase{"information_block_three_attempts",
                                   "",
                                   "info code 1054",
                                   {Answer::Cancel},
                                   0,
                                   {kReadFailed},
                                   1,
                                   1,
                                   1,
                                   3,
                                   0,
                                   1,
                                   500 + 3 * 500},
                      IdentityCase{"information_block_fails_twice_then_reads",
                                   "",
                                   "info code 1054 times 2",
                                   {},
                                   1,
                                   {},
                                   1,
                                   1,
                                   1,
                                   3,
                                   1,
                                   1,
                                   500 + 2 * 500 + 1000},
                      IdentityCase{"tiering_one_attempt",
                                   "",
                                   "tiering code 1054",
                                   {Answer::Cancel},
                                   0,
                                   {kReadFailed},
                                   1,
                                   1,
                                   1,
                                   1,
                                   1,
                                   1,
                                   500},
                      IdentityCase{"tiering_retry_reads_everything_again",
                                   "",
                                   "tiering code 1054 once",
                                   {Answer::Retry},
                                   1,
                                   {kReadFailed},
                                   1,
                                   2,
                                   2,
                                   2,
                                   2,
                                   1,
                                   500 + 1000},
                      IdentityCase{"zero_imei_refused",
                                   "imei = 00000000000000\n",
                                   "",
                                   {},
                                   0,
                                   {kRefused},
                                   1,
                                   1,
                                   1,
                                   1,
                                   0,
                                   1,
                                   500},
                      IdentityCase{"model_of_17_characters_refused",
                                   "model = ABCDEFGHIJKLMNOPQ\n",
                                   "",
                                   {},
                                   0,
                                   {kRefused},
                                   1,
                                   1,
                                   1,
                                   1,
                                   0,
                                   1,
                                   500},
                      IdentityCase{"serial_of_9_characters_refused",
                                   "serial = SER000004\n",
                                   "",
                                   {},
                                   0,
                                   {kRefused},
                                   1,
                                   1,
                                   1,
                                   1,
                                   0,
                                   1,
                                   500},
                      IdentityCase{"model_of_16_characters_accepted",
                                   "model = ABCDEFGHIJKLMNOP\n",
                                   "",
                                   {},
                                   1,
                                   {},
                                   1,
                                   1,
                                   1,
                                   1,
                                   1,
                                   1,
                                   500 + 1000}),
    [](const auto& info) { return std::string(info.param.what); });

// The connect gets no reply at all. With the shortened wait, this test expects the no-phone prompt
// after a single connect, not the repeated silent attempts of the first table row.
TEST_F(LinkFixture, SilentPhoneCountsAsNoPhone) {
  // No answer at all to the connect: the library gives up after its wait and says 1053.
  setenv("TARROWBY_VESK_CONNECT_TIMEOUT_MS", "200", 1);
  startPhone({1, false, "", "connect silent"});
  // The only prompt is cancelled, so Connect returns 0 without another attempt.
  prompter.script.queueAnswer(Answer::Cancel);
  link->SetLoggedIn(1);
  EXPECT_EQ(link->Connect(), 0);
  const auto prompts = prompter.script.prompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, kNoPhoneMessage);
  // Only one request: unlike the first table row, nothing is repeated silently before asking.
  EXPECT_EQ(countInLog(*phone, "request connect"), 1);
}

TEST_F(LinkFixture, UsbSettingOnASerialPortAsksAtOnce) {
  // The port is not USB-attached: the identity library refuses it before asking the phone.
  startPhone({2, false, "", ""});
  // Set after the phone starts and before Connect, so the identity stage sees the USB setting on
  // port 2.
  settings.usb = 1;
  link->SetLoggedIn(1);
  EXPECT_EQ(link->Connect(), 0);
  const auto prompts = prompter.script.prompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, kIdentityReadMessage);
  EXPECT_EQ(countInLog(*phone, "request connect"), 0);
  // The 500 ms pause is still requested even though no connect went out.
  EXPECT_EQ(clock.requestedMs(), 500);
}

// The profile sets the own number so that its read value can be checked after the stage fails at
// the information block.
TEST_F(LinkFixture, FailedIdentityStageKeepsWhatWasRead) {
  // The SIM identifier and own number were read before the information block failed.
  startPhone({1, false, "phone_number = 5550199\n", "info code 1054"});
  link->SetLoggedIn(1);
  EXPECT_EQ(link->Connect(), 0);
  // The own number was read before the failure and survives it.
  EXPECT_EQ(slotText(link->identity().phone_num), "5550199");
  EXPECT_EQ(slotText(link->identity().imei), "") << "derived fields are not formatted";
  // Keeping the read values does not leave the link connected.
  EXPECT_EQ(link->IsConnected(), 0);
}
