#pragma once
// Reads and writes the recent list's settings values, as a user's earlier runs left them.
#include <string>
#include <vector>

#include "loaders/RecentList.h"
#include "prefs/RegistryKey.h"

namespace tarrowby::test {

// Writes the values of the recent list's key, in order ("file1", path), ...
inline void WriteRecentValues(const std::vector<std::pair<std::string, std::string>>& values) {
  RegistryKey key;
  key.Open(RegistryRoot::CurrentUser, RecentList::KeyPath(), RegistryAccess::Full);
  for (const auto& [name, path] : values) key.WriteString(name, path);
}

// The values file1, file2, ... of the recent list's key, up to the first missing one; a value
// past the first gap is reported as "gap then <name>".
inline std::vector<std::string> ReadRecentValues() {
  RegistryKey key;
  std::vector<std::string> values;
  if (key.Open(RegistryRoot::CurrentUser, RecentList::KeyPath(), RegistryAccess::Read) != 1)
    return values;
  int n = 1;
  for (;; ++n) {
    std::string text;
    if (key.ReadString("file" + std::to_string(n), text, 4096) != 1) break;
    values.push_back(text);
  }
  for (int m = n + 1; m < n + 40; ++m) {
    std::string text;
    if (key.ReadString("file" + std::to_string(m), text, 4096) == 1)
      values.push_back("gap then file" + std::to_string(m));
  }
  return values;
}

}  // namespace tarrowby::test
