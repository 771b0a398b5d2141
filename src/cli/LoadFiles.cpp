/*
 * Checks the files named on the command line using only their status and sorts them by extension,
 * compared without regard to case. Each file becomes an absolute, normalised path. It must be a
 * regular file, and a .jad must also have a regular .jar at JarPath. The first bad file stops the
 * check with its message. PathsOfKind later splits the accepted list by kind, keeping the given
 * order.
 */
#include "LoadFiles.h"

#include <sys/stat.h>

#include <filesystem>

#include "loaders/DownloadErrors.h"
#include "loaders/PathText.h"

namespace tarrowby {
namespace {

enum class FileState { Regular, Missing, NotRegular };

// The file's state from its status (nothing is opened, so a named pipe cannot block), and
// the size of a regular file.
FileState fileState(const std::string& path, std::uint64_t& size) {
  struct stat st {};
  // Any stat failure, not only a missing file, is reported as Missing.
  if (::stat(path.c_str(), &st) != 0) return FileState::Missing;
  if (!S_ISREG(st.st_mode)) return FileState::NotRegular;
  size = static_cast<std::uint64_t>(st.st_size);
  return FileState::Regular;
}

// What the loaders say of a file they cannot read, beside what is wrong with it.
std::string notRegularText() {
  // The loaders' application error text is used whatever the file's kind.
  return "not a regular file: " + DownloadErrorText(LoaderKind::Application, 10);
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
  // Reached only for a value outside the enumeration.
  return "";
}

std::string ClassifyFiles(const std::vector<std::string>& paths, std::vector<LoadFile>& out) {
  // out is cleared first, so on failure it holds only the files accepted before the bad one.
  out.clear();
  for (const std::string& path : paths) {
    LoadFile file;
    file.given = path;
    std::error_code ec;
    // lexically_normal works on the text alone; for example "/h/./a/../x.jad" becomes "/h/x.jad".
    // If absolute fails, the path is kept as given.
    file.path = std::filesystem::absolute(path, ec).lexically_normal().string();
    if (ec) file.path = path;
    // The extension is tested on the path as given, so "X.JAD" also counts as an application.
    if (EndsWithIgnoringCase(path, ".jad"))
      file.kind = FileKind::Application;
    else if (EndsWithIgnoringCase(path, ".mid"))
      file.kind = FileKind::RingTone;
    else if (EndsWithIgnoringCase(path, ".gif"))
      file.kind = FileKind::Wallpaper;
    else
      return path + ": not a file the loader takes (.jad, .mid or .gif)";

    std::uint64_t size = 0;
    switch (fileState(file.path, size)) {
      case FileState::Regular:
        break;
      case FileState::Missing:
        return path + ": no such file";
      case FileState::NotRegular:
        return path + ": " + notRegularText();
    }
    // For an application the second stat overwrites size, so the .jar's size is the one recorded.
    if (file.kind == FileKind::Application) {
      const std::string jar = JarPath(file.path);
      switch (fileState(jar, size)) {
        case FileState::Regular:
          break;
        case FileState::Missing:
          return path + ": its .jar is not beside it (" + jar + ")";
        case FileState::NotRegular:
          // A .jar that is not regular is reported under its own path rather than the .jad's.
          return jar + ": " + notRegularText();
      }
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
