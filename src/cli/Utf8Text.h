#pragma once
// UTF-8 as the server and JSON readers take it: checked, and made well-formed for output.
#include <string>

namespace tarrowby {

// True when the text is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(const std::string& text);

// The text with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string ValidUtf8(const std::string& text);

}  // namespace tarrowby
