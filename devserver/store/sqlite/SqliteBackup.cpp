#include "devserver/store/sqlite/SqliteBackup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "devserver/store/StoreErrors.h"

namespace tarrowby::devserver {

namespace {

using Connection = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

// How long the copy waits for a writer of another process that holds the file.
constexpr int kBusyMilliseconds = 10000;

Connection openFile(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  Connection connection(db, &sqlite3_close);
  if (rc != SQLITE_OK) {
    throw StoreError("cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
  }
  sqlite3_busy_timeout(db, kBusyMilliseconds);
  return connection;
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The copy under a name of its own until it is whole; removed unless kept.
struct PartialFile {
  std::string path;
  bool keep = false;
  ~PartialFile() {
    if (keep) return;
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());
  }
};

}  // namespace

void backupSqliteFile(const std::string& source, const std::string& target) {
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw StoreError("no database file " + source);
  }
  if (::lstat(target.c_str(), &info) == 0) {
    throw StoreError(target + " exists already; name a new file");
  }
  // Read-write without create: a reader of a WAL file needs its shared-memory index.
  Connection from = openFile(source, SQLITE_OPEN_READWRITE);
  PartialFile partial{target + ".partial"};
  std::remove(partial.path.c_str());
  {
    // Owner only from the start: the copy holds password hashes.
    int fd = ::open(partial.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw StoreError("cannot write " + partial.path);
    ::close(fd);
    Connection to = openFile(partial.path, SQLITE_OPEN_READWRITE);
    sqlite3_exec(to.get(), "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (!backup)
      throw StoreError(std::string("cannot begin the backup: ") + sqlite3_errmsg(to.get()));
    // All pages in one step: one reading of the source, which writers do not disturb.
    int rc = SQLITE_OK;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMilliseconds);
    do {
      rc = sqlite3_backup_step(backup, -1);
      if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) &&
          std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    } while ((rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) &&
             std::chrono::steady_clock::now() < deadline);
    if (sqlite3_backup_finish(backup) != SQLITE_OK || rc != SQLITE_DONE) {
      throw StoreError(std::string("the backup failed: ") + sqlite3_errstr(rc));
    }
    sqlite3_stmt* check = nullptr;
    std::string verdict;
    if (sqlite3_prepare_v2(to.get(), "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
        sqlite3_step(check) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(check, 0);
      verdict = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(check);
    if (verdict != "ok") throw StoreError("the copy fails its integrity check: " + verdict);
  }
  if (::link(partial.path.c_str(), target.c_str()) != 0) {
    throw StoreError("cannot name the copy " + target + " (does it exist already?)");
  }
  std::remove(partial.path.c_str());
  partial.keep = true;
  // The new name survives a crash too.
  int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace tarrowby::devserver
