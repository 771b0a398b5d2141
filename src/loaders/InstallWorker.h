#pragma once
// One install request to the phone, made on a worker thread while the user-interface thread
// waits behind the wait display (the frame disabled, the window still repainting), so a long
// transfer over a serial line never freezes the window. The wait display says which file of
// how many is being installed, shows the transfer's progress and offers Cancel; a cancel
// stops the request at its next piece and holds for the rest of the run.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "common/WorkerFlags.h"

struct VeskTransferWatch;

namespace tarrowby {

class LoaderFrame;

class InstallWorker {
 public:
  // The install request's result when the user cancelled it (libvesk's VESK_ERR_STOPPED): the
  // phone keeps nothing of the file.
  static constexpr int kStopped = 48;

  explicit InstallWorker(LoaderFrame& frame) : frame_(frame) {}

  // VUSBSendRequest(data, length, no response, 0, type), watched when the phone library
  // offers it; its result code (0 installed, kStopped cancelled). position is 1-based;
  // fileName is what the wait display names. Once cancelled, no request is sent any more.
  int Install(const void* data, std::uint32_t length, std::int32_t type, int position, int count,
              const std::string& fileName);
  // VeskSendContentFile(phoneName, path, type, watch): a ring tone or wallpaper read from its
  // file as it is sent, watched as Install is. The table must have it.
  int InstallFromFile(const std::string& phoneName, const std::string& path, std::int32_t type,
                      int position, int count, const std::string& fileName);

  // True once the user asked to stop: no further file of the run is to be installed.
  bool cancelled() const { return stop_.load(std::memory_order_acquire); }

  // The wait display's line for one file.
  static std::string DetailText(int position, int count, const std::string& fileName);

 private:
  // The library call, given the watch to pass on (which it may ignore when not watched).
  using Request = std::function<std::int32_t(const VeskTransferWatch*)>;
  int run(const Request& request, bool watched, int position, int count,
          const std::string& fileName);

  LoaderFrame& frame_;
  WorkerFlags flags_;
  std::atomic<bool> stop_{false};
};

}  // namespace tarrowby
