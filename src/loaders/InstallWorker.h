#pragma once
// One install request to the phone, made on a worker thread while the user-interface thread
// waits behind the wait display (the frame disabled, the window still repainting), so a long
// transfer over a serial line never freezes the window. The wait display says which file of
// how many is being installed.
#include <cstdint>
#include <functional>
#include <string>

#include "common/WorkerFlags.h"

namespace tarrowby {

class LoaderFrame;

class InstallWorker {
 public:
  explicit InstallWorker(LoaderFrame& frame) : frame_(frame) {}

  // VUSBSendRequest(data, length, no response, 0, type); its result code (0 installed).
  // position is 1-based; fileName is what the wait display names.
  int Install(const void* data, std::uint32_t length, std::int32_t type, int position, int count,
              const std::string& fileName);
  // VeskSendContentFile(phoneName, path, type): a ring tone or wallpaper read from its file as
  // it is sent. The table must have it.
  int InstallFromFile(const std::string& phoneName, const std::string& path, std::int32_t type,
                      int position, int count, const std::string& fileName);

  // The wait display's line for one file.
  static std::string DetailText(int position, int count, const std::string& fileName);

 private:
  int run(const std::function<std::int32_t()>& request, int position, int count,
          const std::string& fileName);

  LoaderFrame& frame_;
  WorkerFlags flags_;
};

}  // namespace tarrowby
