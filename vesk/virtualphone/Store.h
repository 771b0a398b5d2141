#pragma once
// The phone's content store: what is installed, kept in a folder that survives restarts.
// index.txt lists the entries; the content itself lives in files/<id>.<ext>, so names that
// came over the line never become paths.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vesk::virtualphone {

enum class ContentKind { Application, RingTone, Wallpaper };

struct StoreEntry {
  ContentKind kind = ContentKind::Application;
  char state = 'I';        // 'I' installed, 'U' updated over an older version, 'N' uninstalled
  std::string name;        // as listed: the .jar name, or the name the content came with
  std::string midletName;  // applications: MIDlet-Name and MIDlet-Vendor identify them
  std::string vendor;
  std::string version;
  std::uint32_t size = 0;  // listed size: the .jar's, or the content's
  std::uint64_t id = 0;    // file id; 0 when no files are kept (uninstalled)
};

class Store {
 public:
  // Creates the folder if needed and reads the index. False with a reason when it cannot.
  bool open(const std::string& folder, std::string& error);
  // Reads the index again (it may have been changed by "tarrowby-phone --uninstall").
  void reload();

  const std::vector<StoreEntry>& entries() const { return entries_; }
  // Bytes taken by installed applications (program space) and by ring tones and
  // wallpapers (data space). Uninstalled applications take none.
  std::uint64_t programUsed() const;
  std::uint64_t dataUsed() const;

  // The installed application with this MIDlet-Name and vendor, uninstalled ones left out.
  const StoreEntry* findApplication(const std::string& midletName, const std::string& vendor) const;
  const StoreEntry* findContent(ContentKind kind, const std::string& name) const;

  // What became of a write: done; refused for room (the disk is full, or a quota or
  // file-size limit was reached); or failed otherwise. Nothing of a write that did not
  // succeed is left behind.
  enum class Written { Ok, Full, Failed };

  // Stores an application (state 'U' when it replaces an older version) or content; the
  // entry it replaces, if any, goes.
  Written installApplication(const std::string& jarName, const std::string& midletName,
                             const std::string& vendor, const std::string& version,
                             std::span<const std::uint8_t> jad, std::span<const std::uint8_t> jar);
  Written installContent(ContentKind kind, const std::string& name,
                         std::span<const std::uint8_t> bytes);
  // Marks the application listed under this name as uninstalled: its files go, the entry
  // stays with state 'N'. False when no installed application has the name.
  bool uninstall(const std::string& name);

  // The directory as the request channel hands it out: per entry 2 bytes (kind, 0), L, the
  // name (L-1 bytes), the state, 1 byte 0, and the size big-endian. Applications first, then
  // ring tones, then wallpapers, each in the order installed.
  std::vector<std::uint8_t> directoryRecords() const;

 private:
  Written save();
  Written replaceEntries(std::vector<StoreEntry> kept, const std::vector<StoreEntry>& gone,
                         const StoreEntry& added);
  Written writeFile(const std::string& path, std::span<const std::uint8_t> bytes);
  void removeFiles(const StoreEntry& e);
  std::string filePath(std::uint64_t id, const char* ext) const;

  std::string folder_;
  std::vector<StoreEntry> entries_;
  std::uint64_t nextId_ = 1;
};

}  // namespace vesk::virtualphone
