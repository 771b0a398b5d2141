#pragma once
// How one fetch of the account's history from the server ended.

namespace tarrowby {

// Each failure has a message of its own.
enum class HistoryFetch {
  Read,          // the records are the account's history
  SessionEnded,  // the server refused: the session has ended
  Unreachable,   // no server answered
  TooLarge,      // the history holds more than the loader keeps
  Failed,        // anything else: an error status, an answer that broke off or is not XML
};

}  // namespace tarrowby
