#include "PtyPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "vesk/wire/PortsFolder.h"

namespace vesk::virtualphone {

namespace {

bool makeFolders(const std::string& path) {
  std::string partial;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      partial = path.substr(0, i);
      if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

bool sameFile(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

PtyPort::~PtyPort() {
  unpublish();
  close();
}

bool PtyPort::claim(const std::string& folder, int port, std::string& error) {
  if (!makeFolders(folder)) {
    error = "cannot create the ports folder " + folder;
    return false;
  }
  folder_ = folder;
  link_ = wire::portLinkPath(folder, port);
  lockPath_ = wire::portLockPath(folder, port);
  const std::string name = "COM" + std::to_string(port);
  // A phone that leaves removes its lock file while still holding the lock; a lock taken on
  // a file that was removed meanwhile claims nothing, so try again on the new one.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = "cannot create " + lockPath_ + ": " + std::strerror(errno);
      return false;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lock) != 0) {
      const int why = errno;
      const pid_t holder = wire::portHolder(folder, port);
      ::close(fd);
      if (why == EACCES || why == EAGAIN) {
        error = name + " belongs to a live phone" +
                (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                "; choose another --port or stop that phone";
      } else {
        error = "cannot lock " + lockPath_ + ": " + std::strerror(why);
      }
      return false;
    }
    if (!sameFile(fd, lockPath_)) {
      ::close(fd);
      continue;
    }
    // The holder's process number, a note for people only: the lock is what counts.
    const std::string pid = std::to_string(getpid()) + "\n";
    const bool noted =
        ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == ssize_t(pid.size());
    (void)noted;
    lock_ = fd;
    return true;
  }
  error = "cannot claim " + name + ": its lock file keeps changing";
  return false;
}

bool PtyPort::open(std::string& error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) ::close(master);
    return false;
  }
  const char* name = ptsname(master);
  const std::string device = name ? name : "";
  // Raw mode is set once on the other side; it stays while the phone keeps its side open.
  const int slave = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    error = "cannot open " + device + ": " + std::strerror(errno);
    ::close(master);
    return false;
  }
  termios t;
  if (tcgetattr(slave, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  }
  ::close(slave);
  // Packet mode tells the phone when the library flushes the line (it does so as it opens it).
  int on = 1;
  ioctl(master, TIOCPKT, &on);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // Without a watch the phone looks again every few milliseconds instead.
  int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (opens >= 0 && inotify_add_watch(opens, device.c_str(), IN_OPEN) < 0) {
    ::close(opens);
    opens = -1;
  }
  if (retired_ >= 0) ::close(retired_);
  retired_ = master_;
  if (opens_ >= 0) ::close(opens_);
  master_ = master;
  opens_ = opens;
  device_ = device;
  return true;
}

void PtyPort::waitForOpen(const sigset_t* mask) {
  if (opens_ < 0) {
    const timespec pause{0, 10'000'000};
    ppoll(nullptr, 0, &pause, mask);
    return;
  }
  // An open noted before the hang-up was read only costs one more look at the line.
  pollfd p{opens_, POLLIN, 0};
  const timespec limit{1, 0};
  if (ppoll(&p, 1, &limit, mask) > 0) {
    alignas(inotify_event) char events[4096];
    while (::read(opens_, events, sizeof events) > 0) {
    }
  }
}

bool PtyPort::publish(bool usb, std::string& error) {
  if (lock_ < 0) {
    error = "the port was not claimed";
    return false;
  }
  const std::string mark = link_ + ".usb";
  if (usb) {
    const int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  } else {
    unlink(mark.c_str());
  }
  // Replace any old link in one step, so a reader never sees the port missing.
  const std::string tmp = link_ + ".new" + std::to_string(getpid());
  unlink(tmp.c_str());
  if (symlink(device_.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), link_.c_str()) != 0) {
    error = "cannot publish " + link_ + ": " + std::strerror(errno);
    unlink(tmp.c_str());
    return false;
  }
  if (retired_ >= 0) ::close(retired_);
  retired_ = -1;
  return true;
}

void PtyPort::unpublish() {
  if (lock_ < 0) return;
  char target[4096];
  const ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
  if (n > 0 && std::string(target, std::size_t(n)) == device_) {
    unlink(link_.c_str());
    unlink((link_ + ".usb").c_str());
  }
  // Removed while still locked: a phone waiting for the lock sees the file gone and takes
  // a new one.
  if (sameFile(lock_, lockPath_)) unlink(lockPath_.c_str());
  ::close(lock_);
  lock_ = -1;
}

PtyPort::Input PtyPort::read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) {
  got = 0;
  const ssize_t n = ::read(master_, buffer, capacity);
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return Input::None;
    return errno == EIO ? Input::HungUp : Input::Failed;
  }
  if (n == 0) return Input::HungUp;
  // In packet mode each read starts with a status byte: 0 for data, else what happened.
  if (buffer[0] != TIOCPKT_DATA)
    return (buffer[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) ? Input::Flushed : Input::None;
  got = std::size_t(n) - 1;
  return Input::Data;
}

void PtyPort::close() {
  if (master_ >= 0) ::close(master_);
  if (retired_ >= 0) ::close(retired_);
  if (opens_ >= 0) ::close(opens_);
  master_ = retired_ = opens_ = -1;
}

}  // namespace vesk::virtualphone
