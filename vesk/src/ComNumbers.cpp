#include "ComNumbers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "vesk/vplcomm.h"

namespace fs = std::filesystem;

namespace vesk {
namespace {

std::map<std::string, int> parse(std::istream& in) {
  std::map<std::string, int> numbers;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int number = 0;
    std::string identity;
    if (!(fields >> number >> identity)) continue;  // blank or damaged lines are skipped
    if (number < 1 || number > VESK_MAX_PORTS) continue;
    numbers.emplace(identity, number);
  }
  return numbers;
}

// Holds an advisory lock on the file's folder's lock file, so two programs assigning at once
// do not give one number twice.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

bool save(const std::string& file, const std::map<std::string, int>& numbers) {
  std::ostringstream text;
  text << "# COM number and device identity, one device a line (written by libvesk)\n";
  for (const auto& [identity, number] : numbers) text << number << ' ' << identity << '\n';
  // Written beside and renamed over, so a reader never sees half a file.
  const std::string temporary = file + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text.str();
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  return !ec;
}

// Numbers given in this run that could not be saved: they still hold until the program ends.
std::mutex g_unsavedMutex;
std::map<std::string, int> g_unsaved;

}  // namespace

std::string comNumbersFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base = config && config[0] == '/' ? config : "";
  if (base.empty()) {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  return base + "/tarrowby/com-ports";
}

std::map<std::string, int> loadComNumbers() {
  std::ifstream in(comNumbersFile());
  std::map<std::string, int> numbers = parse(in);
  std::lock_guard lock(g_unsavedMutex);
  numbers.insert(g_unsaved.begin(), g_unsaved.end());
  return numbers;
}

std::map<std::string, int> assignComNumbers(const std::vector<std::string>& identities,
                                            const std::vector<bool>& taken) {
  std::map<std::string, int> numbers = loadComNumbers();
  bool missing = false;
  for (const std::string& identity : identities) missing = missing || !numbers.count(identity);
  if (!missing) return numbers;

  const std::string file = comNumbersFile();
  std::error_code ec;
  fs::create_directories(fs::path(file).parent_path(), ec);
  FileLock lock(file + ".lock");
  numbers = loadComNumbers();  // another program may have assigned meanwhile
  std::set<int> used;
  for (const auto& entry : numbers) used.insert(entry.second);
  bool added = false;
  for (const std::string& identity : identities) {
    if (numbers.count(identity)) continue;
    for (int n = 1; n <= VESK_MAX_PORTS; ++n) {
      if (used.count(n) || (std::size_t(n) < taken.size() && taken[std::size_t(n)])) continue;
      numbers[identity] = n;
      used.insert(n);
      added = true;
      break;
    }
  }
  // A settings folder that cannot be written still leaves the numbers for this run.
  if (added && !save(file, numbers)) {
    std::lock_guard unsaved(g_unsavedMutex);
    g_unsaved = numbers;
  }
  return numbers;
}

}  // namespace vesk
