#include "ComNumbers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "vesk/vplcomm.h"

namespace fs = std::filesystem;

namespace vesk {
namespace {

// A device seen again is noted at most this often, so listing ports rarely writes the file;
// numbers are given back by age in days and months, not minutes.
constexpr std::int64_t kSeenRefreshSeconds = 600;

ComNumberTable parse(std::istream& in) {
  ComNumberTable numbers;
  std::set<int> used;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ComNumber entry;
    std::string identity;
    if (!(fields >> entry.number >> identity)) continue;  // blank or damaged lines are skipped
    if (entry.number < 1 || entry.number > VESK_MAX_PORTS || used.count(entry.number)) continue;
    std::string path;
    if (fields >> entry.lastSeen >> path && path != "-") entry.path = path;
    if (numbers.emplace(identity, entry).second) used.insert(entry.number);
  }
  return numbers;
}

// Holds an advisory lock on the file's folder's lock file, so two programs assigning at once
// do not give one number twice.
class FileLock {
 public:
  explicit FileLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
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

bool save(const std::string& file, const ComNumberTable& numbers) {
  std::ostringstream text;
  text << "# COM number, device identity, last seen (seconds since 1970), USB path "
          "(written by libvesk)\n";
  for (const auto& [identity, entry] : numbers)
    text << entry.number << ' ' << identity << ' ' << entry.lastSeen << ' '
         << (entry.path.empty() ? "-" : entry.path) << '\n';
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

std::string dateText(std::int64_t seconds) {
  if (seconds <= 0) return "never";
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

// The number of the absent device seen longest ago, taken out of the table; 0 when every
// number belongs to a present device or is taken otherwise.
int giveBackOldest(ComNumberTable& numbers, const std::set<std::string>& present,
                   const std::vector<bool>& taken, const std::string& forIdentity) {
  auto oldest = numbers.end();
  for (auto it = numbers.begin(); it != numbers.end(); ++it) {
    const int n = it->second.number;
    if (present.count(it->first) || (std::size_t(n) < taken.size() && taken[std::size_t(n)]))
      continue;
    if (oldest == numbers.end() || it->second.lastSeen < oldest->second.lastSeen) oldest = it;
  }
  if (oldest == numbers.end()) return 0;
  const int number = oldest->second.number;
  std::fprintf(stderr,
               "tarrowby: every COM number is taken: COM%d is given back by %s (last seen %s) "
               "to %s\n",
               number, oldest->first.c_str(), dateText(oldest->second.lastSeen).c_str(),
               forIdentity.c_str());
  numbers.erase(oldest);
  return number;
}

bool needsWrite(const ComNumberTable& numbers, const std::vector<SeenDevice>& seen,
                std::int64_t now) {
  for (const SeenDevice& d : seen) {
    const auto it = numbers.find(d.identity);
    if (it == numbers.end() || it->second.path != d.path ||
        now - it->second.lastSeen >= kSeenRefreshSeconds)
      return true;
  }
  return false;
}

// Numbers given in this run that could not be saved: they still hold until the program ends.
std::mutex g_unsavedMutex;
ComNumberTable g_unsaved;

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

ComNumberTable loadComNumbers() {
  std::ifstream in(comNumbersFile());
  ComNumberTable numbers = parse(in);
  std::lock_guard lock(g_unsavedMutex);
  if (!g_unsaved.empty()) return g_unsaved;
  return numbers;
}

ComNumberTable assignComNumbers(const std::vector<SeenDevice>& seen,
                                const std::vector<bool>& taken) {
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  ComNumberTable numbers = loadComNumbers();
  if (!needsWrite(numbers, seen, now)) return numbers;

  const std::string file = comNumbersFile();
  std::error_code ec;
  fs::create_directories(fs::path(file).parent_path(), ec);
  FileLock lock(file + ".lock");
  numbers = loadComNumbers();  // another program may have assigned meanwhile
  std::set<int> used;
  std::set<std::string> present;
  for (const auto& entry : numbers) used.insert(entry.second.number);
  for (const SeenDevice& d : seen) present.insert(d.identity);
  for (const SeenDevice& d : seen) {
    auto it = numbers.find(d.identity);
    if (it == numbers.end()) {
      int number = 0;
      for (int n = 1; n <= VESK_MAX_PORTS && number == 0; ++n)
        if (!used.count(n) && !(std::size_t(n) < taken.size() && taken[std::size_t(n)])) number = n;
      if (number == 0) number = giveBackOldest(numbers, present, taken, d.identity);
      if (number == 0) {
        std::fprintf(stderr,
                     "tarrowby: every COM number is taken by a device present now: %s gets none\n",
                     d.identity.c_str());
        continue;
      }
      used.insert(number);
      it = numbers.emplace(d.identity, ComNumber{number, 0, ""}).first;
    }
    it->second.lastSeen = now;
    it->second.path = d.path;
  }
  // A settings folder that cannot be written still leaves the numbers for this run.
  std::lock_guard unsaved(g_unsavedMutex);
  g_unsaved = save(file, numbers) ? ComNumberTable{} : numbers;
  return numbers;
}

}  // namespace vesk
