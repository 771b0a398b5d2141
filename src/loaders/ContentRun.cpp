#include "ContentRun.h"

#include <fstream>
#include <limits>
#include <new>

#include "ContentForm.h"
#include "ContentLoader.h"
#include "ContentRequest.h"
#include "DownloadErrors.h"
#include "LoaderFrame.h"
#include "LoaderTexts.h"
#include "PathText.h"
#include "RunSteps.h"
#include "phone/PhoneLink.h"
#include "siteclient/ServerConnection.h"

namespace tarrowby {

int ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return 10;
  file.seekg(0, std::ios::end);
  const std::streamoff length = file.tellg();
  if (length < 0) return 10;
  // The report carries the size as a signed 32-bit number.
  if (length > std::numeric_limits<std::int32_t>::max() - 256) return 5;
  file.seekg(0, std::ios::beg);
  try {
    bytes.assign(static_cast<std::size_t>(length), 0);
  } catch (const std::bad_alloc&) {
    return 5;
  }
  if (length > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), length)) return 10;
  return 0;
}

ContentRun::ContentRun(LoaderFrame& frame, ContentLoader& loader, ContentForm& form)
    : frame_(frame), loader_(loader), form_(form), worker_(frame) {}

ContentRun::~ContentRun() = default;

void ContentRun::Download() {
  Prompter& prompter = frame_.prompter();
  const LoaderKind kind = loader_.kind().loader;
  const int count = form_.rowCount();
  if (count == 0) {
    ShowDownloadError(prompter, kind, 26);
    return;
  }
  server_ = OpenRunConnection(frame_);
  if (!server_) return;
  if (!EnsurePhoneConnected(frame_)) return;

  int installed = 0;
  bool failed = false;
  bool stopped = false;
  for (int i = 0; i < count; ++i) {
    const std::string path = form_.rowPath(0);
    const std::string fileName = FileNameOf(path);
    const std::string phoneName = loader_.kind().PhoneName(fileName);
    if (phoneName.size() > kMaxPhoneName) {
      frame_.InstallDone(path, 41);
      ShowDownloadError(prompter, kind, 41);
      return;
    }
    std::vector<std::uint8_t> content;
    if (const int code = ReadWholeFile(path, content); code != 0) {
      frame_.InstallDone(path, code);
      ShowDownloadError(prompter, kind, code);
      return;
    }
    const std::int32_t size = static_cast<std::int32_t>(content.size());
    std::vector<std::uint8_t> request = BuildContentRequest(phoneName, content);
    content = {};

    const int code = worker_.Install(request.data(), static_cast<std::uint32_t>(request.size()),
                                     loader_.kind().requestType, i + 1, count, fileName);
    frame_.InstallDone(path, code);
    // Cancelled: the file stays at the top of the list, unreported.
    if (code == InstallWorker::kStopped) {
      stopped = true;
      break;
    }
    if (code == kUnsupportedFile) {
      prompter.message(loader_text::kPhoneRefusedFile, kAppCaption, Buttons::Ok);
      failed = true;
      break;
    }
    if (code != 0) {
      ShowDownloadError(prompter, kind, code);
      failed = true;
      break;
    }
    ++installed;
    form_.deleteRow(0);
    if (!ReportInstall(frame_, *server_, path, fileName, size)) return;
    if (worker_.cancelled() && i + 1 < count) {
      stopped = true;
      break;
    }
  }
  if (stopped) {
    frame_.phoneLink().ReadDirectory();
    loader_.ShowSpace();
    prompter.message(loader_text::kDownloadCancelled, kAppCaption, Buttons::Ok);
    return;
  }
  if (failed && !Reconnect(frame_)) return;
  if (installed == 0) return;
  frame_.phoneLink().ReadDirectory();
  loader_.ShowSpace();
  prompter.message(loader_text::kAllFinished, kAppCaption, Buttons::Ok);
}

}  // namespace tarrowby
