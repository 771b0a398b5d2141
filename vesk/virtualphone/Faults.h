#pragma once
// The fault script: rules that make the phone answer chosen codes, stay silent or hang up
// (see faults.example). The file is read again before each request that finds it changed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::virtualphone {

struct FaultRule {
  enum class Action { Code, Silent, Hangup };
  std::string request;  // a request name or "*"
  Action action = Action::Code;
  std::int32_t code = 0;
  int limit = 0;  // 0: every time; otherwise the number of requests it acts on
};

// Parses the script; lines that cannot be read are reported in problems and skipped.
std::vector<FaultRule> parseFaults(const std::string& text, std::vector<std::string>& problems);

class FaultScript {
 public:
  explicit FaultScript(std::string path = {}) : path_(std::move(path)) {}
  // Re-reads the file and returns the rule for this request, counting it as used.
  std::optional<FaultRule> match(const std::string& request);
  // Messages about unreadable lines found since the last call.
  std::vector<std::string> takeProblems();

 private:
  void reload();

  // What the file was when last read: device, inode, size and change time. A file that
  // looks the same is not read again (the phone asks before every piece of a transfer).
  struct Seen {
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t sec = 0, nsec = 0;
    bool exists = false;
    bool operator==(const Seen&) const = default;
  };

  std::string path_;
  std::string text_;
  bool loaded_ = false;
  Seen seen_;
  std::vector<FaultRule> rules_;
  std::vector<int> used_;
  std::vector<std::string> problems_;
};

}  // namespace vesk::virtualphone
