/*
 * Boots a QEMU x86 guest from a kernel and initramfs shared by the whole process, then drives it
 * through two FIFO pairs. Over the virtio console, each command goes as a tagged base64 line, and
 * output lines come back until a line with the same tag and the exit status. Over the QMP monitor,
 * emulated USB serial adapters are added and removed while the guest runs. The constructor starts
 * QEMU paused, negotiates QMP, lets the CPU run and waits for the guest's ready line. readLine is
 * the one reader for both channels: it keeps partial data in per-channel buffers and notices when
 * QEMU has exited. QMP events that arrive while a reply is awaited are queued so waitForEvent can
 * match them later.
 */
#include "KernelGuest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/support/common/ChildProcess.h"

namespace fs = std::filesystem;

namespace tarrowby::test {
namespace {

using Clock = std::chrono::steady_clock;

// A guest boots in a few seconds alone; two tests booting at once on two busy cores may take
// several times that.
constexpr int kBootTimeoutMs = 120000;
// Bound on every wait for a QMP reply, and on the DEVICE_DELETED wait in unplug.
constexpr int kMonitorTimeoutMs = 10000;
constexpr const char* kQemu = "qemu-system-x86_64";

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // The loop runs to start == size so the entry after the last colon is tried. For "/a:/b", /a is
  // tried at start 0 and /b at start 3. Empty entries are skipped by the end > start test.
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::string binDir() {
  if (const char* bin = std::getenv("TARROWBY_BIN_DIR"); bin && *bin) return bin;
  // Test programs live in <build>/tests.
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

std::string sourceDir() {
  if (const char* source = std::getenv("TARROWBY_SOURCE_DIR"); source && *source) return source;
  return TARROWBY_SOURCE_DIR_DEFAULT;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a host command; its output goes to `output`.
int runOnHost(const std::string& command, std::string& output) {
  output.clear();
  // Standard error is merged in, so a failing script's message ends up in the exception text.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) output.append(buffer, n);
  const int status = pclose(p);
  // A failed popen, or a command that did not exit normally (such as one killed by a signal),
  // gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard base64 with '=' padding, which turns any bytes into one line of plain characters for
// the line protocol. Each full group of 3 bytes gives 4 digits. One byte left over gives 2 digits
// and "=="; two left over give 3 digits and "=".
std::string base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                       (unsigned char)bytes[i + 2];
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = (unsigned char)bytes[i] << 16;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
  }
  return out;
}

// Quotes and backslashes are escaped, but control characters below 0x20 are dropped rather than
// escaped, so a newline inside a path disappears.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

// The kernel and the initramfs every guest boots: the kernel fetched once into the build
// folder's cache, the initramfs made there from the programs as they are built now (again
// only when one of them changed).
struct GuestImage {
  std::string kernel;
  std::string initramfs;
};

const GuestImage& guestImage() {
  static std::once_flag once;
  static GuestImage image;
  // Guests built at once wait for the first build. On success, every later call returns the same
  // paths without running the scripts again.
  std::call_once(once, [] {
    const std::string scripts = sourceDir() + "/tests/kernel";
    const std::string cache = binDir() + "/kernel-cache";
    std::string output;
    if (runOnHost("bash " + quoted(scripts + "/fetch-kernel") + " " + quoted(cache), output) != 0)
      throw std::runtime_error("the kernel could not be fetched:\n" + output);
    const std::string initramfs = cache + "/initramfs.cpio";
    std::string programs;
    // Only the programs that exist and are executable are passed to make-initramfs, so a build
    // without one of them still yields an initramfs.
    for (const char* program :
         {"tarrowby-phonectl", "tarrowby-phone", "tarrowby-cli", "tests/kernel-device-watch"}) {
      const std::string path = binDir() + "/" + program;
      if (access(path.c_str(), X_OK) == 0) programs += " " + quoted(path);
    }
    if (runOnHost("bash " + quoted(scripts + "/make-initramfs") + " " + quoted(initramfs) + " " +
                      quoted(cache) + programs,
                  output) != 0)
      throw std::runtime_error("the initramfs could not be made:\n" + output);
    // Both paths are set only after both scripts have succeeded.
    image.kernel = cache + "/vmlinux";
    image.initramfs = initramfs;
  });
  if (image.kernel.empty()) throw std::runtime_error("no guest image (an earlier try failed)");
  return image;
}

// Reads one line from fd into `line`, keeping what follows it in `buffer`. False when the
// deadline passes or the process at the other end has ended (its pid is then -1, reaped).
bool readLine(int fd, std::string& buffer, std::string& line, Clock::time_point deadline,
              pid_t& pid) {
  // Because the FIFOs are opened read-write, the test holds a writer itself and a read never sees
  // end-of-file when QEMU dies. Polling in 200 ms slices lets waitpid notice the exit instead.
  for (;;) {
    if (const auto end = buffer.find('\n'); end != std::string::npos) {
      line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout and a poll error both come here.
    if (poll(&p, 1, int(std::min<long long>(left.count(), 200))) <= 0) {
      // Once the pid is reaped, a quiet pipe fails at once instead of waiting out the deadline.
      if (pid <= 0) return false;
      // WNOHANG gives 0 while QEMU runs; both a reaped pid and an error count as ended.
      if (waitpid(pid, nullptr, WNOHANG) != 0) {
        pid = -1;
        return false;
      }
      continue;
    }
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A failed read on the non-blocking FIFO, such as EAGAIN or EINTR, just loops back to poll.
    if (n > 0)
      buffer.append(chunk, std::size_t(n));
    else if (n == 0)
      return false;
  }
}

bool writeAll(int fd, const std::string& text) {
  // Partial writes resume where they stopped and EINTR retries; any other failure or a zero-byte
  // write returns false.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

std::string adapterArgument(const FtdiAdapter& a) {
  return "usb-serial,id=" + a.id + ",bus=xhci.0,port=" + std::to_string(a.usbPort) +
         ",chardev=line-" + a.id + ",serial=" + a.serial + ",always-plugged=on";
}

std::string lineArgument(const FtdiAdapter& a) {
  // An empty line gives a null chardev, so the adapter has nothing behind it; otherwise the
  // chardev opens that host serial device. The id "line-<id>" is the one adapterArgument names.
  return a.line.empty() ? "null,id=line-" + a.id : "serial,id=line-" + a.id + ",path=" + a.line;
}

}  // namespace

// Returns "" when every prerequisite is present, otherwise the reason for the first one missing.
// ldd exits with 0 only for a dynamically linked program, and that counts as having no static
// busybox.
std::string KernelGuest::unavailableReason() {
  if (onPath(kQemu).empty())
    return "kernel tests skipped: qemu-system-x86_64 is not installed (scripts/setup installs "
           "qemu-system-x86)";
  const std::string busybox = onPath("busybox");
  std::string output;
  if (busybox.empty() || runOnHost("ldd " + busybox, output) == 0)
    return "kernel tests skipped: no static busybox (scripts/setup installs busybox-static)";
  for (const char* tool : {"apt-get", "apt-cache", "dpkg-deb"})
    if (onPath(tool).empty())
      return std::string("kernel tests skipped: no ") + tool +
             " to fetch Debian's kernel package with";
  return "";
}

KernelGuest::KernelGuest(const std::vector<FtdiAdapter>& adapters) {
  const GuestImage& image = guestImage();
  std::string base = (fs::temp_directory_path() / "tarrowby-guest-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, in base's own buffer.
  if (!mkdtemp(base.data()))
    throw std::runtime_error("KernelGuest: cannot make a temporary folder");
  dir_ = base;
  // QEMU's pipe chardev with path P reads P.in and writes P.out, so the test writes the .in FIFOs
  // and reads the .out ones.
  for (const char* fifo : {"control.in", "control.out", "qmp.in", "qmp.out"})
    if (mkfifo((dir_ + "/" + fifo).c_str(), 0600) != 0)
      throw std::runtime_error("KernelGuest: cannot make " + dir_ + "/" + fifo);
  // Opened for reading and writing, so neither side waits for the other to open.
  controlIn_ = ::open((dir_ + "/control.in").c_str(), O_RDWR | O_CLOEXEC);
  // The reading ends are non-blocking, so a read after poll never hangs.
  controlOut_ = ::open((dir_ + "/control.out").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  qmpIn_ = ::open((dir_ + "/qmp.in").c_str(), O_RDWR | O_CLOEXEC);
  qmpOut_ = ::open((dir_ + "/qmp.out").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

  // -S keeps the CPU stopped until "cont" is sent over QMP, so the guest cannot run before the
  // monitor has been set up.
  std::vector<std::string> args = {
      kQemu, "-S", "-M", "pc", "-m", "512", "-smp", "1", "-nodefaults", "-no-user-config",
      "-display", "none", "-no-reboot", "-kernel", image.kernel, "-initrd", image.initramfs,
      // no_timer_check: on a busy host an emulated CPU can miss the boot's timer check and
      // panic over a timer that works.
      "-append", "console=ttyS0 loglevel=1 panic=-1 no_timer_check",
      // ttyS0: the console, kept in a file; the other built-in ports are the kernel's
      // placeholders. The test's commands go over a virtio console.
      "-chardev", "file,id=console,path=" + dir_ + "/console.log", "-serial", "chardev:console",
      "-device", "virtio-serial-pci", "-chardev", "pipe,id=control,path=" + dir_ + "/control",
      "-device", "virtconsole,chardev=control", "-chardev", "pipe,id=qmp,path=" + dir_ + "/qmp",
      "-mon", "chardev=qmp,mode=control", "-device", "qemu-xhci,id=xhci"};
  if (access("/dev/kvm", R_OK | W_OK) == 0) {
    args.push_back("-accel");
    // Uses KVM when /dev/kvm is usable, with TCG as the fallback.
    args.push_back("kvm:tcg");
  }
  for (const FtdiAdapter& a : adapters) {
    // Each chardev comes before the device that names it by id.
    args.insert(args.end(), {"-chardev", lineArgument(a), "-device", adapterArgument(a)});
  }
  std::vector<char*> argv;
  // argv points into the strings of args, which stay alive in the child up to execvp.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string log = dir_ + "/qemu.log";
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("KernelGuest: fork failed");
  if (child == 0) {
    // QEMU ends with the test program, whatever becomes of it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // QEMU's standard output and error go to qemu.log, which diagnostics() shows.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (in >= 0) dup2(in, 0);
    execvp(argv[0], argv.data());
    // _exit skips atexit handlers and stream flushing in the copied test process when exec fails;
    // 127 is the shell's code for a command that could not be run.
    _exit(127);
  }
  pid_ = child;

  try {
    // One boot budget covers both the QMP greeting and the guest's ready line.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kBootTimeoutMs);
    std::string line;
    if (!readLine(qmpOut_, qmpBuffer_, line, deadline, pid_))
      throw std::runtime_error("QEMU did not start");
    // QMP takes commands only after qmp_capabilities; "cont" then starts the paused CPU.
    monitor(R"({"execute":"qmp_capabilities"})");
    monitor(R"({"execute":"cont"})");
    for (;;) {
      if (!readLine(controlOut_, controlBuffer_, line, deadline, pid_))
        throw std::runtime_error("the guest did not come up");
      if (line.rfind("@@ready", 0) == 0) break;
      // An "@@init" line from the guest before "@@ready" reports a failed start and ends the wait
      // at once.
      if (line.rfind("@@init", 0) == 0) throw std::runtime_error("the guest's init: " + line);
    }
  } catch (const std::exception& e) {
    // Diagnostics are read before stop() and before the folder is removed. The destructor does not
    // run when a constructor throws, so cleanup happens here.
    const std::string why = std::string("KernelGuest: ") + e.what() + "\n" + diagnostics();
    stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    throw std::runtime_error(why);
  }
}

KernelGuest::~KernelGuest() {
  // stop() sets every fd to -1, so a second call closes nothing.
  stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void KernelGuest::stop() {
  // QEMU is asked to quit over QMP first, before endChild signals it.
  if (pid_ > 0) writeAll(qmpIn_, "{\"execute\":\"quit\"}\n");
  endChild(pid_, {SIGTERM}, std::chrono::seconds(3));
  for (int* fd : {&controlIn_, &controlOut_, &qmpIn_, &qmpOut_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

GuestResult KernelGuest::run(const std::string& command, int timeoutMs) {
  // The trailing space keeps "@@3 " from matching "@@31 ". For the third command the guest is sent
  // "@@3 <base64>" and answers with output lines, then "@@3 <status>".
  const std::string tag = "@@" + std::to_string(++sequence_) + " ";
  if (!writeAll(controlIn_, tag + base64(command) + "\n"))
    throw std::runtime_error("KernelGuest: the guest's command line is closed");
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  GuestResult result;
  std::string line;
  for (;;) {
    if (!readLine(controlOut_, controlBuffer_, line, deadline, pid_))
      throw std::runtime_error("KernelGuest: no end to `" + command + "` within " +
                               std::to_string(timeoutMs) + " ms; so far:\n" + result.output + "\n" +
                               diagnostics());
    if (line.rfind(tag, 0) == 0) {
      result.status = std::atoi(line.c_str() + tag.size());
      return result;
    }
    // Each line is kept with a newline, so non-empty output always ends in one.
    result.output += line + "\n";
  }
}

void KernelGuest::put(const std::string& path, const std::string& bytes) {
  // The whole content travels as one base64 command line and is decoded in the guest.
  const GuestResult r = run("echo " + base64(bytes) + " | base64 -d >" + quoted(path));
  if (r.status != 0)
    throw std::runtime_error("KernelGuest: cannot write " + path + ": " + r.output);
}

// At least one try is made even with a zero timeout, and each try uses run's default timeout.
// Exceptions from run are passed on.
bool KernelGuest::waitUntil(const std::string& command, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (run(command).status == 0) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void KernelGuest::plug(const FtdiAdapter& a) {
  // Hot-plug counterpart of the boot-time adapter arguments: chardev-add first, then device_add
  // naming it. The port goes to QMP as a JSON string.
  const std::string backend =
      a.line.empty() ? R"({"type":"null","data":{}})"
                     : R"({"type":"serial","data":{"device":)" + jsonString(a.line) + "}}";
  monitor(R"({"execute":"chardev-add","arguments":{"id":)" + jsonString("line-" + a.id) +
          R"(,"backend":)" + backend + "}}");
  monitor(R"({"execute":"device_add","arguments":{"driver":"usb-serial","id":)" + jsonString(a.id) +
          R"(,"bus":"xhci.0","port":)" + jsonString(std::to_string(a.usbPort)) + R"(,"chardev":)" +
          jsonString("line-" + a.id) + R"(,"serial":)" + jsonString(a.serial) +
          R"(,"always-plugged":true}})");
}

void KernelGuest::unplug(const std::string& id) {
  monitor(R"({"execute":"device_del","arguments":{"id":)" + jsonString(id) + "}}");
  // device_del finishes asynchronously, so the chardev is removed only after QEMU reports the
  // device deleted.
  waitForEvent("DEVICE_DELETED", "\"device\": " + jsonString(id), kMonitorTimeoutMs);
  monitor(R"({"execute":"chardev-remove","arguments":{"id":)" + jsonString("line-" + id) + "}}");
}

std::string KernelGuest::console() const { return readFile(dir_ + "/console.log"); }

std::string KernelGuest::monitor(const std::string& command) {
  if (!writeAll(qmpIn_, command + "\n"))
    throw std::runtime_error("KernelGuest: QEMU's monitor is closed");
  const auto deadline = Clock::now() + std::chrono::milliseconds(kMonitorTimeoutMs);
  std::string line;
  for (;;) {
    if (!readLine(qmpOut_, qmpBuffer_, line, deadline, pid_))
      throw std::runtime_error("KernelGuest: no answer from QEMU to " + command);
    // Events that arrive before the reply are queued for waitForEvent. Lines with none of these
    // keys, such as the greeting, are skipped, and matching is by substring.
    if (line.find("\"event\"") != std::string::npos)
      events_.push_back(line);
    else if (line.find("\"return\"") != std::string::npos)
      return line;
    else if (line.find("\"error\"") != std::string::npos)
      throw std::runtime_error("KernelGuest: QEMU refused " + command + ": " + line);
  }
}

void KernelGuest::waitForEvent(const std::string& event, const std::string& detail, int timeoutMs) {
  const auto matches = [&](const std::string& line) {
    return line.find("\"" + event + "\"") != std::string::npos &&
           line.find(detail) != std::string::npos;
  };
  // Queued events are checked first, and a match is removed so it cannot satisfy a later wait too.
  for (auto it = events_.begin(); it != events_.end(); ++it)
    if (matches(*it)) {
      events_.erase(it);
      return;
    }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string line;
  // A matching new event is returned, not queued; other events are queued. The loop ends when the
  // deadline passes or QEMU has exited.
  while (readLine(qmpOut_, qmpBuffer_, line, deadline, pid_)) {
    if (matches(line)) return;
    if (line.find("\"event\"") != std::string::npos) events_.push_back(line);
  }
  throw std::runtime_error("KernelGuest: QEMU did not report " + event + " " + detail);
}

std::string KernelGuest::diagnostics() const {
  // controlBuffer_ holds guest output that came after the last full line read.
  return "QEMU:\n" + readFile(dir_ + "/qemu.log") + "\nconsole:\n" + console() +
         "\ncommand line so far:\n" + controlBuffer_;
}

}  // namespace tarrowby::test
