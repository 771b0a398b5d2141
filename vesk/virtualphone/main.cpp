// tarrowby-phone: a virtual phone on a pseudo-terminal, published as a COM port, that
// answers libvesk's line protocol with the identity of a profile and a content store that
// survives restarts.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "Faults.h"
#include "LinePace.h"
#include "PhoneService.h"
#include "Profile.h"
#include "ProgramVersion.h"
#include "PtyPort.h"
#include "Store.h"
#include "vesk/wire/Frame.h"
#include "vesk/wire/PortsFolder.h"

using namespace vesk;
using namespace vesk::virtualphone;

namespace {

volatile sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

void logLine(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

struct Options {
  int port = 1;
  bool usb = false;
  std::string profile, storage, faults, ports, uninstall;
  bool lineRateGiven = false;
  std::uint32_t lineRate = 0;
};

const char* kUsage =
    "usage: tarrowby-phone [--port N] [--usb] [--profile FILE] [--storage DIR]\n"
    "                      [--faults FILE] [--ports DIR] [--line-rate BITS]\n"
    "       tarrowby-phone --storage DIR --uninstall NAME\n";

bool parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--usb")
      o.usb = true;
    else if (a == "--port") {
      if (!value(v)) return false;
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (*end || n < 1 || n > 100) return false;
      o.port = int(n);
    } else if (a == "--profile") {
      if (!value(o.profile)) return false;
    } else if (a == "--storage") {
      if (!value(o.storage)) return false;
    } else if (a == "--faults") {
      if (!value(o.faults)) return false;
    } else if (a == "--ports") {
      if (!value(o.ports)) return false;
    } else if (a == "--uninstall") {
      if (!value(o.uninstall)) return false;
    } else if (a == "--line-rate") {
      if (!value(v) || !parseLineRate(v, o.lineRate)) return false;
      o.lineRateGiven = true;
    } else
      return false;
  }
  return true;
}

std::string defaultStorage(int port) {
  std::string base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
    base = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    base = std::string(h) + "/.local/share";
  else
    base = "/tmp";
  return base + "/tarrowby/phone-COM" + std::to_string(port);
}

// Writes all of a reply, waiting for room on the line but not forever: a library that has
// stopped reading must not stop the phone.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += std::size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    poll(&p, 1, int(left));
  }
  return true;
}

