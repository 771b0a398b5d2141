/*
 * Each of the three entry points opens the server connection, makes sure the phone is connected,
 * gathers descriptor paths, and installs them one at a time through worker_, recording and
 * reporting each success. installed_ counts the successes and decides whether finish does anything
 * and whether a cancel marks the history stale. A stop code from the worker ends with
 * finishCancelled, a nonzero code shows its error and reconnects, and a report the server does not
 * accept returns at once with no closing message.
 */
#include "ApplicationRun.h"

#include <optional>
#include <vector>

#include "ApplicationLoader.h"
#include "DownloadErrors.h"
#include "LastFolder.h"
#include "LoaderFrame.h"
#include "LoaderTexts.h"
#include "PathText.h"
#include "RunSteps.h"
#include "SelectedFiles.h"
#include "common/StringTable.h"
#include "phone/PhoneLink.h"
#include "siteclient/ServerConnection.h"
#include "vesk/vusb.h"

namespace tarrowby {

ApplicationRun::ApplicationRun(LoaderFrame& frame, ApplicationLoader& loader)
    : frame_(frame), loader_(loader), worker_(frame) {}

ApplicationRun::~ApplicationRun() = default;

bool ApplicationRun::open() {
  server_ = OpenRunConnection(frame_);
  return server_ != nullptr;
}

int ApplicationRun::install(const std::string& jadPath, int position, int count) {
  const std::string base = InstallBase(jadPath);
  // The base goes as a zero-terminated text with length 0: the library reads no contents.
  const int code =
      worker_.Install(base.c_str(), 0, VUSB_REQUEST_J2ME, position, count, FileNameOf(jadPath));
  // The frame hears every install result, failures included, before the caller acts on it.
  frame_.InstallDone(jadPath, code);
  return code;
}

bool ApplicationRun::recordAndReport(const std::string& jadPath) {
  ++installed_;
  if (loader_.remembersInstalls()) {
    RecentList& recent = loader_.recent();
    recent.AddRecent(jadPath);
    recent.SaveRecent(frame_.prompter());
    loader_.ShowRecentAfterAdding();
  }

  const std::string jar = JarPath(jadPath);
  // An archive whose size cannot be read is reported with size 0.
  const std::int32_t size = ReportedSize(FileSize(jar).value_or(0));
  return ReportInstall(frame_, *server_, jadPath, DropLast(FileNameOf(jar), 4), size);
}

void ApplicationRun::finish() {
  // A run that installed nothing re-reads nothing and shows no message.
  if (installed_ == 0) return;
  frame_.phoneLink().ReadDirectory();
  loader_.ShowSpace();
  frame_.MarkHistoryStale();
  frame_.prompter().message(loader_text::kAllFinished, kAppCaption, Buttons::Ok);
}

void ApplicationRun::finishCancelled() {
  // Unlike finish, the directory and space are re-read even when nothing was installed.
  frame_.phoneLink().ReadDirectory();
  loader_.ShowSpace();
  if (installed_ > 0) frame_.MarkHistoryStale();
  frame_.prompter().message(loader_text::kDownloadCancelled, kAppCaption, Buttons::Ok);
}

void ApplicationRun::Download() {
  Prompter& prompter = frame_.prompter();
  if (!open()) return;
  const std::optional<std::string> folder = LastFolder::Read();
  if (!EnsurePhoneConnected(frame_)) return;

  FileChoice choice;
  choice.filter = text(IDS_J2ME_FILTER);
  choice.startFolder = folder.value_or("");
  choice.multiple = true;
  std::vector<std::string> paths = prompter.chooseFiles(choice);
  if (paths.empty()) return;
  // Sorted first, so the stored folder is that of the first path in sorted order.
  SortSelectedFiles(paths);
  LastFolder::Store(FolderOf(paths.front()));

  const int count = static_cast<int>(paths.size());
  bool failed = false;
  bool stopped = false;
  for (int i = 0; i < count; ++i) {
    const std::string& path = paths[static_cast<std::size_t>(i)];
    // A name over 16 characters is reported as code 41 and returns at once, with no closing
    // message, even when earlier files were installed.
    if (FileNameOf(path).size() > kMaxFileName) {
      frame_.InstallDone(path, 41);
      ShowDownloadError(prompter, LoaderKind::Application, 41);
      return;
    }
    // Positions count from 1: the third of five files goes as 3 of 5.
    const int code = install(path, i + 1, count);
    if (code == InstallWorker::kStopped) {
      stopped = true;
      break;
    }
    if (code != 0) {
      ShowDownloadError(prompter, LoaderKind::Application, code);
      failed = true;
      break;
    }
    if (!recordAndReport(path)) return;
    // A cancel that came as this file was committed stops the files after it.
    if (worker_.cancelled() && i + 1 < count) {
      stopped = true;
      break;
    }
  }
  if (stopped) return finishCancelled();
  // After a failed install, finish runs only once Reconnect succeeds.
  if (failed && !Reconnect(frame_)) return;
  finish();
}

void ApplicationRun::DownloadSelected() {
  Prompter& prompter = frame_.prompter();
  if (!open()) return;
  if (!EnsurePhoneConnected(frame_)) return;

  const std::vector<int> rows = loader_.form().selectedRecentRows();
  if (rows.empty()) {
    ShowDownloadError(prompter, LoaderKind::Application, 26);
    return;
  }
  RecentList& recent = loader_.recent();
  std::vector<std::string> paths;
  // Selected rows outside the list are dropped, so count is the number of paths kept.
  for (int row : rows)
    if (row >= 0 && static_cast<std::size_t>(row) < recent.size())
      paths.push_back(recent.at(static_cast<std::size_t>(row)));
  SortSelectedFiles(paths);

  std::vector<std::string> confirmedMissing;
  const int count = static_cast<int>(paths.size());
  bool stopped = false;
  for (int i = 0; i < count; ++i) {
    const std::string& path = paths[static_cast<std::size_t>(i)];
    // A missing file is skipped but keeps its position; with three paths and the second missing,
    // the installs go as 1 of 3 and 3 of 3.
    if (!FileExists(path)) {
      if (RecentList::AskRemoveMissing(prompter, path)) confirmedMissing.push_back(path);
      continue;
    }
    const int code = install(path, i + 1, count);
    if (code == InstallWorker::kStopped) {
      stopped = true;
      break;
    }
    if (code != 0) {
      ShowDownloadError(prompter, LoaderKind::Application, code);
      // The reconnect happens here, and a failed one returns before the confirmed missing entries
      // are removed.
      if (!Reconnect(frame_)) return;
      break;
    }
    if (!recordAndReport(path)) return;
    if (worker_.cancelled() && i + 1 < count) {
      stopped = true;
      break;
    }
  }
  // Removed together after the loop, also when a stop ended it.
  if (!confirmedMissing.empty()) {
    recent.Remove(confirmedMissing);
    loader_.ShowRecentAfterRemoval();
  }
  if (stopped) return finishCancelled();
  finish();
}

void ApplicationRun::RecentDoubleClick() {
  const std::vector<int> rows = loader_.form().selectedRecentRows();
  // The selection is read before the opening steps; no selection gives -1, which the range check
  // below turns away after the connection checks.
  const int row = rows.empty() ? -1 : rows.front();
  if (!open()) return;
  if (!EnsurePhoneConnected(frame_)) return;
  RecentList& recent = loader_.recent();
  if (row < 0 || static_cast<std::size_t>(row) >= recent.size()) return;

  const std::string path = recent.at(static_cast<std::size_t>(row));
  if (!FileExists(path)) {
    if (RecentList::AskRemoveMissing(frame_.prompter(), path)) {
      recent.Remove({path});
      loader_.ShowRecentAfterRemoval();
    }
    return;
  }
  const int code = install(path, 1, 1);
  // With a single file there is no later file for a cancel to stop, so only the stop code is
  // checked.
  if (code == InstallWorker::kStopped) return finishCancelled();
  if (code != 0) {
    ShowDownloadError(frame_.prompter(), LoaderKind::Application, code);
    // The run ends here whether or not the reconnect works.
    Reconnect(frame_);
    return;
  }
  if (!recordAndReport(path)) return;
  finish();
}

}  // namespace tarrowby
