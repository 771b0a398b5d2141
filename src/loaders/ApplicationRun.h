#pragma once
// One run of the application loader: from its opening steps (server connection, phone) to its
// final message. It installs each descriptor through the phone library (the library is given
// the install base and finds the descriptor and the archive itself), puts it into the recent
// list and reports it to the server with the archive's size. The run's state lives only as
// long as the run.
#include <memory>
#include <string>

#include "InstallWorker.h"

namespace tarrowby {

class ApplicationLoader;
class LoaderFrame;
class ServerConnection;

class ApplicationRun {
 public:
  // Longest file name the phone takes for a descriptor, extension included.
  static constexpr std::size_t kMaxFileName = 16;

  ApplicationRun(LoaderFrame& frame, ApplicationLoader& loader);
  ~ApplicationRun();

  void Download();           // choose descriptors and install them
  void DownloadSelected();   // the selected entries of the recent list
  void RecentDoubleClick();  // the selected (clicked) entry of the recent list

 private:
  bool open();
  // The install request for one descriptor; its result code.
  int install(const std::string& jadPath, int position, int count);
  // After a successful install: count it, keep it in the recent list, report it. False when
  // the report was not accepted (the run has ended).
  bool recordAndReport(const std::string& jadPath);
  // Re-reads the directory and space, marks the history stale, says all is done; only when
  // something was installed.
  void finish();
  // After a cancel: re-reads the directory and space as any run's end does, marks the history
  // stale when something was installed, and says the download was cancelled.
  void finishCancelled();

  LoaderFrame& frame_;
  ApplicationLoader& loader_;
  InstallWorker worker_;
  std::unique_ptr<ServerConnection> server_;
  int installed_ = 0;
};

}  // namespace tarrowby
