// The start-up core's fixed order, seen from its interfaces: the window-system steps through a
// recording host, the phone libraries through libvesk itself with each call noted on the way,
// the server through the real developer server over TLS, the settings through real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/AppStartup.h"
#include "prefs/MachineSettings.h"
#include "prefs/RegistryKey.h"
#include "prefs/SettingsStore.h"
#include "tests/support/common/ScriptedPrompter.h"
#include "tests/support/common/SettingsSandbox.h"
#include "tests/support/phone/VirtualPhone.h"
#include "tests/support/server/DevServer.h"

using namespace tarrowby;
using namespace tarrowby::test;

namespace {

// Notes from every hook go into one list under a mutex, so calls from any thread keep a single
// order.
std::mutex g_mutex;
std::vector<std::string> g_events;

void note(const std::string& event) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_events.push_back(event);
}

// Returns a copy taken under the lock, so the caller compares a stable snapshot.
std::vector<std::string> events() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_events;
}

// libvesk's own functions, each call noted first.
const VeskLibraryTable& real() { return *vesk_library_table(); }
// Each wrapper notes the call before forwarding it to the real entry, so the list shows call order
// and results are unchanged.
int32_t registerApp(VeskAppRegistration* r) {
  note("VeskRegisterApp");
  return real().VeskRegisterApp(r);
}
int32_t enumeratePorts(uint16_t app, uint32_t* count, uint32_t* ids) {
  note("VeskEnumerateSerialPorts");
  return real().VeskEnumerateSerialPorts(app, count, ids);
}
int32_t portProperties(uint16_t app, uint32_t id, uint32_t* inUse) {
  note("VeskGetSerialPortProperties");
  return real().VeskGetSerialPortProperties(app, id, inUse);
}
int32_t deregisterApp(uint16_t app) {
  note("VeskDeRegisterApp");
  return real().VeskDeRegisterApp(app);
}
int32_t initializeVeskLib() {
  note("InitializeVeskLib");
  return real().InitializeVeskLib();
}
int32_t vflInitialize(void* window) {
  note(window ? "VFLInitialize(main window)" : "VFLInitialize(no window)");
  return real().VFLInitialize(window);
}

// Starts from a copy of the real table, so entries not replaced here still call the library
// directly.
VeskLibraryTable NotingTable() {
  VeskLibraryTable t = real();
  t.VeskRegisterApp = registerApp;
  t.VeskEnumerateSerialPorts = enumeratePorts;
  t.VeskGetSerialPortProperties = portProperties;
  t.VeskDeRegisterApp = deregisterApp;
  t.InitializeVeskLib = initializeVeskLib;
  t.VFLInitialize = vflInitialize;
  return t;
}

// The window-system steps, noted with what the state holds at each of them.
class RecordingHost : public StartupHost {
 public:
  explicit RecordingHost(AppState& state) : state_(state) {}

  bool initSockets() override {
    note("sockets");
    return socketsWork;
  }
  void showSplash() override {
    note("splash shown, site " + std::string(state_.server.siteUrl.empty() ? "unknown" : "read"));
  }
  void hideSplash() override {
    note("splash hidden, getds body " +
         std::string(state_.revealRoutine.empty() ? "not yet kept" : "kept"));
  }
  bool createMainFrame() override {
    note("main frame, COM port " + std::to_string(state_.settings.comPort));
    return true;
  }
  void setWindowProperty() override { note("window property"); }
  // Returns the address of a member, a non-null value, so VFLInitialize is noted as getting the
  // main window.
  void* mainWindow() override { return &window_; }
  void destroyMainFrame() override { note("main frame destroyed"); }

  bool socketsWork = true;

 private:
  AppState& state_;
  int window_ = 0;
};

class StartupOrderTest : public ::testing::Test {
 protected:
  // The constructor body runs after every member is built, so the ports folder can point at the
  // phone's. The events are cleared because the global list outlives each test.
  StartupOrderTest() : phone(phoneOptions()) {
    settings.usePorts(phone.portsDir());
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.clear();
  }

  static PhoneOptions phoneOptions() {
    PhoneOptions o;
    o.port = 2;
    return o;
  }

  void writeSettings() {
    RegistryKey machine;
    // Creates the machine key and then opens it; the site URL and CA file written belong to this
    // test's server.
    ASSERT_EQ(RegistryKey::CreateKey(RegistryRoot::LocalMachine, kMachineKeyPath), 1);
    ASSERT_EQ(machine.Open(RegistryRoot::LocalMachine, kMachineKeyPath, RegistryAccess::Full), 1);
    ASSERT_EQ(machine.WriteString(kSiteUrlValue, server.siteUrl()), 1);
    ASSERT_EQ(machine.WriteString(kCaFileValue, server.caFile()), 1);
    AppSettings user;
    // Matches the phone's port 2, which the main-frame step is expected to report.
    user.comPort = 2;
    ASSERT_EQ(SaveSettings(user), 1);
  }

  StartupParts parts() {
    StartupParts p;
    p.libs = &table;
    p.prompter = &prompts;
    p.clock = &clock;
    p.pump = &pump;
    return p;
  }

  SettingsSandbox settings;
  DevServer server;
  VirtualPhone phone;
  VeskLibraryTable table = NotingTable();
  ScriptedPrompter prompts;
  ScaledClock clock{0.0};
  BlockingPump pump;
};

TEST_F(StartupOrderTest, StepsRunInTheirFixedOrder) {
  server.start();
  phone.start();
  writeSettings();
  AppState state;
  RecordingHost host(state);

  ASSERT_TRUE(RunStartup(state, host, parts()));
  EXPECT_TRUE(prompts.prompts().empty());

  // The ports folder holds COM2 (the phone); COM1 may also exist on this machine.
  std::vector<std::string> expected = {"sockets", "VeskRegisterApp", "VeskEnumerateSerialPorts"};
  const auto seen = events();
  // How many port-property calls happen depends on the ports present, so the test takes the count
  // from what was seen and requires at least one.
  const auto properties = std::count(seen.begin(), seen.end(), "VeskGetSerialPortProperties");
  EXPECT_GE(properties, 1);
  expected.insert(expected.end(), std::size_t(properties), "VeskGetSerialPortProperties");
  expected.insert(expected.end(),
                  {"VeskDeRegisterApp", "splash shown, site read", "splash hidden, getds body kept",
                   "InitializeVeskLib", "main frame, COM port 2", "window property",
                   "VFLInitialize(main window)"});
  EXPECT_EQ(seen, expected);
  // The clock records a total of 5000 ms requested during start-up.
  EXPECT_EQ(clock.requestedMs(), 5000);
  EXPECT_EQ(state.server.caFile, server.caFile());
  EXPECT_EQ(state.server.prompter, &prompts);
  EXPECT_EQ(state.server.clock, &clock);
}

TEST_F(StartupOrderTest, SocketsFailureEndsBeforeAnythingElse) {
  AppState state;
  RecordingHost host(state);
  host.socketsWork = false;

  // A sockets failure stops start-up right after its first step and shows exactly one message.
  EXPECT_FALSE(RunStartup(state, host, parts()));
  EXPECT_EQ(events(), std::vector<std::string>{"sockets"});
  const auto shown = prompts.prompts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Windows sockets initialization failed.");
  EXPECT_EQ(shown[0].caption, "Hubrix");
}

}  // namespace
