#pragma once
// JSON texts for the operator's --json output: a string with quotes and escapes. UTF-8 passes
// as it is; control characters and bytes that are not UTF-8 become \u00XX, so any stored
// text (a file name or IMEI a client sent) gives valid JSON.
#include <cstdint>
#include <string>
#include <string_view>

namespace tarrowby::devserver {

std::string jsonString(std::string_view text);

// An ISO 8601 UTC time as a JSON string, or null for 0 (never).
std::string jsonTime(std::int64_t seconds);

}  // namespace tarrowby::devserver
