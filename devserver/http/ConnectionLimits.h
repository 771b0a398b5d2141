#pragma once
// Admission of connections: at most so many open in total and so many from one client
// address, so idle or slow clients cannot take every place. A refused connection is closed
// at once. Refused and cut connections are logged with their address, gathered: one line per
// address and reason with a count, at most once a second (flush() is called every second).
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace tarrowby::devserver {

struct ConnectionCaps {
  std::size_t total = 256;
  std::size_t perAddress = 64;
};

class ConnectionLimits {
 public:
  // address, what happened ("refused a connection from" / "cut a connection from"), why, and
  // how many times since the last note.
  using Note = std::function<void(const std::string& address, const std::string& what,
                                  const std::string& why, std::size_t times)>;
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
  // Logs a connection ended by the server, such as one whose request came too late.
  void noteEnded(const std::string& address, const char* why);
  // Writes the notes gathered since the last call.
  void flush();

 private:
  void release(const std::string& address);
  // Called with the mutex held.
  void gather(const std::string& address, const char* what, const char* why);

  // Notes kept for at most so many address and reason pairs between flushes; the rest are
  // counted under the address "others".
  static constexpr std::size_t kMaxNoteKeys = 256;

  ConnectionCaps caps_;
  Note note_;
  mutable std::mutex mutex_;
  std::size_t open_ = 0;
  std::map<std::string, std::size_t> byAddress_;
  std::map<std::tuple<std::string, std::string, std::string>, std::size_t> notes_;
};

}  // namespace tarrowby::devserver
