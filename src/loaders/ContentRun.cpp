#include "ContentRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
#include "phone/PhoneDirectory.h"
#include "phone/PhoneLink.h"
#include "siteclient/ServerConnection.h"

namespace tarrowby {
namespace {

struct OpenFile {
  int fd;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// The directory row of an entry named so, whatever its state: "Bell (Installed)".
bool ListsEntry(const std::vector<DirectoryRow>& rows, const std::string& name) {
  for (const DirectoryRow& row : rows)
    if (row.text == name || (row.text.rfind(name + " (", 0) == 0 && row.text.back() == ')'))
      return true;
  return false;
}

}  // namespace

bool FitsPhoneSpace(const PhoneLink& link, const std::string& phoneName, std::uint64_t size) {
  const PhoneIdentity& identity = link.identity();
  // The counters are unsigned 32-bit byte counts.
  const std::uint64_t total = static_cast<std::uint32_t>(identity.total_fdi);
  const std::uint64_t free = static_cast<std::uint32_t>(identity.fdi_space);
  if (size > total) return false;
  // A file of a name the phone holds replaces that entry, whose space it gets back: the
  // phone decides.
  return size <= free || ListsEntry(link.directoryRows(), phoneName);
}

int ContentFileSize(const std::string& path, std::uint64_t& size) {
  // The status alone: nothing is opened, so a named pipe cannot hold the run.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 10;
  // The report carries the size as a signed 32-bit number.
  if (st.st_size > std::numeric_limits<std::int32_t>::max() - 256) return 5;
  size = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

int ReadContentRequest(const std::string& path, const std::string& name,
                       std::vector<std::uint8_t>& request) {
  // Opened without waiting: a named pipe would block until a writer came.
  const OpenFile file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  const int fd = file.fd;
  if (fd < 0) return 10;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 10;
  if (st.st_size > std::numeric_limits<std::int32_t>::max() - 256) return 5;
  const std::size_t length = static_cast<std::size_t>(st.st_size);
  try {
    request = ContentRequestHead(name);
    request.resize(request.size() + length);
  } catch (const std::bad_alloc&) {
    return 5;
  }
  std::size_t got = request.size() - length;
  while (got < request.size()) {
    const ssize_t n = ::read(fd, request.data() + got, request.size() - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return 10;  // a read error, or a file shorter than its status said
  }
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
    std::uint64_t fileSize = 0;
    if (const int code = ContentFileSize(path, fileSize); code != 0) {
      frame_.InstallDone(path, code);
      ShowDownloadError(prompter, kind, code);
      return;
    }
    const std::int32_t size = static_cast<std::int32_t>(fileSize);
    if (!FitsPhoneSpace(frame_.phoneLink(), phoneName, fileSize)) {
      // Refused before anything is read or sent: the phone keeps its connection.
      frame_.InstallDone(path, kPhoneFull);
      ShowDownloadError(prompter, kind, kPhoneFull);
      break;
    }

    const int code = install(path, phoneName, i + 1, count, fileName);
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

int ContentRun::install(const std::string& path, const std::string& phoneName, int position,
                        int count, const std::string& fileName) {
  const std::int32_t type = loader_.kind().requestType;
  if (frame_.phoneLink().libs()->VeskSendContentFile)
    return worker_.InstallFromFile(phoneName, path, type, position, count, fileName);
  // A library without it takes the whole record in memory, as its interface asks.
  std::vector<std::uint8_t> request;
  if (const int code = ReadContentRequest(path, phoneName, request); code != 0) return code;
  return worker_.Install(request.data(), static_cast<std::uint32_t>(request.size()), type, position,
                         count, fileName);
}

}  // namespace tarrowby
