/*
 * Turns a configuration file into option words placed ahead of the command line's own. The later
 * CommandLine::parse therefore sees the file's settings first, and a repeat on the command line
 * overrides them. withConfigFile takes the --config option out of the arguments and readConfigFile
 * reads the named file line by line. Each accepted setting becomes "--name=value" or "--flag".
 * origins, when given, records where each valued setting came from.
 */
#include "devserver/commands/ConfigFile.h"

#include <fstream>

namespace tarrowby::devserver {

namespace {

std::string trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The line without its comment: '#' at its start or after white space, to the end.
std::string withoutComment(const std::string& line) {
  for (std::size_t at = 0; at < line.size(); ++at) {
    // A '#' right after other text, as in "key = a#b", stays in the value; only one at the start
    // or after a space or tab begins a comment.
    if (line[at] == '#' && (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t')) {
      return trim(line.substr(0, at));
    }
  }
  return trim(line);
}

}  // namespace

std::string readConfigFile(const std::string& path, const std::set<std::string>& valueOptions,
                           const std::set<std::string>& flagOptions,
                           std::vector<std::string>& options, OtherSettings others,
                           SettingOrigins* origins) {
  std::ifstream file(path);
  if (!file) return "cannot read the configuration file " + path;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    std::string where = path + " line " + std::to_string(number) + ": ";
    line = withoutComment(line);
    // A '#' after a carriage return survives withoutComment but is caught here once trim has
    // removed the '\r'.
    if (line.empty() || line[0] == '#') continue;
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) return where + "a setting is written as name = value";
    std::string name = "--" + trim(line.substr(0, equals));
    std::string value = trim(line.substr(equals + 1));
    if (valueOptions.count(name)) {
      if (value.empty()) return where + name.substr(2) + " needs a value";
      options.push_back(name + "=" + value);
      // Only valued settings are recorded in origins; flags never are.
      if (origins) (*origins)[name] = {path + " line " + std::to_string(number), value};
    } else if (flagOptions.count(name)) {
      if (value == "true" || value == "yes" || value == "on") {
        options.push_back(name);
      } else if (value != "false" && value != "no" && value != "off") {
        return where + name.substr(2) + " takes true or false";
      }
    } else if (others == OtherSettings::Refuse) {
      return where + "unknown setting " + name.substr(2);
    }
  }
  // getline stops both at the end of the file and on an error; bad() separates a failed read from
  // a normal end.
  if (file.bad()) return "cannot read the configuration file " + path;
  return {};
}

std::string withConfigFile(const std::vector<std::string>& args,
                           const std::set<std::string>& valueOptions,
                           const std::set<std::string>& flagOptions,
                           std::vector<std::string>& merged, OtherSettings others,
                           SettingOrigins* origins) {
  std::vector<std::string> rest;
  std::string path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config") {
      // Unlike CommandLine::parse, the word after --config is taken as the path even if it starts
      // with "--".
      if (i + 1 == args.size()) return "--config needs a value";
      path = args[++i];
    } else if (args[i].rfind("--config=", 0) == 0) {
      path = args[i].substr(9);
    } else {
      rest.push_back(args[i]);
    }
  }
  merged.clear();
  // No --config, or "--config=" with nothing after it, leaves path empty and reads no file.
  if (!path.empty()) {
    std::string error = readConfigFile(path, valueOptions, flagOptions, merged, others, origins);
    if (!error.empty()) return error;
  }
  // The file's words go first, so options from the command line, parsed later, overwrite them.
  merged.insert(merged.end(), rest.begin(), rest.end());
  return {};
}

}  // namespace tarrowby::devserver
