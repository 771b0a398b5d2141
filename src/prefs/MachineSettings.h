#pragma once
// The machine-wide settings read at start-up: the server's address and, for a server with a
// private certificate authority, the CA file that verifies it.
#include <cstddef>
#include <string>

namespace tarrowby {

inline constexpr const char* kMachineKeyPath = "Software\\Norvane\\Quillon";
inline constexpr const char* kSiteUrlValue = "SITE_URL";
inline constexpr const char* kCaFileValue = "CA_FILE";
// Both texts are read into 260-byte buffers, the terminating zero included.
inline constexpr std::size_t kMachineTextSize = 260;

struct MachineSettings {
  std::string siteUrl;
  std::string caFile;  // empty: the system's CA store alone
};

// Opens the machine key for reading and reads SITE_URL (required) and CA_FILE (optional).
// 1 on success; 0 when the key or SITE_URL cannot be read, or a text does not fit: the caller
// then ends the start-up with the registry message.
int ReadMachineSettings(MachineSettings& out);

}  // namespace tarrowby
