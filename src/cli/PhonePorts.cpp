/*
 * Asks the phone library which serial ports exist and what state each one is in. Each public call
 * makes its own PortLibrary, which registers with the library on construction and deregisters on
 * destruction. CandidatePorts lists the ports, filters them on the description alone through
 * matches, and only then gets the full facts of the kept ones. The library's ids start at 0 while
 * COM numbers start at 1, so list adds 1 and the properties call takes port-1.
 */
#include "PhonePorts.h"

#include <algorithm>
#include <array>

#include "vesk/vesk_table.h"
#include "vesk/vplcomm.h"

namespace tarrowby {
namespace {

// The phone library's port list and each port's state, under one registration.
class PortLibrary {
 public:
  // Registration gives the app id that the enumerate and properties calls need; the description
  // call does not take it.
  PortLibrary() : libs_(*vesk_library_table()) {
    VeskAppRegistration registration{};
    registration.one = 1;
    libs_.VeskRegisterApp(&registration);
    app_ = registration.appId;
  }
  ~PortLibrary() { libs_.VeskDeRegisterApp(app_); }
  PortLibrary(const PortLibrary&) = delete;
  PortLibrary& operator=(const PortLibrary&) = delete;

  std::vector<int> list() {
    std::uint32_t count = 0;
    std::array<std::uint32_t, VESK_MAX_PORTS> ids{};
    libs_.VeskEnumerateSerialPorts(app_, &count, ids.data());
    std::vector<int> ports;
    // The count is capped at the array's size, so a larger reported count cannot read past ids.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, VESK_MAX_PORTS); ++i)
      ports.push_back(int(ids[i]) + 1);
    return ports;
  }

  PortFacts describe(int port) {
    PortFacts facts;
    facts.port = port;
    libs_.VeskDescribeSerialPort(std::uint32_t(port), &facts.description);
    // inUse is read only when the call returned 0.
    std::uint32_t inUse = 1;
    const std::int32_t code =
        libs_.VeskGetSerialPortProperties(app_, std::uint32_t(port - 1), &inUse);
    // The checks run in order: a permission error, then any other error, then in use, so a port
    // that cannot be opened is never reported as busy.
    facts.state = code == VESK_ERR_PORT_PERMISSION ? PortState::NoPermission
                  : code != 0                      ? PortState::CannotOpen
                  : inUse != 0                     ? PortState::Busy
                                                   : PortState::Free;
    return facts;
  }

  // Only the description: a port that is not to be spoken to is not even opened.
  VeskPortDescription look(int port) {
    VeskPortDescription d{};
    libs_.VeskDescribeSerialPort(std::uint32_t(port), &d);
    return d;
  }

 private:
  const VeskLibraryTable& libs_;
  std::uint16_t app_ = 0;
};

bool matches(const VeskPortDescription& d, const std::vector<UsbMatch>& wanted) {
  if (d.kind == VESK_PORT_LINK) return true;  // published for the loader on purpose
  if (d.kind != VESK_PORT_USB) return false;
  // With no --match given, every USB serial device qualifies.
  if (wanted.empty()) return true;
  return std::any_of(wanted.begin(), wanted.end(), [&](const UsbMatch& m) {
    return m.vendor == d.usbVendor && m.product == d.usbProduct;
  });
}

}  // namespace

const char* PortStateName(PortState state) {
  switch (state) {
    case PortState::Free:
      return "free";
    case PortState::Busy:
      return "busy";
    case PortState::NoPermission:
      return "no-permission";
    case PortState::CannotOpen:
      return "cannot-open";
  }
  return "";
}

const char* PortKindName(unsigned kind) {
  switch (kind) {
    case VESK_PORT_LINK:
      return "link";
    case VESK_PORT_USB:
      return "usb";
    case VESK_PORT_BUILT_IN:
      return "built-in";
    default:
      return "none";
  }
}

PortFacts DescribePort(int port) {
  PortLibrary library;
  return library.describe(port);
}

std::vector<PortFacts> CandidatePorts(const std::vector<UsbMatch>& wanted) {
  PortLibrary library;
  std::vector<PortFacts> ports;
  for (int port : library.list())
    if (matches(library.look(port), wanted)) ports.push_back(library.describe(port));
  return ports;
}

}  // namespace tarrowby
