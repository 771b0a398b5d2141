#include "InstallWorker.h"

#include <cstdio>
#include <thread>

#include "LoaderFrame.h"
#include "phone/PhoneLink.h"

namespace tarrowby {

std::string InstallWorker::DetailText(int position, int count, const std::string& fileName) {
  char head[64];
  std::snprintf(head, sizeof head, "Installing file %d of %d: ", position, count);
  return head + fileName;
}

int InstallWorker::Install(const void* data, std::uint32_t length, std::int32_t type, int position,
                           int count, const std::string& fileName) {
  const VeskLibraryTable* libs = frame_.phoneLink().libs();
  return run(
      [libs, data, length, type] { return libs->VUSBSendRequest(data, length, nullptr, 0, type); },
      position, count, fileName);
}

int InstallWorker::InstallFromFile(const std::string& phoneName, const std::string& path,
                                   std::int32_t type, int position, int count,
                                   const std::string& fileName) {
  const VeskLibraryTable* libs = frame_.phoneLink().libs();
  return run([libs, &phoneName, &path,
              type] { return libs->VeskSendContentFile(phoneName.c_str(), path.c_str(), type); },
             position, count, fileName);
}

int InstallWorker::run(const std::function<std::int32_t()>& request, int position, int count,
                       const std::string& fileName) {
  WaitHost& wait = frame_.waitHost();
  flags_.clear();
  // The worker touches only the library and the flags; what the request names outlives it
  // (joined below).
  std::thread worker([this, &request] { flags_.finish(request()); });
  wait.beginWait();
  wait.setWaitDetail(DetailText(position, count, fileName));
  frame_.pump().pumpUntilDone(flags_);
  wait.setWaitDetail("");
  wait.endWait();
  worker.join();
  return flags_.result();
}

}  // namespace tarrowby
