#pragma once
// The start-up worker: after its 5-second pause it opens a connection to the developer server
// and performs "getds". It shows its own failure message (the framework's caption) before it
// reports back, and keeps the body it was given as data.
#include <cstdint>
#include <vector>

#include "common/Clock.h"
#include "common/Prompter.h"
#include "siteclient/ServerConnection.h"

namespace tarrowby {

// The pause before the first request.
inline constexpr int kServerInitPauseMs = 5000;

// 1 with the "getds" body in routine; 0 after the message for a server that cannot be reached
// or for a "getds" that failed. Runs on its own thread; the context is not touched by anyone
// else meanwhile.
int ServerInitWorker(ServerContext& context, Clock& clock, Prompter& prompter,
                     std::vector<std::uint8_t>& routine);

}  // namespace tarrowby
