#pragma once
// The few things the loaders take apart in a path: its file name, its folder, and the names
// derived from an application's descriptor. The separator is kept in one place, so a build
// for a platform with another one changes only this.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarrowby {

inline constexpr char kPathSeparator = '/';

// The text after the last separator (the whole path when it has none).
std::string FileNameOf(std::string_view path);
// The text before the last separator (empty when it has none).
std::string FolderOf(std::string_view path);
// The text without its last n characters (empty when it is shorter).
std::string DropLast(std::string_view text, std::size_t n);

// The install base of an application: its descriptor's path without the extension and its dot.
std::string InstallBase(std::string_view jadPath);
// The archive beside a descriptor: the descriptor's path with its last character made 'r'.
std::string JarPath(std::string_view jadPath);

// Whether the file's status can be read (it exists).
bool FileExists(const std::string& path);
// The file's size in bytes, or nothing when its status cannot be read.
std::optional<std::uint64_t> FileSize(const std::string& path);

// Letter case ignored (single-byte ASCII folding, as the paths are compared byte by byte).
int CompareIgnoringCase(std::string_view a, std::string_view b);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool EndsWithIgnoringCase(std::string_view text, std::string_view tail);

}  // namespace tarrowby
