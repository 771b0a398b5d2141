#pragma once
// Thrown by a store when its database does not answer (a server that is down, restarting or
// unreachable). The request is then answered 503, never as done, and the store tries again
// with a fresh connection on the next request.
#include <stdexcept>
#include <string>

namespace tarrowby::devserver {

class StoreUnavailable : public std::runtime_error {
 public:
  explicit StoreUnavailable(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace tarrowby::devserver
