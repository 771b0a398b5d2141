// Progress on standard error while phones on a paced line are loaded: JSON lines for a build
// server with --progress json, and a live line per phone only when standard error is a
// terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CliWorld.h"

namespace tarrowby::test {
namespace {

using Clock = std::chrono::steady_clock;

// The world with phones of its own on a line paced at 460,800 bit/s.
struct PacedWorld {
  explicit PacedWorld(const std::vector<int>& ports) {
    for (int port : ports) {
      PhoneOptions o;
      o.port = port;
      o.portsDir = world.portsDir;
      o.profileText = "imei = " + ImeiDigitsForPort(port) + "\nline_rate = 460800\n";
      phones.push_back(std::make_unique<VirtualPhone>(o));
      phones.back()->start();
    }
    // About a second on the line.
    bigApp = WriteApplication(world.files, "Big", 50000);
  }
  CliWorld world{std::vector<int>{}};
  std::vector<std::unique_ptr<VirtualPhone>> phones;
  Application bigApp;
};

std::vector<QJsonObject> JsonLines(const std::string& text) {
  std::vector<QJsonObject> objects;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_TRUE(error.error == QJsonParseError::NoError && doc.isObject()) << "not JSON: " << line;
    objects.push_back(doc.object());
    start = end + 1;
  }
  return objects;
}

TEST(CliProgress, JsonLinesRiseToEachFilesTotalAtAFewASecond) {
  PacedWorld p({3, 5});
  const auto start = Clock::now();
  const CommandResult r = p.world.run(
      {"install", p.bigApp.jad, p.world.ringTone, "--port", "3,5", "--progress", "json", "--json"});
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(JsonOf(r)["installed"].toInt(), 4);  // the result document is as without progress

  const std::uint64_t appTotal =
      std::filesystem::file_size(p.bigApp.jad) + std::filesystem::file_size(p.bigApp.jar);
  const std::uint64_t toneTotal = std::filesystem::file_size(p.world.ringTone);
  std::map<int, std::vector<QJsonObject>> byPort;
  for (const QJsonObject& o : JsonLines(r.err)) byPort[o["port"].toInt()].push_back(o);
  ASSERT_EQ(byPort.size(), 2u) << r.err;
  for (int port : {3, 5}) {
    SCOPED_TRACE(port);
    const std::vector<QJsonObject>& updates = byPort[port];
    std::map<std::string, std::vector<std::uint64_t>> byFile;
    int ends = 0;
    for (const QJsonObject& o : updates) {
      EXPECT_EQ(Str(o["imei"]), ImeiForPort(port));
      const auto bytes = static_cast<std::uint64_t>(o["bytes"].toDouble());
      const auto total = static_cast<std::uint64_t>(o["total"].toDouble());
      const std::string file = Str(o["file"]);
      EXPECT_EQ(total, file == "Big.jad" ? appTotal : toneTotal) << file;
      EXPECT_LE(bytes, total);
      if (bytes == total) ++ends;
      byFile[file].push_back(bytes);
    }
    ASSERT_EQ(byFile.size(), 2u);
    for (const auto& [file, counts] : byFile) {
      SCOPED_TRACE(file);
      for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_GE(counts[i], counts[i - 1]);
      EXPECT_EQ(counts.back(), file == "Big.jad" ? appTotal : toneTotal);
    }
    // The big application moved in between; at most 4 a second besides the files' ends.
    EXPECT_GE(byFile["Big.jad"].size(), 3u);
    EXPECT_EQ(ends, 2);
    EXPECT_LE(double(updates.size() - ends), seconds * 4.0 + 1.0);
  }
}

// Runs tarrowby-cli with standard error on a pseudo-terminal of the given width; everything
// the terminal received.
std::string RunOnTerminal(const std::vector<std::string>& args, int columns) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = 40;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return "openpty failed";
  std::vector<std::string> argv{std::string(std::getenv("TARROWBY_BIN_DIR")) + "/tarrowby-cli"};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(slave);
  std::string out;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has ended
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST(CliProgress, TheLiveLineIsDrawnOnlyOnATerminal) {
  PacedWorld p({3});
  const std::string passwordFile = p.world.temp.folder("secret") + "/password";
  { std::ofstream(passwordFile) << CliWorld::kPassword << "\n"; }
  chmod(passwordFile.c_str(), 0600);
  std::vector<std::string> args{"install", p.bigApp.jad,    "--port",          "3",
                                "--user",  CliWorld::kUser, "--password-file", passwordFile};
  for (const std::string& o : p.world.serverOptions()) args.push_back(o);

  const std::string terminal = RunOnTerminal(args, 60);
  // The phone's line: redrawn in place (cursor up, line cleared), with the file, its percent,
  // the rate once known, and its end; never wider than the terminal.
  EXPECT_NE(terminal.find("COM3: connected: IMEI " + ImeiForPort(3)), std::string::npos)
      << terminal;
  EXPECT_NE(terminal.find("\x1b[1A"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("COM3  Big.jad  0%"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("KB/s"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("COM3  Big.jad  100%"), std::string::npos) << terminal;
  std::size_t lineStart = 0;
  for (std::size_t at = terminal.find("COM3  Big.jad"); at != std::string::npos;
       at = terminal.find("COM3  Big.jad", at + 1)) {
    const std::size_t end = terminal.find_first_of("\r\n", at);
    EXPECT_LT((end == std::string::npos ? terminal.size() : end) - at, 60u);
    lineStart = at;
  }
  EXPECT_GT(lineStart, 0u);

  // Standard error not a terminal and no --progress: nothing of the kind. (The same file
  // again: the phone's menu uninstalls it first.)
  p.phones[0]->uninstall("Big.jar");
  const CommandResult piped = CliWorld::runCli(args);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.err.find("Big.jad"), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find('\x1b'), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find('%'), std::string::npos) << piped.err;
}

TEST(CliProgress, OnlyJsonIsAProgressForm) {
  const CommandResult r = CliWorld::runCli({"identify", "--progress", "lines"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--progress takes json"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tarrowby::test
