#pragma once
// One transfer of a ring tone or wallpaper download list: each file is read whole and sent in
// a content request of the loader's type; each installed file leaves the list at once and is
// reported, so a run that stops early leaves exactly the files not yet installed, the failed
// one at the top.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "InstallWorker.h"

namespace tarrowby {

class ContentForm;
class ContentLoader;
class LoaderFrame;
class ServerConnection;

// Reads a whole file: 0 with its bytes, or the download error code (10 unreadable, 5 too big
// to hold or to report).
int ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

class ContentRun {
 public:
  // Longest name the phone takes (ring tones: without the extension; wallpapers: with it).
  static constexpr std::size_t kMaxPhoneName = 16;
  // Result of an install request for a file the phone does not take.
  static constexpr int kUnsupportedFile = 47;

  ContentRun(LoaderFrame& frame, ContentLoader& loader, ContentForm& form);
  ~ContentRun();

  void Download();

 private:
  LoaderFrame& frame_;
  ContentLoader& loader_;
  ContentForm& form_;
  InstallWorker worker_;
  std::unique_ptr<ServerConnection> server_;
};

}  // namespace tarrowby
