#pragma once
// The loaders' rules for the names of the files they install, checked before the run logs in
// so a name the phone or the server would refuse ends the run before anything is installed:
// the name the phone stores is at most 16 bytes, holds no control character, slash or
// backslash, and (as the name the server records) is valid UTF-8.
#include <string>

#include "LoadFiles.h"

namespace tarrowby {

// Empty when the file's names pass; otherwise "FILE: rule" naming the rule broken.
std::string CheckNames(const LoadFile& file);

}  // namespace tarrowby
