/*
 * Runs tarrowby-server as child processes for tests: one-off commands through RunCommand, and a
 * long-running "serve" started by start() and ended by stop(). RunCommand feeds standard input and
 * drains both outputs in one poll loop with a one-minute limit. For the served process, a reader
 * thread owns the output pipe and appends everything to log_ under mutex_, signalling changed_.
 * start() waits on that condition for the "listening on" line, takes the port from it, then
 * repeats TLS handshakes until one completes. stop() reaps the process before joining the reader,
 * whose reads end once the pipe reaches end of file.
 */
#include "tests/support/server/DevServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

// spawn passes this to posix_spawn, so children get this process's environment, TARROWBY_BIN_DIR
// included.
extern char** environ;

namespace tarrowby::test {

namespace {

using Clock = std::chrono::steady_clock;

// Both ends are opened close-on-exec, so a spawned child keeps only what spawn duplicates onto
// descriptors 0 to 2; -1 marks a closed end, so closing twice does nothing.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// Starts the program with the given descriptors as its standard input, output and error;
// nothing else of this process is inherited.
pid_t spawn(const std::vector<std::string>& args, int in, int out, int err) {
  // The dup2 actions run before descriptors from 3 upward are closed, so the originals may have
  // any numbers, and the same descriptor may be given for out and err.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The child starts with SIGPIPE at its default, whatever this process does with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // args[0] is used as a path exactly as given; posix_spawn, unlike posix_spawnp, does no PATH
  // search.
  int rc = posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  return pid;
}

// Returns the exit status, or 128 plus the signal number for a child ended by a signal (137 after
// SIGKILL); an interrupted waitpid is retried.
int waitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Joins the arguments with single spaces for error messages; nothing is quoted or escaped.
std::string quoteArgs(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

}  // namespace

// Built from programPath(), so it throws when the main program is missing; the test build's own
// file is not checked here.
std::string DevServer::testAidsProgramPath() { return programPath() + "-testaids"; }

std::string DevServer::programPath() {
  const char* binDir = std::getenv("TARROWBY_BIN_DIR");
  if (!binDir || !*binDir) throw std::runtime_error("TARROWBY_BIN_DIR is not set");
  std::string path = std::string(binDir) + "/tarrowby-server";
  if (::access(path.c_str(), X_OK) != 0) throw std::runtime_error(path + " is not built");
  return path;
}

CommandResult DevServer::runProgram(const std::vector<std::string>& args,
                                    const std::string& stdinText) {
  std::vector<std::string> argv{programPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, stdinText);
}

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& stdinText) {
  // A program that ends without reading all of its input must not end this one: the write
  // then fails with EPIPE instead of raising SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // Used only to name the command in the time-out message.
  const std::vector<std::string> args(argv.begin() + 1, argv.end());
  Pipe in, out, err;
  pid_t pid = spawn(argv, in.read, out.write, err.write);
  // The parent drops the child's ends, so the output pipes reach end of file once the child exits
  // and the loop below can finish.
  in.closeRead();
  out.closeWrite();
  err.closeWrite();

  // Feed standard input and drain both outputs together, so no pipe fills up.
  CommandResult result;
  std::size_t written = 0;
  // With no input the child sees end of file at once instead of waiting on an open pipe.
  if (stdinText.empty()) in.closeWrite();
  // The deadline is checked before each poll, whose one-second time-out keeps the check running
  // even when the child prints nothing.
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (out.read >= 0 || err.read >= 0) {
    pollfd fds[3];
    int count = 0;
    if (in.write >= 0) fds[count++] = {in.write, POLLOUT, 0};
    if (out.read >= 0) fds[count++] = {out.read, POLLIN, 0};
    if (err.read >= 0) fds[count++] = {err.read, POLLIN, 0};
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      waitExit(pid);
      throw std::runtime_error(argv[0] + " " + quoteArgs(args) + " did not finish");
    }
    // A poll error other than an interrupted call leaves the loop; the child is still reaped
    // below.
    if (::poll(fds, static_cast<nfds_t>(count), 1000) < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.write) {
        // Writes may be partial and written keeps the offset: if the first write takes 65536 of
        // 70000 bytes, the next one starts at byte 65536 with 4464 left.
        ssize_t n = ::write(in.write, stdinText.data() + written, stdinText.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // An error such as EPIPE (SIGPIPE is ignored above) or the last byte sent closes the pipe,
        // giving the child end of file.
        if (n < 0 || written == stdinText.size()) in.closeWrite();
        continue;
      }
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      bool isOut = fds[i].fd == out.read;
      if (n > 0) {
        (isOut ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // End of file or a read error stops polling that pipe; an interrupted read is simply tried
        // again on the next round.
        isOut ? out.closeRead() : err.closeRead();
      }
    }
  }
  // Closes standard input if the outputs ended before all of it was written; waitExit then blocks
  // with no deadline.
  in.closeWrite();
  result.exitCode = waitExit(pid);
  return result;
}

DevServer::DevServer() {
  // A command that ends before reading its standard input must fail its write, not end the
  // test program.
  ::signal(SIGPIPE, SIG_IGN);
  // make-cert fills dir_/certs, the folder caFile, certFile and keyFile point into, before any
  // start().
  CommandResult made = runProgram({"make-cert", dir_ + "/certs"});
  if (made.exitCode != 0) throw std::runtime_error("tarrowby-server make-cert failed: " + made.err);
}

DevServer::~DevServer() { stop(); }

std::string DevServer::caFile() const { return dir_ + "/certs/ca.pem"; }
std::string DevServer::certFile() const { return dir_ + "/certs/server.pem"; }
std::string DevServer::keyFile() const { return dir_ + "/certs/server-key.pem"; }
std::string DevServer::dbPath() const {
  // useDatabase() with an empty string falls back to the fixture's own file.
  return database_.empty() ? dir_ + "/devserver.db" : database_;
}

std::string DevServer::siteUrl() const {
  // port_ is 0 until start() finds the port, and keeps the last start's port after stop().
  return "https://127.0.0.1:" + std::to_string(port_) + path();
}

std::string DevServer::log() const {
  // The reader thread appends to log_ concurrently, so a copy is taken under the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

CommandResult DevServer::run(const std::vector<std::string>& args, const std::string& stdinText) {
  // --db goes after the caller's arguments, so a --db already among them comes first.
  std::vector<std::string> withDb = args;
  withDb.push_back("--db");
  withDb.push_back(dbPath());
  return runProgram(withDb, stdinText);
}

std::string DevServer::runCommand(const std::vector<std::string>& args,
                                  const std::string& stdinText, int* exitCode) {
  CommandResult result = run(args, stdinText);
  if (exitCode) {
    *exitCode = result.exitCode;
  } else if (result.exitCode != 0) {
    // The message carries the program's standard error; standard output is dropped on failure.
    throw std::runtime_error("tarrowby-server " + quoteArgs(args) + " failed (exit code " +
                             std::to_string(result.exitCode) + "): " + result.err);
  }
  return result.out;
}

void DevServer::addUser(const std::string& name, const std::string& password, bool ringTones,
                        bool wallpaper, int phoneLimit) {
  // The lowest iteration count the server takes keeps the many test logins quick; the
  // server's default count is tested on its own.
  std::vector<std::string> args{"user",
                                "add",
                                name,
                                "--password-stdin",
                                "--phone-limit",
                                std::to_string(phoneLimit),
                                "--hash-iterations",
                                "10000"};
  if (ringTones) args.push_back("--ringtones");
  if (wallpaper) args.push_back("--wallpaper");
  // The password goes on standard input, ended by a newline, never on the command line.
  runCommand(args, password + "\n");
}

// Runs on reader_ and owns fd: it reads until end of file or an error other than EINTR, appending
// each chunk to log_ and waking start(). outputClosed_ tells start() the server has gone, so it
// stops waiting before the deadline.
void DevServer::readOutput(int fd) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (n <= 0) {
      outputClosed_ = true;
      changed_.notify_all();
      break;
    }
    log_.append(buffer, static_cast<std::size_t>(n));
    changed_.notify_all();
  }
  ::close(fd);
}

