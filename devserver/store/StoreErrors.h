#pragma once
// What a store throws, so the server can tell a database fault from its own: StoreError for
// a statement the database refused, StoreUnavailable when the database does not answer (a
// server that is down, restarting or unreachable). A request that meets StoreUnavailable is
// answered 503, never as done, and the store tries a fresh connection on the next request.
#include <stdexcept>
#include <string>

namespace tarrowby::devserver {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StoreUnavailable : public StoreError {
 public:
  using StoreError::StoreError;
};

// Every connection of the store's pool stayed in use for as long as a request may wait for
// one: the server is busy; the request is answered 503 and may be tried again.
class StoreBusy : public StoreError {
 public:
  using StoreError::StoreError;
};

}  // namespace tarrowby::devserver
