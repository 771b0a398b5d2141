#pragma once
// The user's settings file and two machine ones in a settings sandbox of their own, for the life
// of the object, so each test reads and writes its own real settings files.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/common/SettingsSandbox.h"

namespace tarrowby::test {

class TempConfig {
 public:
  std::filesystem::path userDir() const { return sandbox_.userFolder(); }
  std::filesystem::path machineDir(int i) const { return sandbox_.machineFolder(i); }
  std::filesystem::path userFile() const { return userDir() / "Norvane" / "Quillon.ini"; }
  std::filesystem::path machineFile(int i) const {
    return machineDir(i) / "Norvane" / "Quillon.ini";
  }

  // Writes a settings file by hand, as an administrator would.
  static void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  SettingsSandbox sandbox_{"tarrowby-config", 2};
};

}  // namespace tarrowby::test
