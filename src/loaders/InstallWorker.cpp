/*
 * Runs one install request on a separate thread while the calling thread pumps events behind the
 * wait display. Install and InstallFromFile wrap a library call in a Request for run. run builds a
 * watch whose callbacks report progress and poll the stop flag, starts the thread, shows the
 * display, with Cancel only when watched, and pumps until the flags finish. It then tears the
 * display down and joins. Nothing resets the stop flag, so one cancel ends every later call on
 * this worker.
 */
#include "InstallWorker.h"

#include <cstdio>
#include <thread>

#include "LoaderFrame.h"
#include "phone/PhoneLink.h"
#include "vesk/vesk_transfer.h"

namespace tarrowby {
namespace {

// What the library's watch reaches while the worker runs.
struct WatchContext {
  WaitHost* wait;
  std::string fileName;
  const std::atomic<bool>* stop;
};

void onProgress(void* context, std::uint64_t sent, std::uint64_t total) {
  auto* c = static_cast<WatchContext*>(context);
  c->wait->showTransfer({c->fileName, sent, total});
}

std::int32_t onStopAsked(void* context) {
  // Nonzero asks the library to stop; the acquire load pairs with the release store made by the
  // Cancel handler.
  return static_cast<WatchContext*>(context)->stop->load(std::memory_order_acquire) ? 1 : 0;
}

}  // namespace

// The library's stop code must equal kStopped, so its result passes through to the caller
// unchanged.
static_assert(InstallWorker::kStopped == VESK_ERR_STOPPED);

std::string InstallWorker::DetailText(int position, int count, const std::string& fileName) {
  char head[64];
  // Example: position 2 and count 5 give "Installing file 2 of 5: " ahead of the name.
  std::snprintf(head, sizeof head, "Installing file %d of %d: ", position, count);
  return head + fileName;
}

int InstallWorker::Install(const void* data, std::uint32_t length, std::int32_t type, int position,
                           int count, const std::string& fileName) {
  if (cancelled()) return kStopped;
  const VeskLibraryTable* libs = frame_.phoneLink().libs();
  // A library without the watched call installs as before: no progress, nothing to cancel.
  const bool watched = libs->VeskSendRequestWatched != nullptr;
  return run(
      [libs, data, length, type, watched](const VeskTransferWatch* watch) {
        return watched ? libs->VeskSendRequestWatched(data, length, nullptr, 0, type, watch)
                       : libs->VUSBSendRequest(data, length, nullptr, 0, type);
      },
      watched, position, count, fileName);
}

int InstallWorker::InstallFromFile(const std::string& phoneName, const std::string& path,
                                   std::int32_t type, int position, int count,
                                   const std::string& fileName) {
  if (cancelled()) return kStopped;
  const VeskLibraryTable* libs = frame_.phoneLink().libs();
  return run(
      [libs, &phoneName, &path, type](const VeskTransferWatch* watch) {
        return libs->VeskSendContentFile(phoneName.c_str(), path.c_str(), type, watch);
      },
      true, position, count, fileName);
}

int InstallWorker::run(const Request& request, bool watched, int position, int count,
                       const std::string& fileName) {
  WaitHost& wait = frame_.waitHost();
  WatchContext context{&wait, fileName, &stop_};
  const VeskTransferWatch watch{onProgress, onStopAsked, &context};
  flags_.clear();
  // The worker touches only the library, the watch and the flags; what the request names
  // outlives it (joined below).
  std::thread worker([this, &request, &watch] { flags_.finish(request(&watch)); });
  wait.beginWait();
  wait.setWaitDetail(DetailText(position, count, fileName));
  if (watched) wait.offerCancel([this] { stop_.store(true, std::memory_order_release); });
  frame_.pump().pumpUntilDone(flags_);
  // Cancel is withdrawn before teardown, so a click after the request has ended cannot stop later
  // files.
  if (watched) wait.offerCancel({});
  wait.endTransfer();
  wait.setWaitDetail("");
  wait.endWait();
  // Joined only after the pump has seen the finish, so the join does not hold up the window.
  worker.join();
  return flags_.result();
}

}  // namespace tarrowby