// Readiness only: the handshake must complete; the certificate is not judged here, as a
// test may serve one that is meant to fail verification.
bool DevServer::handshakeSucceeds() const {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Two-second receive and send time-outs bound each read and write of the handshake, so a server
  // that accepts but never answers cannot hold the probe.
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    // A fresh context with no verification settings, so the handshake completes whatever
    // certificate is served.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = context ? SSL_new(context) : nullptr;
    if (ssl) {
      SSL_set_fd(ssl, fd);
      ok = SSL_connect(ssl) == 1;
      if (ok) SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    SSL_CTX_free(context);
    // Drops OpenSSL's queued errors from a failed handshake, so later OpenSSL calls on this thread
    // do not see them.
    ERR_clear_error();
  }
  ::close(fd);
  return ok;
}

void DevServer::start(const std::vector<std::string>& extraArgs) {
  // One server per fixture; a second start() without stop() throws.
  if (running()) throw std::runtime_error("the developer server is running already");
  // The test aids (such as --short-getds) exist only in the server's test build.
  const bool aids =
      std::find(extraArgs.begin(), extraArgs.end(), "--short-getds") != extraArgs.end();
  // Port 0 in --listen has the system choose a free port, which the server then announces on its
  // output.
  std::vector<std::string> argv{aids ? testAidsProgramPath() : programPath(),
                                "serve",
                                "--db",
                                dbPath(),
                                "--cert",
                                certFile(),
                                "--key",
                                keyFile(),
                                "--listen",
                                "127.0.0.1:0",
                                "--path",
                                path()};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reset before the reader starts, so log() and the wait below see only this run's output.
    log_.clear();
    outputClosed_ = false;
  }
  port_ = 0;
  // Standard input is /dev/null and both outputs share one pipe, so log_ keeps them in the order
  // written.
  Pipe output;
  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_ = spawn(argv, devNull, output.write, output.write);
  ::close(devNull);
  // With the parent's write end closed, the pipe reaches end of file once the server exits, which
  // ends readOutput.
  output.closeWrite();
  int readFd = output.read;
  // The read end passes to the thread; clearing it keeps Pipe's destructor from closing it.
  output.read = -1;
  reader_ = std::thread(&DevServer::readOutput, this, readFd);

  // "listening on https://HOST:PORT/PATH": the port, whichever address it listens on (one
  // that takes loopback connections, such as 0.0.0.0, when not 127.0.0.1).
  const std::string marker = "listening on https://";
  auto deadline = Clock::now() + std::chrono::seconds(10);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits until the marker's line is complete, the output closes, or ten seconds pass.
    changed_.wait_until(lock, deadline, [&] {
      std::size_t at = log_.find(marker);
      return outputClosed_ || (at != std::string::npos && log_.find('\n', at) != std::string::npos);
    });
    std::size_t at = log_.find(marker);
    std::size_t slash = at == std::string::npos ? at : log_.find('/', at + marker.size());
    std::size_t colon = slash == std::string::npos ? slash : log_.rfind(':', slash);
    // colon > at keeps a ':' from earlier in the log from being taken.
    if (colon != std::string::npos && colon > at) port_ = std::atoi(log_.c_str() + colon + 1);
  }
  // The same deadline covers the handshake attempts, made every 20 ms.
  while (port_ > 0 && Clock::now() < deadline) {
    if (handshakeSucceeds()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // With no port or no handshake in time, the output is kept for the exception and the server is
  // ended.
  std::string output_text = log();
  stop();
  throw std::runtime_error("tarrowby-server did not start: " + output_text);
}

void DevServer::stop() {
  // After SIGTERM it polls every 10 ms for up to five seconds; SIGKILL and a blocking wait follow
  // only while waitpid still reports the process running.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  // Joined after the process is reaped, since the reader ends only at end of file; this also runs
  // after a failed start.
  if (reader_.joinable()) reader_.join();
}

}  // namespace tarrowby::test
