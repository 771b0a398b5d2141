#pragma once
// The message for each result code of the request channel.
#include <string>

namespace tarrowby {

// The text shown for a channel result code. Code 10 carries the channel's last response after
// ": "; a code without a message of its own gives "Application Error: <code>"; code 23 has
// an empty text.
std::string ChannelErrorText(int code, const std::string& lastResponse);

// The code whose message has no text at all.
inline constexpr int kSilentChannelCode = 23;

}  // namespace tarrowby
