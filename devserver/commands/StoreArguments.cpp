/*
 * Parses a store command's arguments. The configuration file contributes only its db setting, --db
 * is always accepted as an option, and the word count and the presence of a database are checked.
 * Each failure returns usageError's code.
 */
#include "devserver/commands/StoreArguments.h"

#include "devserver/commands/ConfigFile.h"

namespace tarrowby::devserver {

int parseStoreArguments(const Args& args, std::set<std::string> valueOptions,
                        const std::set<std::string>& flagOptions, std::size_t words,
                        const std::string& usage, CommandLine& line) {
  Args merged;
  std::string error = withConfigFile(args, {"--db"}, {}, merged, OtherSettings::Skip);
  if (!error.empty()) return usageError(error);
  valueOptions.insert("--db");
  error = line.parse(merged, valueOptions, flagOptions);
  if (!error.empty()) return usageError(error);
  if (line.positional().size() != words) return usageError("usage: " + usage);
  if (line.value("--db").empty()) return usageError("needs --db FILE|URI (or --config FILE)");
  return 0;
}

}  // namespace tarrowby::devserver
