#pragma once
// The arguments of a command that works on the store: its options, plus --db FILE|URI or
// --config FILE (the server's configuration file, of which only the db setting is taken).
#include <set>
#include <string>

#include "devserver/commands/CommandLine.h"
#include "devserver/commands/Commands.h"

namespace tarrowby::devserver {

// 0 when parsed with a database named; else the exit code for bad arguments (the message
// printed), with `usage` shown for a wrong number of words.
int parseStoreArguments(const Args& args, std::set<std::string> valueOptions,
                        const std::set<std::string>& flagOptions, std::size_t words,
                        const std::string& usage, CommandLine& line);

}  // namespace tarrowby::devserver
