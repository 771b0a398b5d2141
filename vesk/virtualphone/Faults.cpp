/*
 * Turns fault-script text into rules and serves them to the phone. parseFaults reads one rule per
 * line and skips any line it cannot read, noting why in problems. FaultScript::match calls reload
 * first, which checks the file's identity with stat and parses it again only when the text really
 * changed; a new parse also sets every rule's use count back to zero. match then takes the first
 * rule, in file order, that names the request or "*" and still has uses left. Problem messages
 * build up until takeProblems hands them over.
 */
#include "Faults.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace vesk::virtualphone {

namespace {

// The request names a rule may start with; "*" matches any request.
const char* const kRequests[] = {"connect",   "simid",   "number", "info", "tiering", "disconnect",
                                 "start",     "devinfo", "dir",    "end",  "install", "ringtone",
                                 "wallpaper", "data",    "commit", "*"};

bool knownRequest(const std::string& name) {
  for (const char* r : kRequests)
    if (name == r) return true;
  return false;
}

// Parses an optional '-' and decimal digits only, with no '+' and no spaces, and accepts the value
// only when it lies in [min, max]. Strings longer than 11 characters are refused before any digits
// are added up.
bool parseInt(const std::string& s, long min, long max, long& out) {
  if (s.empty() || s.size() > 11) return false;
  std::size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (s[0] == '-') v = -v;
  if (v < min || v > max) return false;
  out = v;
  return true;
}

}  // namespace

std::vector<FaultRule> parseFaults(const std::string& text, std::vector<std::string>& problems) {
  std::vector<FaultRule> rules;
  std::stringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::stringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    // Blank lines and lines whose first word starts with '#' are skipped, but number still counts
    // them, so messages give the line as it stands in the file.
    if (w.empty() || w[0][0] == '#') continue;
    auto bad = [&](const std::string& why) {
      problems.push_back("fault script line " + std::to_string(number) + ": " + why);
    };
    if (!knownRequest(w[0])) {
      bad("unknown request '" + w[0] + "'");
      continue;
    }
    if (w.size() < 2) {
      bad("no action");
      continue;
    }
    FaultRule rule;
    rule.request = w[0];
    std::size_t next = 2;
    if (w[1] == "code") {
      long code;
      if (w.size() < 3 || !parseInt(w[2], -2147483647L - 1, 2147483647L, code)) {
        bad("code needs a number");
        continue;
      }
      rule.code = std::int32_t(code);
      next = 3;
    } else if (w[1] == "busy") {
      // "busy" is shorthand for answering with code 3.
      rule.code = 3;
    } else if (w[1] == "silent") {
      rule.action = FaultRule::Action::Silent;
    } else if (w[1] == "hangup") {
      rule.action = FaultRule::Action::Hangup;
    } else {
      bad("unknown action '" + w[1] + "'");
      continue;
    }
    // After the action, only "once" or "times N" may follow, with nothing after them. For example,
    // "data hangup times 2" gives limit 2, and "data hangup 2" is reported and dropped.
    if (next < w.size()) {
      long times = 0;
      if (w[next] == "once" && next + 1 == w.size()) {
        rule.limit = 1;
      } else if (w[next] == "times" && next + 2 == w.size() &&
                 parseInt(w[next + 1], 1, 1000000, times)) {
        rule.limit = int(times);
      } else {
        bad("expected 'once' or 'times N' after the action");
        continue;
      }
    }
    rules.push_back(rule);
  }
  return rules;
}

void FaultScript::reload() {
  struct stat st;
  Seen now;
  // When stat fails, now keeps its defaults with exists false, so a deleted file still counts as a
  // change. The text read below is then empty, which leaves no rules.
  if (stat(path_.c_str(), &st) == 0)
    now = {std::uint64_t(st.st_dev),         std::uint64_t(st.st_ino),
           std::uint64_t(st.st_size),        std::int64_t(st.st_mtim.tv_sec),
           std::int64_t(st.st_mtim.tv_nsec), true};
  // On the first call, loaded_ is false, so the file is always read even if it is missing.
  if (loaded_ && now == seen_) return;
  seen_ = now;
  std::string text;
  if (std::ifstream in{path_, std::ios::binary})
    text.assign(std::istreambuf_iterator<char>(in), {});
  // A touched file whose text is unchanged keeps its rules and its use counts.
  if (loaded_ && text == text_) return;
  loaded_ = true;
  text_ = text;
  rules_ = parseFaults(text_, problems_);
  // Counts start again from zero whenever the text changes, so editing the file re-arms "once"
  // rules.
  used_.assign(rules_.size(), 0);
}

std::optional<FaultRule> FaultScript::match(const std::string& request) {
  if (path_.empty()) return std::nullopt;
  reload();
  // The first rule in file order wins. Once a limited rule is used up, a later rule for the same
  // request can take over. For example, "data hangup once" followed by "data code 5" hangs up on
  // the first data request and answers 5 after that.
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const FaultRule& r = rules_[i];
    if (r.request != "*" && r.request != request) continue;
    if (r.limit > 0 && used_[i] >= r.limit) continue;
    ++used_[i];
    return r;
  }
  return std::nullopt;
}

std::vector<std::string> FaultScript::takeProblems() {
  std::vector<std::string> out;
  out.swap(problems_);
  return out;
}

}  // namespace vesk::virtualphone
