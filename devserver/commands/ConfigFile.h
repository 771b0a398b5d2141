#pragma once
// A configuration file for a subcommand: the same settings as its options, one a line, as
// "name = value" with the option's name without its "--" ("listen = 0.0.0.0:8443"). A flag
// takes true/yes/on or false/no/off. Blank lines are skipped; '#' at the start of a line or
// after white space starts a comment that runs to the line's end.
// The settings become options placed before the command line's own, so an option given on
// the command line wins.
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarrowby::devserver {

// What a setting that is not among the options does: an error (serve), or nothing (the
// account tools, which take only the database from the server's file).
enum class OtherSettings { Refuse, Skip };

// Appends the file's settings to options as "--name=value" or "--flag". Returns an empty text,
// or what is wrong, naming the file and line.
// origins, when given, receives for each setting taken "--name" -> where it was written
// ("FILE line N") and its value.
struct SettingOrigin {
  std::string where;
  std::string value;
};
using SettingOrigins = std::map<std::string, SettingOrigin>;

std::string readConfigFile(const std::string& path, const std::set<std::string>& valueOptions,
                           const std::set<std::string>& flagOptions,
                           std::vector<std::string>& options,
                           OtherSettings others = OtherSettings::Refuse,
                           SettingOrigins* origins = nullptr);

// The arguments with the settings of the file named by their "--config FILE" in front (and the
// option itself removed); the arguments unchanged without one.
std::string withConfigFile(const std::vector<std::string>& args,
                           const std::set<std::string>& valueOptions,
                           const std::set<std::string>& flagOptions,
                           std::vector<std::string>& merged,
                           OtherSettings others = OtherSettings::Refuse,
                           SettingOrigins* origins = nullptr);

}  // namespace tarrowby::devserver
