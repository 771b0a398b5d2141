#pragma once
// The steps every download run shares: the opening steps (a server connection for the run's
// reports, then a connected phone), the report of one installed file with its three outcomes,
// and the reconnect after an install failure.
#include <cstdint>
#include <memory>
#include <string>

namespace tarrowby {

class LoaderFrame;
class ServerConnection;

// Opens the run's server connection; on failure shows its message and gives nothing.
std::unique_ptr<ServerConnection> OpenRunConnection(LoaderFrame& frame);

// A connected phone: the frame's connect flow when none is connected. False ends the run (the
// connect flow has reported why).
bool EnsurePhoneConnected(LoaderFrame& frame);

// Reports one installed file (path is the file the run installed; fileName and fileSize what
// the report carries). Accepted: the download is added to the frame's history with the local
// time of acceptance, and the result is true. Refused as disabled or not answered: its
// message is shown, the Logout command posted, and the result is false (the run ends).
bool ReportInstall(LoaderFrame& frame, ServerConnection& server, const std::string& path,
                   const std::string& fileName, std::int32_t fileSize);

// The frame's disconnect flow, then its connect flow: true when the phone is connected again.
bool Reconnect(LoaderFrame& frame);

// A byte count as the report carries it (held to the signed 32-bit range).
std::int32_t ReportedSize(std::uint64_t bytes);

}  // namespace tarrowby
