#pragma once
// The files an install was given, sorted into the loader that takes each: applications
// (.jad, with the .jar beside it), ring tones (.mid) and wallpapers (.gif). They are checked
// before anything is sent, as the window's file dialogs only let existing files through.
#include <cstdint>
#include <string>
#include <vector>

namespace tarrowby {

enum class FileKind { Application, RingTone, Wallpaper };

struct LoadFile {
  std::string given;  // as the command line named it
  std::string path;   // the full path the runs use, as the window's file dialog gives it
  FileKind kind = FileKind::Application;
  std::uint64_t size = 0;  // what the report carries: the .jar's size for an application
};

// The kind's name in the output ("application", "ring tone", "wallpaper").
const char* KindName(FileKind kind);

// Sorts the paths into their kinds, in the order given. Empty text on success; otherwise what
// is wrong with the first file that cannot be loaded.
std::string ClassifyFiles(const std::vector<std::string>& paths, std::vector<LoadFile>& out);

// The paths of one kind, in the order given.
std::vector<std::string> PathsOfKind(const std::vector<LoadFile>& files, FileKind kind);

}  // namespace tarrowby
