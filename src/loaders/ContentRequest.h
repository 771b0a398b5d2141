#pragma once
// The bytes given to the phone library for one ring tone or wallpaper: one byte N, N name
// bytes, then the whole file as read (ContentRun reads it in after the head). No header
// beyond this and no terminator.
#include <cstdint>
#include <string>
#include <vector>

namespace tarrowby {

// The request's head: N and the name. N is held in one byte; the phone takes at most 16.
std::vector<std::uint8_t> ContentRequestHead(const std::string& name);

}  // namespace tarrowby
