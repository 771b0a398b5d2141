#include "LastFolder.h"

#include <mutex>

#include "common/RevealText.h"
#include "prefs/RegistryKey.h"

namespace tarrowby {
namespace {

// Read as into the 261-byte buffer a path is kept in.
constexpr std::size_t kValueBuffer = 261;

// Runs for several phones at once (the command line) read and store the folder from their own
// threads; one at a time, the settings file sees whole reads and writes.
std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::optional<std::string> LastFolder::Read() {
  std::lock_guard lock(settingsMutex());
  RegistryKey key;
  if (key.Open(RegistryRoot::CurrentUser, RevealText(Protected::LastFolderKeyPath),
               RegistryAccess::Full) != 1)
    return std::nullopt;
  std::string folder;
  if (key.ReadString(RevealText(Protected::LastFolderValue), folder, kValueBuffer) != 1)
    return std::nullopt;
  return folder;
}

int LastFolder::Store(const std::string& folder) {
  std::lock_guard lock(settingsMutex());
  RegistryKey key;
  if (key.Open(RegistryRoot::CurrentUser, RevealText(Protected::LastFolderKeyPath),
               RegistryAccess::Full) != 1)
    return 0;
  return key.WriteString(RevealText(Protected::LastFolderValue), folder) == 1 ? 1 : 0;
}

}  // namespace tarrowby
