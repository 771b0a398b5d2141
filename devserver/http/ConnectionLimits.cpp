#include "devserver/http/ConnectionLimits.h"

#include <chrono>

namespace tarrowby::devserver {

namespace {

long long steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ConnectionLimits::ConnectionLimits(ConnectionCaps caps, Note note)
    : caps_(caps), note_(std::move(note)) {}

std::optional<ConnectionLimits::Place> ConnectionLimits::admit(const std::string& address) {
  std::unique_lock<std::mutex> lock(mutex_);
  const char* why = nullptr;
  std::size_t& fromAddress = byAddress_[address];
  if (open_ >= caps_.total) {
    why = "the server's connection limit is reached";
  } else if (fromAddress >= caps_.perAddress) {
    why = "the limit of connections from one address is reached";
  }
  if (why) {
    if (fromAddress == 0) byAddress_.erase(address);
    noteRefusal(address, why);
    return std::nullopt;
  }
  ++open_;
  ++fromAddress;
  return Place(*this, address);
}

std::size_t ConnectionLimits::open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

void ConnectionLimits::release(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  --open_;
  auto found = byAddress_.find(address);
  if (found != byAddress_.end() && --found->second == 0) byAddress_.erase(found);
}

void ConnectionLimits::noteEnded(const std::string& address, const char* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  noteRefusal(address, why);
}

void ConnectionLimits::noteRefusal(const std::string& address, const char* why) {
  ++refusedUnlogged_;
  long long now = steadyMs();
  if (now - lastLogMs_ < 1000) return;
  std::string line = "refused a connection from " + address + ": " + why;
  if (refusedUnlogged_ > 1) {
    line += " (" + std::to_string(refusedUnlogged_ - 1) + " more since the last note)";
  }
  refusedUnlogged_ = 0;
  lastLogMs_ = now;
  note_(line);
}

}  // namespace tarrowby::devserver
