#pragma once
// The account's password, from standard input or from a file only its owner can read; never
// from the command line. The text is wiped when it goes.
#include <string>

namespace tarrowby {

class Password {
 public:
  Password() = default;
  ~Password() { wipe(); }
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;

  // The first line of the stream (without its line end). Echo is switched off while a
  // terminal is read. Empty text on success; otherwise why it failed.
  std::string ReadFromFd(int fd);
  // The first line of the file, which must be a regular file that neither group nor others
  // may read or write. Empty text on success; otherwise why it was refused.
  std::string ReadFromFile(const std::string& path);

  const std::string& text() const { return text_; }
  void wipe();

 private:
  std::string text_;
};

}  // namespace tarrowby
