#pragma once
// The world tarrowby-cli meets in the tests: the real developer server (TLS on loopback) with
// one account, real virtual phones that share one ports folder, settings folders of the
// test's own, and real files to load. The program itself runs as a child process, as a
// script would run it; its JSON is read with Qt's JSON reader.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/loaders/TestFiles.h"
#include "tests/support/common/SettingsSandbox.h"
#include "tests/support/phone/VirtualPhone.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {

// A phone's IMEI as its profile gives it (14 digits; the loader appends a 0).
inline std::string ImeiDigitsForPort(int port) {
  return "351234567890" + std::to_string(10 + port);
}
inline std::string ImeiForPort(int port) { return ImeiDigitsForPort(port) + "0"; }

// tarrowby-cli started in the background, as a build server starts it: the test can signal
// it and collect what it printed once it ends. Killed if the test forgets it.
class BackgroundCli {
 public:
  BackgroundCli(const std::vector<std::string>& args, const std::string& input,
                const std::string& folder)
      : outFile_(folder + "/out-" + std::to_string(++count())), errFile_(outFile_ + ".err") {
    std::vector<std::string> argv{std::string(std::getenv("TARROWBY_BIN_DIR")) + "/tarrowby-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    int in[2];
    if (pipe(in) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
      const int out = ::open(outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> raw;
      for (std::string& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      execv(raw[0], raw.data());
      _exit(127);
    }
    close(in[0]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    }
    close(in[1]);
  }
  ~BackgroundCli() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  BackgroundCli(const BackgroundCli&) = delete;
  BackgroundCli& operator=(const BackgroundCli&) = delete;

  void signal(int number) const { kill(pid_, number); }
  // Waits for the end (at most two minutes) and gives what it printed.
  CommandResult finish() {
    CommandResult r;
    for (int i = 0; i < 1200 && !done_; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        done_ = true;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        usleep(100 * 1000);
      }
    }
    r.out = readAll(outFile_);
    r.err = readAll(errFile_);
    return r;
  }

 private:
  static int& count() {
    static int n = 0;
    return n;
  }
  static std::string readAll(const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string outFile_, errFile_;
  pid_t pid_ = -1;
  bool done_ = false;
};

class CliWorld {
 public:
  static constexpr const char* kUser = "dev1";
  static constexpr const char* kPassword = "cli pass 7";

  explicit CliWorld(const std::vector<int>& ports, int phoneLimit = 3,
                    const std::map<int, std::string>& faults = {}) {
    portsDir = settings.folder("ports");
    files = settings.folder("files");
    settings.usePorts(portsDir);
    // A port without a phone answers nothing: the connect gives up quickly.
    setenv("TARROWBY_VESK_CONNECT_TIMEOUT_MS", "300", 1);
    server.addUser(kUser, kPassword, true, true, phoneLimit);
    server.start();
    for (int port : ports) {
      PhoneOptions o;
      o.port = port;
      o.portsDir = portsDir;
      o.profileText = "imei = " + ImeiDigitsForPort(port) + "\n";
      if (auto f = faults.find(port); f != faults.end()) o.faultsText = f->second;
      phones.push_back(std::make_unique<VirtualPhone>(o));
      phones.back()->start();
    }
    app = WriteApplication(files, "Game");
    ringTone = files + "/Bell.mid";
    WriteBytes(ringTone, MakeMidiType0({60, 62, 64}));
    wallpaper = files + "/Sun.gif";
    WriteBytes(wallpaper, MakeGif(40));
  }

  // The server's own options for a run.
  std::vector<std::string> serverOptions() const {
    return {"--site-url", server.siteUrl(), "--ca-file", server.caFile()};
  }

  // Runs tarrowby-cli with exactly these arguments and standard input.
  static CommandResult runCli(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv{std::string(std::getenv("TARROWBY_BIN_DIR")) + "/tarrowby-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, input);
  }

  // Runs it logged in as the account (password on standard input) against the server.
  CommandResult run(std::vector<std::string> args) const {
    for (const std::string& o : serverOptions()) args.push_back(o);
    for (const char* o : {"--user", kUser, "--password-stdin"}) args.push_back(o);
    return runCli(args, std::string(kPassword) + "\n");
  }

  // Starts it in the background logged in as the account (password on standard input).
  std::unique_ptr<BackgroundCli> start(std::vector<std::string> args) {
    for (const std::string& o : serverOptions()) args.push_back(o);
    for (const char* o : {"--user", kUser, "--password-stdin"}) args.push_back(o);
    return std::make_unique<BackgroundCli>(args, std::string(kPassword) + "\n", temp.path());
  }

  // The IMEI of each download the server holds, in its order.
  std::vector<std::string> serverDownloadImeis() {
    std::vector<std::string> imeis;
    const std::string listing = server.runCommand({"history", kUser});
    std::size_t start = 0;
    while (start < listing.size()) {
      std::size_t end = listing.find('\n', start);
      if (end == std::string::npos) end = listing.size();
      const std::string line = listing.substr(start, end - start);
      if (const std::size_t tab = line.find('\t'); tab != std::string::npos) {
        std::string imei = line.substr(0, tab);
        if (imei.size() >= 2 && imei.front() == '"') imei = imei.substr(1, imei.size() - 2);
        imeis.push_back(imei);
      }
      start = end + 1;
    }
    return imeis;
  }

  // The kinds of what a phone holds installed ("app", "ringtone", "wallpaper"), one per item.
  static std::vector<std::string> installedOn(const VirtualPhone& phone) {
    std::ifstream in(phone.storageDir() + "/index.txt");
    std::vector<std::string> kinds;
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t tab = line.find('\t');
      if (tab != std::string::npos && line.compare(tab, 3, "\tI\t") == 0)
        kinds.push_back(line.substr(0, tab));
    }
    return kinds;
  }

  VirtualPhone& phone(std::size_t i) { return *phones.at(i); }

  TempFolder temp{"tarrowby-cli-work"};  // the tests' own files: runtime folders, secrets
  SettingsSandbox settings{"tarrowby-cli-test"};
  std::string portsDir;
  std::string files;
  DevServer server;
  std::vector<std::unique_ptr<VirtualPhone>> phones;
  Application app;
  std::string ringTone;
  std::string wallpaper;
};

inline QJsonObject JsonOf(const CommandResult& r) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
}

// The phone object of a run's JSON for a COM port (empty when it has none).
inline QJsonObject PhoneOf(const QJsonObject& doc, int port) {
  for (const QJsonValue& p : doc["phones"].toArray())
    if (p.toObject()["port"].toInt() == port) return p.toObject();
  return {};
}

inline std::string Str(const QJsonValue& v) { return v.toString().toStdString(); }

}  // namespace tarrowby::test
