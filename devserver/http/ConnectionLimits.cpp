/*
 * Counts open connections in total and per client address under one mutex. admit() gives each
 * accepted connection a Place whose destructor calls release(). Refusals and server-ended
 * connections are tallied into notes keyed by address, event and reason, and flush() reports them
 * through the Note callback.
 */
#include "devserver/http/ConnectionLimits.h"

namespace tarrowby::devserver {

ConnectionLimits::ConnectionLimits(ConnectionCaps caps, Note note)
    : caps_(caps), note_(std::move(note)) {}

std::optional<ConnectionLimits::Place> ConnectionLimits::admit(const std::string& address) {
  std::unique_lock<std::mutex> lock(mutex_);
  const char* why = nullptr;
  // Creates a zero entry for an address not seen before; a refusal erases it again, so refused
  // addresses leave no entry behind.
  std::size_t& fromAddress = byAddress_[address];
  if (open_ >= caps_.total) {
    why = "the server's connection limit is reached";
  } else if (fromAddress >= caps_.perAddress) {
    why = "the limit of connections from one address is reached";
  }
  if (why) {
    if (fromAddress == 0) byAddress_.erase(address);
    gather(address, "refused a connection from", why);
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
  gather(address, "cut a connection from", why);
}

void ConnectionLimits::gather(const std::string& address, const char* what, const char* why) {
  auto key = std::make_tuple(address, std::string(what), std::string(why));
  // Keys already present keep counting; only new keys beyond the cap are folded into "others".
  if (notes_.size() >= kMaxNoteKeys && notes_.find(key) == notes_.end()) {
    std::get<0>(key) = "others";
  }
  ++notes_[key];
}

void ConnectionLimits::flush() {
  std::map<std::tuple<std::string, std::string, std::string>, std::size_t> notes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping the notes out lets the callback run without the mutex, so admit() and release()
    // never wait on logging.
    notes.swap(notes_);
  }
  for (const auto& [key, times] : notes) {
    note_(std::get<0>(key), std::get<1>(key), std::get<2>(key), times);
  }
}

}  // namespace tarrowby::devserver
