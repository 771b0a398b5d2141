#pragma once
// The ports a run may speak to and what each one is. --all-ports, --phone and devices consider
// only the ports folder's links and USB serial devices (narrowed by --match); a built-in serial
// port is often the machine's console or a modem, so it is used only when --port names it.
// Listing looks at a port without writing to it.
#include <string>
#include <vector>

#include "CliOptions.h"
#include "vesk/vesk_ports.h"

namespace tarrowby {

enum class PortState { Free, Busy, NoPermission, CannotOpen };
const char* PortStateName(PortState state);
const char* PortKindName(unsigned kind);  // "link", "usb", "built-in", "none"

struct PortFacts {
  int port = 0;
  VeskPortDescription description{};
  PortState state = PortState::CannotOpen;
};

// COM port `port` as the phone library describes it, and whether it can be opened now.
PortFacts DescribePort(int port);

// The links and USB serial devices, in COM-number order, each with its state.
std::vector<PortFacts> CandidatePorts(const std::vector<UsbMatch>& matches);

}  // namespace tarrowby
