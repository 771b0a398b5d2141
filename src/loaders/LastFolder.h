#pragma once
// The folder of the first file of the last selection, shared by the three loader views so
// that each opens its file dialog where any of them was last used.
#include <optional>
#include <string>

namespace tarrowby {

class LastFolder {
 public:
  // The stored folder, or nothing when no value can be read.
  static std::optional<std::string> Read();
  // Stores the folder; 1 written, 0 when the settings cannot be written.
  static int Store(const std::string& folder);
};

}  // namespace tarrowby
