#pragma once
// A temporary folder of the test's own under $TMPDIR (or /tmp), removed with everything in it
// when the object goes; tests running in parallel never share one. Every test and fixture that
// needs a folder of its own makes it with this type.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tarrowby::test {

class TempFolder {
 public:
  // prefix names the folder, so a left-over one shows which tests made it.
  explicit TempFolder(const std::string& prefix = "tarrowby-test") {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of a file in the folder (not created).
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // A sub-folder, created.
  std::string folder(const std::string& name) const {
    const std::string p = path_ + "/" + name;
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  std::string path_;
};

}  // namespace tarrowby::test
