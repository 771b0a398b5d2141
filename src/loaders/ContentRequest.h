#pragma once
// The bytes given to the phone library for one ring tone or wallpaper: one byte N, N name
// bytes, then the whole file as read. No header beyond this and no terminator.
#include <cstdint>
#include <string>
#include <vector>

namespace tarrowby {

// N is held in one byte; the phone takes at most 16.
std::vector<std::uint8_t> BuildContentRequest(const std::string& name,
                                              const std::vector<std::uint8_t>& content);

}  // namespace tarrowby
