/*
 * Works out the INI file paths from the XDG environment variables on every call, so a changed
 * environment takes effect at once.
 */
#include "RegistryLocation.h"

#include <cstdlib>
#include <sstream>

namespace tarrowby {
namespace {

constexpr const char* kFileInFolder = "/Norvane/Quillon.ini";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool isAbsolute(const std::string& p) { return !p.empty() && p.front() == '/'; }

}  // namespace

std::string UserRegistryFile() {
  // Relative values are ignored, as the base-directory convention asks.
  std::string base = env("XDG_CONFIG_HOME");
  if (!isAbsolute(base)) base = env("HOME") + "/.config";
  return base + kFileInFolder;
}

std::vector<std::string> MachineRegistryFiles() {
  std::vector<std::string> files;
  std::stringstream dirs(env("XDG_CONFIG_DIRS"));
  std::string dir;
  // Entries are split on ':'; empty or relative ones are skipped, and /etc/xdg is used only when
  // none is left.
  while (std::getline(dirs, dir, ':'))
    if (isAbsolute(dir)) files.push_back(dir + kFileInFolder);
  if (files.empty()) files.push_back(std::string("/etc/xdg") + kFileInFolder);
  return files;
}

// The list always has at least one entry, so front() always has an element.
std::string MachineRegistryWriteFile() { return MachineRegistryFiles().front(); }

}  // namespace tarrowby
