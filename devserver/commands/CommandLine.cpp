/*
 * Splits a subcommand's arguments into positional words, options with values and bare flags,
 * checked against the option names the caller allows. It also provides the two helpers that print
 * a message and give the subcommands their exit codes. parse fills the three members that has,
 * value and flag read, so it must run first. parseNumber is a separate check for numeric option
 * values.
 */
#include "devserver/commands/CommandLine.h"

#include <iostream>

#include "devserver/commands/Commands.h"

namespace tarrowby::devserver {

int usageError(const std::string& message) {
  std::cerr << "tarrowby-server: " << message << "\n";
  return 2;
}

int failure(const std::string& message) {
  std::cerr << "tarrowby-server: " << message << "\n";
  return 1;
}

std::string CommandLine::parse(const std::vector<std::string>& args,
                               const std::set<std::string>& valueOptions,
                               const std::set<std::string>& flagOptions) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A word shorter than two characters, or one not starting with "--", is positional, so "-" and
    // "-x" land here too.
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      positional_.push_back(arg);
      continue;
    }
    // With no '=', find gives npos and substr(0, npos) keeps the whole word as the name.
    std::size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    if (valueOptions.count(name)) {
      if (equals != std::string::npos) {
        values_[name] = arg.substr(equals + 1);
      } else if (i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0) {
        values_[name] = args[++i];
      } else {
        return name + " needs a value";
      }
    } else if (flagOptions.count(name) && equals == std::string::npos) {
      flags_.insert(name);
    } else if (name == "--password") {
      return "passwords are never taken from the command line: use --password-stdin";
    } else {
      return "unknown option " + arg;
    }
  }
  return {};
}

bool CommandLine::has(const std::string& option) const { return values_.count(option) != 0; }

std::string CommandLine::value(const std::string& option) const {
  auto found = values_.find(option);
  return found == values_.end() ? std::string() : found->second;
}

bool parseNumber(const std::string& text, long low, long high, long& value) {
  // At most twelve characters keeps the accumulated number far inside a long before the range
  // check.
  if (text.empty() || text.size() > 12) return false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  long number = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + (text[i] - '0');
  }
  // The digits are summed first and negated afterwards, so "-42" builds 42 and then becomes -42.
  if (text[0] == '-') number = -number;
  if (number < low || number > high) return false;
  value = number;
  return true;
}

}  // namespace tarrowby::devserver
