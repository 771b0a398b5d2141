#pragma once
// Points the user and machine registry files at fresh temporary folders for the life of the
// object, so each test reads and writes its own real settings files.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "tests/support/common/TempFolder.h"

namespace tarrowby::test {

class TempConfig {
 public:
  TempConfig() {
    std::filesystem::create_directories(userDir());
    std::filesystem::create_directories(machineDir(0));
    std::filesystem::create_directories(machineDir(1));
    setenv("XDG_CONFIG_HOME", userDir().c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (machineDir(0).string() + ":" + machineDir(1).string()).c_str(), 1);
  }
  TempConfig(const TempConfig&) = delete;
  TempConfig& operator=(const TempConfig&) = delete;

  std::filesystem::path root() const { return root_; }
  std::filesystem::path userDir() const { return root_ / "user"; }
  std::filesystem::path machineDir(int i) const { return root_ / ("machine" + std::to_string(i)); }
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
  TempFolder folder_{"tarrowby-config"};
  std::filesystem::path root_ = folder_.path();
};

}  // namespace tarrowby::test
