#pragma once
// Options of one subcommand: "--name value", "--name=value" or a bare "--flag", in any
// order among the positional arguments. A repeated option takes its last value. A value that
// starts with "--" must be given as "--name=value".
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarrowby::devserver {

class CommandLine {
 public:
  // Returns an empty text, or what is wrong with the arguments.
  std::string parse(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                    const std::set<std::string>& flagOptions);

  const std::vector<std::string>& positional() const { return positional_; }
  bool has(const std::string& option) const;
  std::string value(const std::string& option) const;  // empty when absent
  bool flag(const std::string& option) const { return flags_.count(option) != 0; }

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::string> values_;
  std::set<std::string> flags_;
};

// A whole decimal number within [low, high]; false otherwise.
bool parseNumber(const std::string& text, long low, long high, long& value);

}  // namespace tarrowby::devserver
