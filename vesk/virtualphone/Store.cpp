/*
 * Keeps the phone's entries in memory and mirrors them to index.txt, which every save rewrites
 * whole through a temporary file and a rename. Installs write the content files first, then swap
 * the entry list and save; when the save fails the old list is put back and the new files go, and
 * when it succeeds the files of replaced entries go. reload rebuilds the list from the index, and
 * nextId_ only grows, so a file id is never handed out twice.
 */
#include "Store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace vesk::virtualphone {

namespace {

const char* kindWord(ContentKind k) {
  switch (k) {
    case ContentKind::Application:
      return "app";
    case ContentKind::RingTone:
      return "ringtone";
    case ContentKind::Wallpaper:
      return "wallpaper";
  }
  // Reached only for a value outside the three named kinds, which is then written as an
  // application.
  return "app";
}

// Index fields are separated by tabs; names may hold anything, so bytes that could break
// a line are written as %XX.
std::string escape(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    // Example: a tab (0x09) becomes "%09", a space "%20" and '%' itself "%25", so no field ever
    // holds a tab or line break that would split the index line.
    if (c <= 0x20 || c == '%' || c >= 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  // A non-empty input never escapes to a bare "%", because every '%' it emits is followed by two
  // hex digits, so unescape can read "%" as the empty string.
  return out.empty() ? "%" : out;  // a lone % keeps an empty field visible
}

bool unescape(const std::string& s, std::string& out) {
  out.clear();
  if (s == "%") return true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two hex digits must follow the '%': for "%41", i is 0 and i + 2 is 2, below the size 3, so
    // it decodes to 'A'; a trailing "%4" is rejected. Only upper-case digits are accepted,
    // matching what escape writes.
    if (i + 2 >= s.size()) return false;
    unsigned v = 0;
    for (int k = 1; k <= 2; ++k) {
      const char c = s[i + k];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= unsigned(c - '0');
      else if (c >= 'A' && c <= 'F')
        v |= unsigned(c - 'A' + 10);
      else
        return false;
    }
    out += char(v);
    i += 2;
  }
  return true;
}

bool parseLine(const std::string& line, StoreEntry& e) {
  std::vector<std::string> f;
  std::stringstream ss(line);
  std::string field;
  while (std::getline(ss, field, '\t')) f.push_back(field);
  // The eight fields are kind, state, size, id, name, MIDlet name, vendor and version, in the
  // order save writes them; the state must be one character.
  if (f.size() != 8 || f[1].size() != 1) return false;
  if (f[0] == "app")
    e.kind = ContentKind::Application;
  else if (f[0] == "ringtone")
    e.kind = ContentKind::RingTone;
  else if (f[0] == "wallpaper")
    e.kind = ContentKind::Wallpaper;
  else
    return false;
  e.state = f[1][0];
  // A field that is not a number makes stoul or stoull throw, and the line is then skipped like
  // any other malformed one.
  try {
    e.size = std::uint32_t(std::stoul(f[2]));
    e.id = std::stoull(f[3]);
  } catch (...) {
    return false;
  }
  return unescape(f[4], e.name) && unescape(f[5], e.midletName) && unescape(f[6], e.vendor) &&
         unescape(f[7], e.version);
}

}  // namespace

bool Store::open(const std::string& folder, std::string& error) {
  folder_ = folder;
  for (const std::string& dir : {folder_, folder_ + "/files"}) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot create " + dir;
      return false;
    }
  }
  reload();
  return true;
}

void Store::reload() {
  entries_.clear();
  std::ifstream in(folder_ + "/index.txt");
  std::string line;
  while (std::getline(in, line)) {
    StoreEntry e;
    // The "next" line carries the id counter; taking the larger value keeps ids from going
    // backwards even when the file holds a lower number or a bad one.
    if (line.rfind("next\t", 0) == 0) {
      try {
        nextId_ = std::max<std::uint64_t>(nextId_, std::stoull(line.substr(5)));
      } catch (...) {
      }
      continue;
    }
    // Malformed lines are dropped without a report and disappear from the index at the next save.
    if (parseLine(line, e)) {
      entries_.push_back(e);
      // Keeps the counter past every id in use, so a lost or low "next" line cannot lead to
      // reusing an existing file's id.
      if (e.id >= nextId_) nextId_ = e.id + 1;
    }
  }
}

