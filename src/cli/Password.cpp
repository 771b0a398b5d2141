/*
 * Reads a password as one line into text_, either from a descriptor (with echo turned off on a
 * terminal) or from an owner-only regular file. Every read wipes first, and every failure wipes
 * again, so a failed read leaves no partial password. Each read returns empty text on success and
 * a message otherwise.
 */
#include "Password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarrowby {
namespace {

// A password longer than this is not a password.
constexpr std::size_t kMaxPasswordBytes = 4096;

// Reads up to the first line end; false on a read error or an over-long line.
bool readLine(int fd, std::string& line) {
  char c;
  for (;;) {
    // Reading one byte at a time consumes nothing past the line end, so the descriptor's later
    // input is left for other readers.
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // End of input also ends the line, so a file without a final newline works, and empty input
    // gives an empty password.
    if (n == 0 || c == '\n') break;
    // The check comes before the append: 4096 bytes are accepted, and a 4097th byte fails.
    if (line.size() >= kMaxPasswordBytes) return false;
    line.push_back(c);
  }
  // Removes the carriage return of a CRLF line end.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

void Password::wipe() {
  // Writing through volatile keeps the stores from being optimised away.
  volatile char* p = text_.data();
  for (std::size_t i = 0; i < text_.size(); ++i) p[i] = 0;
  text_.clear();
}

std::string Password::ReadFromFd(int fd) {
  wipe();
  termios saved{};
  // Echo is turned off only when the descriptor is a terminal whose settings can be read. The
  // saved settings are restored even when the read fails.
  const bool terminal = isatty(fd) && tcgetattr(fd, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  const bool ok = readLine(fd, text_);
  if (terminal) tcsetattr(fd, TCSAFLUSH, &saved);
  if (!ok) {
    wipe();
    return "the password could not be read from standard input";
  }
  return {};
}

std::string Password::ReadFromFile(const std::string& path) {
  wipe();
  // O_NOCTTY keeps a terminal device from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return path + ": " + std::strerror(errno);
  struct stat st {};
  std::string why;
  if (fstat(fd, &st) != 0) {
    why = path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = path + ": not a regular file";
  } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    why = path + ": group or others may read or change it; allow only its owner (chmod 600)";
  } else if (!readLine(fd, text_)) {
    why = path + ": the password could not be read";
  }
  ::close(fd);
  if (!why.empty()) wipe();
  return why;
}

}  // namespace tarrowby
