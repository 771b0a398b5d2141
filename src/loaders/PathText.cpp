/*
 * Splits paths at kPathSeparator, derives a descriptor's install base and archive path, reads file
 * status through stat, and compares texts with case folded. Every case-blind helper rests on
 * CompareIgnoringCase, which folds only A to Z byte by byte and leaves every other byte, UTF-8
 * sequences included, as it is.
 */
#include "PathText.h"

#include <sys/stat.h>

namespace tarrowby {
namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string FileNameOf(std::string_view path) {
  const std::size_t cut = path.rfind(kPathSeparator);
  // A trailing separator gives an empty name: "a/b/" gives "".
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string FolderOf(std::string_view path) {
  const std::size_t cut = path.rfind(kPathSeparator);
  // "/x.jad" gives an empty folder, the same as a path with no separator.
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

std::string DropLast(std::string_view text, std::size_t n) {
  return text.size() <= n ? std::string() : std::string(text.substr(0, text.size() - n));
}

// Four characters are dropped for ".jad": "/apps/game.jad" gives "/apps/game".
std::string InstallBase(std::string_view jadPath) { return DropLast(jadPath, 4); }

std::string JarPath(std::string_view jadPath) {
  std::string jar(jadPath);
  // "/apps/game.jad" becomes "/apps/game.jar"; an empty path stays empty.
  if (!jar.empty()) jar.back() = 'r';
  return jar;
}

bool FileExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

int CompareIgnoringCase(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(fold(a[i]));
    const unsigned char y = static_cast<unsigned char>(fold(b[i]));
    // Bytes are compared unsigned after folding: "B" sorts after "_" because it folds to 'b' (98),
    // above '_' (95).
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first: "ab" before "abc".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return CompareIgnoringCase(a, b) == 0;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view tail) {
  // The size check keeps substr in range; an empty tail always matches.
  return text.size() >= tail.size() &&
         EqualsIgnoringCase(text.substr(text.size() - tail.size()), tail);
}

}  // namespace tarrowby