namespace {

// No room: the disk, a quota or the file-size limit (the phone ignores SIGXFSZ).
Store::Written writeFailure(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? Store::Written::Full
                                                              : Store::Written::Failed;
}

// Writes all of the bytes to a new file; on any failure the file goes again.
Store::Written writeNewFile(const std::string& path, const char* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return writeFailure(errno);
  std::size_t done = 0;
  int error = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n > 0) {
      done += std::size_t(n);
      continue;
    }
    // A write returning 0 is treated as an I/O error so the loop cannot spin forever.
    if (n < 0 && errno == EINTR) continue;
    error = n < 0 ? errno : EIO;
    break;
  }
  // Errors may surface only at close; they count as a failure of the write just like one from
  // write itself.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return Store::Written::Ok;
  unlink(path.c_str());
  return writeFailure(error);
}

}  // namespace

Store::Written Store::save() {
  std::ostringstream out;
  out << "next\t" << nextId_ << "\n";
  for (const auto& e : entries_)
    out << kindWord(e.kind) << '\t' << e.state << '\t' << e.size << '\t' << e.id << '\t'
        << escape(e.name) << '\t' << escape(e.midletName) << '\t' << escape(e.vendor) << '\t'
        << escape(e.version) << '\n';
  const std::string text = out.str();
  const std::string tmp = folder_ + "/index.txt.tmp";
  // Writing to index.txt.tmp and renaming over index.txt means a reader sees either the whole old
  // index or the whole new one.
  const Written w = writeNewFile(tmp, text.data(), text.size());
  if (w != Written::Ok) return w;
  if (std::rename(tmp.c_str(), (folder_ + "/index.txt").c_str()) != 0) {
    unlink(tmp.c_str());
    return Written::Failed;
  }
  return Written::Ok;
}

std::string Store::filePath(std::uint64_t id, const char* ext) const {
  return folder_ + "/files/" + std::to_string(id) + ext;
}

