#pragma once
// Admission of connections: at most so many open in total and so many from one client
// address, so idle or slow clients cannot take every place. A refused connection is closed
// at once; refusals are logged once per burst (at most one line a second, with a count).
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarrowby::devserver {

struct ConnectionCaps {
  std::size_t total = 256;
  std::size_t perAddress = 64;
};

class ConnectionLimits {
 public:
  using Note = std::function<void(std::string_view)>;
  ConnectionLimits(ConnectionCaps caps, Note note);

  // A place held by one admitted connection; given back when it goes.
  class Place {
   public:
    Place(ConnectionLimits& limits, std::string address)
        : limits_(&limits), address_(std::move(address)) {}
    Place(Place&& other) noexcept
        : limits_(std::exchange(other.limits_, nullptr)), address_(std::move(other.address_)) {}
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    Place& operator=(Place&&) = delete;
    ~Place() {
      if (limits_) limits_->release(address_);
    }

   private:
    ConnectionLimits* limits_;
    std::string address_;
  };

  // A place for a connection from this address, or nothing (then it is logged).
  std::optional<Place> admit(const std::string& address);
  std::size_t open() const;
  // Logs a connection ended by the server, such as one whose request came too late; at most
  // one line a second, as refusals.
  void noteEnded(const std::string& address, const char* why);

 private:
  void release(const std::string& address);
  // Called with the mutex held.
  void noteRefusal(const std::string& address, const char* why);

  ConnectionCaps caps_;
  Note note_;
  mutable std::mutex mutex_;
  std::size_t open_ = 0;
  std::map<std::string, std::size_t> byAddress_;
  std::size_t refusedUnlogged_ = 0;
  long long lastLogMs_ = -1000000;
};

}  // namespace tarrowby::devserver