// Waits until `due` as a paced line would, with the signal mask given in place so a stop
// request ends the wait. False when the phone is to stop.
bool waitUntil(LinePace::Clock::time_point due, const sigset_t* mask) {
  for (;;) {
    if (g_stop) return false;
    const auto left = due - LinePace::Clock::now();
    if (left <= LinePace::Clock::duration::zero()) return true;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec pause{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    ppoll(nullptr, 0, &pause, mask);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (tarrowby::AnswerVersion(argc, argv, "tarrowby-phone")) return 0;
  Options o;
  if (!parseOptions(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (o.storage.empty()) o.storage = defaultStorage(o.port);

  Store store;
  std::string error;
  if (!store.open(o.storage, error)) {
    std::fprintf(stderr, "tarrowby-phone: %s\n", error.c_str());
    return 1;
  }
  if (!o.uninstall.empty()) {
    if (!store.uninstall(o.uninstall)) {
      std::fprintf(stderr, "tarrowby-phone: no installed application %s\n", o.uninstall.c_str());
      return 1;
    }
    logLine("tarrowby-phone: uninstalled " + o.uninstall);
    return 0;
  }

  Profile profile = defaultProfile();
  if (!o.profile.empty()) {
    std::ifstream in(o.profile, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "tarrowby-phone: cannot read the profile %s\n", o.profile.c_str());
      return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    if (!parseProfile(text, profile, error)) {
      std::fprintf(stderr, "tarrowby-phone: profile %s: %s\n", o.profile.c_str(), error.c_str());
      return 1;
    }
  }
  if (o.lineRateGiven) profile.lineRate = o.lineRate;
  const std::string folder = o.ports.empty() ? wire::portsFolder() : o.ports;

  // Signals are blocked except while waiting for the line, so a stop request is never lost.
  sigset_t blocked, waitMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  sigprocmask(SIG_BLOCK, &blocked, &waitMask);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes writes fail (EFBIG) instead of ending the phone: the store
  // answers as a full phone and removes what it began.
  signal(SIGXFSZ, SIG_IGN);

  FaultScript faults(o.faults);
  PhoneService service(profile, store, faults, o.usb, logLine);
  PtyPort pty;
  if (!pty.claim(folder, o.port, error)) {
    std::fprintf(stderr, "tarrowby-phone: %s\n", error.c_str());
    return 1;
  }
  const char* attachment = o.usb ? "usb" : "serial";
  auto publish = [&]() {
    if (!pty.open(error) || !pty.publish(o.usb, error)) {
      std::fprintf(stderr, "tarrowby-phone: %s\n", error.c_str());
      return false;
    }
    logLine("tarrowby-phone: published COM" + std::to_string(o.port) + " -> " + pty.device() +
            " (" + attachment + ")");
    return true;
  };
  if (!publish()) return 1;
  logLine("tarrowby-phone: storage " + o.storage + ", ports folder " + folder);

  wire::FrameParser parser;
  wire::Frame frame;
  // One status byte of packet mode, then up to 64 KiB of the line.
  std::vector<std::uint8_t> buffer(1 + 65536);
  // Whether the library has the line open, as far as the phone has seen.
  bool hostThere = false;
  // What the library sent before it hung up or flushed the line is no part of what follows:
  // a half frame kept would swallow the next request.
  auto startOver = [&](const char* why) {
    parser.clear();
    service.lineDropped();
    if (why) logLine(std::string("tarrowby-phone: ") + why);
  };
  LinePace pace(profile.lineRate);
  if (pace.paced())
    logLine("tarrowby-phone: line paced at " + std::to_string(pace.rate()) + " bit/s");
  int status = 0;
  while (!g_stop) {
    pollfd p{pty.master(), POLLIN, 0};
    if (ppoll(&p, 1, nullptr, &waitMask) < 0) {
      if (errno == EINTR) continue;
      status = 1;
      break;
    }
    std::size_t got = 0;
    const auto input = pty.read(buffer.data(), buffer.size(), got);
    if (input == PtyPort::Input::Failed) {
      status = 1;
      break;
    }
    if (input == PtyPort::Input::HungUp) {
      if (hostThere) startOver("the host hung up");
      hostThere = false;
      // No one has the line open: wait for someone to open it (a stop request ends the wait).
      pty.waitForOpen(&waitMask);
      continue;
    }
    if (input == PtyPort::Input::Flushed) {
      startOver(nullptr);
      hostThere = true;
      continue;
    }
    if (input == PtyPort::Input::None) continue;
    hostThere = true;
    // On a paced line the bytes are the phone's only once they have crossed it.
    if (pace.paced() && !waitUntil(pace.received(got, LinePace::Clock::now()), &waitMask)) break;
    parser.feed(buffer.data() + 1, got);
    for (;;) {
      const auto result = parser.next(frame);
      if (result == wire::FrameParser::Result::None) break;
      const auto outcome = service.handle(result, frame);
      if (outcome.action == PhoneService::Action::Answer) {
        if (pace.paced() &&
            !waitUntil(pace.sent(outcome.bytes.size(), LinePace::Clock::now()), &waitMask))
          break;
        if (!writeAll(pty.master(), outcome.bytes))
          logLine("tarrowby-phone: the reply could not be sent");
      } else if (outcome.action == PhoneService::Action::Hangup) {
        startOver("hung up");
        hostThere = false;
        if (!publish()) return 1;
        break;
      }
    }
  }
  pty.unpublish();
  pty.close();
  logLine("tarrowby-phone: stopped");
  return status;
}