Store::Written Store::writeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  return writeNewFile(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void Store::removeFiles(const StoreEntry& e) {
  if (e.id == 0) return;
  // All three extensions are tried whatever the kind; unlinking a file that does not exist simply
  // does nothing.
  for (const char* ext : {".jad", ".jar", ".bin"}) unlink(filePath(e.id, ext).c_str());
}

std::uint64_t Store::programUsed() const {
  std::uint64_t used = 0;
  for (const auto& e : entries_)
    if (e.kind == ContentKind::Application && e.state != 'N') used += e.size;
  return used;
}

std::uint64_t Store::dataUsed() const {
  std::uint64_t used = 0;
  for (const auto& e : entries_)
    if (e.kind != ContentKind::Application) used += e.size;
  return used;
}

const StoreEntry* Store::findApplication(const std::string& midletName,
                                         const std::string& vendor) const {
  for (const auto& e : entries_)
    if (e.kind == ContentKind::Application && e.state != 'N' && e.midletName == midletName &&
        e.vendor == vendor)
      return &e;
  return nullptr;
}

const StoreEntry* Store::findContent(ContentKind kind, const std::string& name) const {
  for (const auto& e : entries_)
    if (e.kind == kind && e.name == name) return &e;
  return nullptr;
}

Store::Written Store::installApplication(const std::string& jarName, const std::string& midletName,
                                         const std::string& vendor, const std::string& version,
                                         std::span<const std::uint8_t> jad,
                                         std::span<const std::uint8_t> jar) {
  StoreEntry e;
  e.kind = ContentKind::Application;
  e.name = jarName;
  e.midletName = midletName;
  e.vendor = vendor;
  e.version = version;
  e.size = std::uint32_t(jar.size());
  // The id is consumed even when the install fails, so a partial file from a failed attempt can
  // never collide with a later one.
  e.id = nextId_++;
  Written w = writeFile(filePath(e.id, ".jad"), jad);
  if (w == Written::Ok) w = writeFile(filePath(e.id, ".jar"), jar);
  // The index is untouched until both files are in place; on a failure whichever file was written
  // is removed.
  if (w != Written::Ok) {
    removeFiles(e);
    return w;
  }
  // The entry replaced: the same application (any state but uninstalled), or an
  // uninstalled entry under the same listed name.
  std::vector<StoreEntry> kept;
  std::vector<StoreEntry> gone;
  for (const auto& old : entries_) {
    const bool sameApp = old.kind == ContentKind::Application && old.state != 'N' &&
                         old.midletName == midletName && old.vendor == vendor;
    const bool sameUninstalled =
        old.kind == ContentKind::Application && old.state == 'N' && old.name == jarName;
    // Replacing a live version marks the new entry 'U'; replacing only an uninstalled entry, or
    // nothing, leaves the default 'I'.
    if (sameApp) e.state = 'U';
    (sameApp || sameUninstalled ? gone : kept).push_back(old);
  }
  return replaceEntries(std::move(kept), gone, e);
}

// Makes kept plus the new entry the directory. When it cannot be saved the old directory stays
// and the new entry's files go; otherwise the files of the entries it replaced go.
Store::Written Store::replaceEntries(std::vector<StoreEntry> kept,
                                     const std::vector<StoreEntry>& gone, const StoreEntry& added) {
  kept.push_back(added);
  // A copy of the current list, restored if the new index cannot be saved, so memory and disk stay
  // in step.
  const auto before = entries_;
  entries_ = std::move(kept);
  const Written w = save();
  if (w != Written::Ok) {
    entries_ = before;
    removeFiles(added);
    return w;
  }
  // Old files go only after the new index is saved, so a failure in between leaves unused files
  // rather than entries without files.
  for (const auto& old : gone) removeFiles(old);
  return Written::Ok;
}

Store::Written Store::installContent(ContentKind kind, const std::string& name,
                                     std::span<const std::uint8_t> bytes) {
  StoreEntry e;
  e.kind = kind;
  e.name = name;
  e.size = std::uint32_t(bytes.size());
  e.id = nextId_++;
  if (const Written w = writeFile(filePath(e.id, ".bin"), bytes); w != Written::Ok) {
    removeFiles(e);
    return w;
  }
  std::vector<StoreEntry> kept;
  std::vector<StoreEntry> gone;
  for (const auto& old : entries_)
    (old.kind == kind && old.name == name ? gone : kept).push_back(old);
  return replaceEntries(std::move(kept), gone, e);
}

bool Store::uninstall(const std::string& name) {
  for (auto& e : entries_) {
    if (e.kind == ContentKind::Application && e.state != 'N' && e.name == name) {
      const StoreEntry old = e;
      e.state = 'N';
      // Id 0 marks that no files remain, so removeFiles later skips this entry.
      e.id = 0;
      if (save() != Written::Ok) {
        // The entry was changed in place, so it is restored when the index cannot be saved, and
        // its files are kept.
        e = old;
        return false;
      }
      removeFiles(old);
      return true;
    }
  }
  return false;
}

std::vector<std::uint8_t> Store::directoryRecords() const {
  std::vector<std::uint8_t> out;
  for (ContentKind kind :
       {ContentKind::Application, ContentKind::RingTone, ContentKind::Wallpaper}) {
    for (const auto& e : entries_) {
      if (e.kind != kind) continue;
      // Capping the name at 254 bytes keeps L = n + 1 within one byte. Example: an installed
      // application "a.jar" of 1000 bytes gives 01 00 06, the five name bytes, 'I', 00, 00 00 03
      // E8.
      const std::size_t n = e.name.size() > 254 ? 254 : e.name.size();
      // The kind byte is the enum position plus one: 1 for applications, 2 for ring tones, 3 for
      // wallpapers.
      out.push_back(std::uint8_t(int(kind) + 1));
      out.push_back(0);
      out.push_back(std::uint8_t(n + 1));
      out.insert(out.end(), e.name.begin(), e.name.begin() + std::ptrdiff_t(n));
      out.push_back(std::uint8_t(e.state));
      out.push_back(0);
      out.push_back(std::uint8_t(e.size >> 24));
      out.push_back(std::uint8_t(e.size >> 16));
      out.push_back(std::uint8_t(e.size >> 8));
      out.push_back(std::uint8_t(e.size));
    }
  }
  return out;
}

}  // namespace vesk::virtualphone
