#pragma once
// One transfer of a ring tone or wallpaper download list: each file is sent in a content
// request of the loader's type, read from disk a piece at a time as it goes; each installed
// file leaves the list at once and is reported, so a run that stops early leaves exactly the
// files not yet installed, the failed one at the top.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "InstallWorker.h"

namespace tarrowby {

class ContentForm;
class ContentLoader;
class LoaderFrame;
class PhoneLink;
class ServerConnection;

// A file's size from its status, before anything of it is read: 0, 10 when it is no regular
// file (a named pipe, a folder, gone), 5 when too big to report.
int ContentFileSize(const std::string& path, std::uint64_t& size);

// Whether a file of this size can go to the connected phone by the space read at connect: at
// most its free data space, or its whole data space when the phone already holds an entry of
// that name (which the file replaces).
bool FitsPhoneSpace(const PhoneLink& link, const std::string& phoneName, std::uint64_t size);

// The whole content request in memory, for a phone library that takes nothing else: the
// file read straight after the name, opened without waiting. 0, 10 or 5 as above.
int ReadContentRequest(const std::string& path, const std::string& name,
                       std::vector<std::uint8_t>& request);

class ContentRun {
 public:
  // Longest name the phone takes (ring tones: without the extension; wallpapers: with it).
  static constexpr std::size_t kMaxPhoneName = 16;
  // Result of an install request for a file the phone does not take.
  static constexpr int kUnsupportedFile = 47;
  // The code of a file larger than the phone's space.
  static constexpr int kPhoneFull = 14;

  ContentRun(LoaderFrame& frame, ContentLoader& loader, ContentForm& form);
  ~ContentRun();

  void Download();

 private:
  // Sends one file; the install request's result code.
  int install(const std::string& path, const std::string& phoneName, int position, int count,
              const std::string& fileName);

  LoaderFrame& frame_;
  ContentLoader& loader_;
  ContentForm& form_;
  InstallWorker worker_;
  std::unique_ptr<ServerConnection> server_;
};

}  // namespace tarrowby
