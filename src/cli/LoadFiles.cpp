#include "LoadFiles.h"

#include <sys/stat.h>

#include <filesystem>

#include "loaders/PathText.h"

namespace tarrowby {
namespace {

// A regular file whose status can be read: its size.
bool regularFile(const std::string& path, std::uint64_t& size) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

}  // namespace

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::Application:
      return "application";
    case FileKind::RingTone:
      return "ring tone";
    case FileKind::Wallpaper:
      return "wallpaper";
  }
  return "";
}

std::string ClassifyFiles(const std::vector<std::string>& paths, std::vector<LoadFile>& out) {
  out.clear();
  for (const std::string& path : paths) {
    LoadFile file;
    file.given = path;
    std::error_code ec;
    file.path = std::filesystem::absolute(path, ec).lexically_normal().string();
    if (ec) file.path = path;
    if (EndsWithIgnoringCase(path, ".jad"))
      file.kind = FileKind::Application;
    else if (EndsWithIgnoringCase(path, ".mid"))
      file.kind = FileKind::RingTone;
    else if (EndsWithIgnoringCase(path, ".gif"))
      file.kind = FileKind::Wallpaper;
    else
      return path + ": not a file the loader takes (.jad, .mid or .gif)";

    std::uint64_t size = 0;
    if (!regularFile(file.path, size)) return path + ": no such file";
    if (file.kind == FileKind::Application) {
      const std::string jar = JarPath(file.path);
      if (!regularFile(jar, size)) return path + ": its .jar is not beside it (" + jar + ")";
    }
    file.size = size;
    out.push_back(file);
  }
  return {};
}

std::vector<std::string> PathsOfKind(const std::vector<LoadFile>& files, FileKind kind) {
  std::vector<std::string> paths;
  for (const LoadFile& f : files)
    if (f.kind == kind) paths.push_back(f.path);
  return paths;
}

}  // namespace tarrowby
