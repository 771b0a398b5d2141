// The machine's built-in serial ports on a real kernel. The guest has one UART, ttyS0, which
// is the kernel's console; ttyS1..ttyS3 are the placeholders a PC kernel always makes, bound
// to serial8250 with UART type 0 and nothing behind them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "GuestPorts.h"
#include "KernelGuest.h"

using namespace tarrowby::test;

namespace {

// Bytes as a reader can see them: controls and non-ASCII as \xNN.
std::string visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f) {
      out += char(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

TEST(KernelPortsTest, PlaceholderPortsAreNotListedAndTheConsoleIsLeftAlone) {
  KernelGuest guest;
  // The kernel as a real PC shows it, or this test would prove nothing.
  const GuestResult kernel = guest.run(
      "for n in 0 1 2 3; do t=/sys/class/tty/ttyS$n; "
      "echo ttyS$n $(cat $t/type) $(basename $(readlink $t/device/driver)); done");
  ASSERT_EQ(kernel.output,
            "ttyS0 4 serial\nttyS1 0 serial8250\nttyS2 0 serial8250\nttyS3 0 serial8250\n");

  const std::size_t consoleBefore = guest.console().size();
  const std::vector<ListedPort> ports = listPorts(guest);
  // The console's port is real hardware: listed, under its own number.
  const ListedPort* console = portOf(ports, "/dev/ttyS0");
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->number, 1);
  EXPECT_EQ(console->label, "Serial port (ttyS0)");
  for (const char* placeholder : {"/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"})
    EXPECT_EQ(portOf(ports, placeholder), nullptr) << placeholder << " is listed";
  EXPECT_EQ(ports.size(), 1u);
  // Nor is a placeholder reached through the number it would have had.
  GuestResult identify = guest.run("tarrowby-phonectl --port 2 identify");
  EXPECT_NE(identify.status, 0) << identify.output;
  // Listing opens and looks, and writes nothing.
  EXPECT_EQ(guest.console().size(), consoleBefore)
      << visible(guest.console().substr(consoleBefore));
  // A run over every port leaves built-in ports alone: they are used only when named.
  const GuestResult all = guest.run("tarrowby-cli identify --all-ports");
  EXPECT_EQ(guest.console().size(), consoleBefore)
      << all.output << "\nconsole:\n"
      << visible(guest.console().substr(consoleBefore));
  // The list of what is plugged in names only what may be a phone: links and USB devices.
  EXPECT_TRUE(listDevices(guest).empty());
  EXPECT_EQ(guest.console().size(), consoleBefore)
      << visible(guest.console().substr(consoleBefore));

  // The console is watched for real: a byte written to it shows.
  const std::size_t consoleNow = guest.console().size();
  ASSERT_EQ(guest.run("printf x >/dev/ttyS0").status, 0);
  EXPECT_EQ(guest.console().size(), consoleNow + 1);
}

}  // namespace
