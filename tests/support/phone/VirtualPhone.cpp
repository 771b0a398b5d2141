/*
 * Runs tarrowby-phone as a child process whose files all sit in the fixture's temporary folder: a
 * ports folder (or a shared one), storage, an optional profile, a fault script and an appended log
 * that also holds the child's output. The constructor lays out those files, start() forks and
 * execs the program with their paths and polls the log and the ports folder until the phone has
 * published its port, and stop() signals and reaps it. The log is the shared channel: start() and
 * waitForLog() count lines in it rather than talking to the phone.
 */
#include "tests/support/phone/VirtualPhone.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarrowby::test {

namespace {

// Written to a sibling file and then renamed over the target, so any reader sees either the old
// text or the new text in full.
void writeFile(const std::string& path, const std::string& text) {
  // Written beside and renamed, so the phone never reads half a file.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::filesystem::rename(tmp, path);
}

// A missing or unreadable file gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Counts occurrences that do not overlap, because each search resumes after the previous match;
// "aaa" holds "aa" once.
std::size_t countOf(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

// True once the child is reaped here or has already been reaped (ECHILD); otherwise polls every 5
// ms until the deadline.
bool waitForExit(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

std::string VirtualPhone::programPath() {
  if (const char* bin = std::getenv("TARROWBY_BIN_DIR"); bin && *bin)
    return std::string(bin) + "/tarrowby-phone";
  // Test programs live in <build>/tests or deeper; the programs in <build>.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  // Checks the test program's own folder and its three parent folders, so a test up to three
  // levels below <build> finds <build>/tarrowby-phone.
  for (int up = 0; up < 4; ++up, self = self.parent_path())
    if (std::filesystem::exists(self / "tarrowby-phone")) return (self / "tarrowby-phone").string();
  // A bare name, which execv and execl resolve against the current folder, not PATH.
  return "tarrowby-phone";
}

VirtualPhone::VirtualPhone(PhoneOptions options) : options_(std::move(options)) {
  std::filesystem::create_directories(portsDir());
  std::filesystem::create_directories(dir_ + "/storage");
  if (!options_.profileText.empty()) writeFile(dir_ + "/profile.txt", options_.profileText);
  // The fault script is always written, even when empty, because start() always passes its path
  // with --faults.
  writeFile(faultsPath(), options_.faultsText);
}

VirtualPhone::~VirtualPhone() { stop(); }

std::string VirtualPhone::portsDir() const {
  return options_.portsDir.empty() ? dir_ + "/ports" : options_.portsDir;
}
std::string VirtualPhone::storageDir() const { return dir_ + "/storage"; }
std::string VirtualPhone::faultsPath() const { return dir_ + "/faults.txt"; }

std::string VirtualPhone::devicePath() const {
  std::error_code ec;
  const auto target =
      std::filesystem::read_symlink(portsDir() + "/COM" + std::to_string(options_.port), ec);
  // Empty when COM<port> is not a link, for example before the phone has published it or after it
  // has stopped.
  return ec ? std::string() : target.string();
}

std::string VirtualPhone::log() const { return readFile(dir_ + "/phone.log"); }

bool VirtualPhone::waitForLog(const std::string& text, int times, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The log is checked before the deadline, so even a timeoutMs of 0 reads it once.
    if (countOf(log(), text) >= std::size_t(times)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void VirtualPhone::setFaults(const std::string& text) {
  options_.faultsText = text;
  writeFile(faultsPath(), text);
}

// Runs a second tarrowby-phone synchronously against the same storage, with its output discarded;
// the running phone, if any, is left alone.
void VirtualPhone::uninstall(const std::string& listedName) {
  const std::string program = programPath();
  const std::string storage = storageDir();
  const pid_t child = fork();
  if (child == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execl(program.c_str(), program.c_str(), "--storage", storage.c_str(), "--uninstall",
          listedName.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  // A failed fork, an exec failure (exit 127), a signal or any non-zero exit all throw.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    throw std::runtime_error("VirtualPhone: could not uninstall " + listedName);
}

void VirtualPhone::start() {
  if (pid_ > 0) return;
  const std::string program = programPath();
  const std::string logPath = dir_ + "/phone.log";
  const std::string link = portsDir() + "/COM" + std::to_string(options_.port);
  // The log is appended across restarts, so only "published COM" lines written after this count
  // show that this run has come up.
  const std::size_t publishedBefore = countOf(log(), "published COM");

  std::vector<std::string> args = {program,     "--port",     std::to_string(options_.port),
                                   "--storage", storageDir(), "--ports",
                                   portsDir(),  "--faults",   faultsPath()};
  if (options_.usb) args.push_back("--usb");
  if (!options_.profileText.empty()) {
    args.push_back("--profile");
    args.push_back(dir_ + "/profile.txt");
  }
  // argv holds pointers into args, which must outlive the execv in the child; both are built
  // before the fork.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("VirtualPhone: fork failed");
  if (child == 0) {
    const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (options_.fileSizeLimit > 0) {
      // The soft and hard limits are both set, so the phone cannot raise its own limit.
      const rlimit limit{rlim_t(options_.fileSizeLimit), rlim_t(options_.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  pid_ = child;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Both a new publication line in the log and the COM<port> link must exist before start()
    // returns.
    if (countOf(log(), "published COM") > publishedBefore && std::filesystem::exists(link)) return;
    int status;
    // A child that ends before publishing is reaped here, and its log goes into the exception.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("VirtualPhone: tarrowby-phone (" + program + ") ended at start:\n" +
                               log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // On time-out the child is stopped first, so a phone that never publishes is not left running.
  stop();
  throw std::runtime_error("VirtualPhone: tarrowby-phone did not publish COM" +
                           std::to_string(options_.port) + ":\n" + log());
}

void VirtualPhone::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // SIGTERM gets 5 seconds; only after that does SIGKILL follow, with another 5 seconds to reap.
  if (!waitForExit(pid_, 5000)) {
    kill(pid_, SIGKILL);
    waitForExit(pid_, 5000);
  }
  // pid_ is cleared even if the child could not be reaped, so a second stop() does nothing.
  pid_ = -1;
}

// The storage folder is kept, so the restarted phone sees the same installed state.
void VirtualPhone::restart() {
  stop();
  start();
}

}  // namespace tarrowby::test
