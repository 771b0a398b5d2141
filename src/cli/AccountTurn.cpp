/*
 * Takes a per-account turn as an exclusive flock on a lock file named by a hash of the server
 * address and lower-cased user. Take checks the folder is private, opens the file, waits for the
 * lock and keeps the descriptor; Give, also run by the destructor, closes it.
 */
#include "AccountTurn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "siteclient/TextCase.h"

namespace tarrowby {
namespace {

std::string runtimeFolder() {
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && r[0] == '/')
    return std::string(r) + "/tarrowby";
  return "/tmp/tarrowby-" + std::to_string(getuid());
}

// A folder of ours alone: not a link, owned by this user, not writable by others.
bool privateFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // lstat, not stat: a symbolic link in the folder's place fails S_ISDIR, and an existing folder
  // owned by another user fails the uid test.
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 022) == 0;
}

// FNV-1a: the file's name stands for the server and account without spelling them out.
std::string nameHash(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
  return buffer;
}

}  // namespace

AccountTurn::AccountTurn(const std::string& siteUrl, const std::string& user)
    : path_(runtimeFolder() + "/account-" + nameHash(siteUrl + "\n" + LowerCase(user)) + ".lock") {}

AccountTurn::~AccountTurn() { Give(); }

bool AccountTurn::Take() {
  // A second Take while holding the turn returns at once instead of locking again.
  if (fd_ >= 0) return true;
  const std::string folder = path_.substr(0, path_.rfind('/'));
  if (!privateFolder(folder)) {
    std::fprintf(stderr,
                 "tarrowby-cli: %s is not a private folder of this user; new phones are "
                 "counted without taking turns with other runs\n",
                 folder.c_str());
    return false;
  }
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // A signal interrupting the wait retries it; any other failure gives up without the turn.
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return false;
    }
  }
  fd_ = fd;
  return true;
}

void AccountTurn::Give() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing drops the lock
  fd_ = -1;
}

}  // namespace tarrowby
