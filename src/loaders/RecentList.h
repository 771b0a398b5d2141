#pragma once
// The application loader's recently loaded files: the full paths of the descriptors installed
// last, newest first, at most 16, no two with the same file name (letter case ignored). They
// are kept in a settings key of their own as the values file1, file2, ... (file1 the newest).
#include <cstddef>
#include <string>
#include <vector>

#include "common/Prompter.h"

namespace tarrowby {

class RecentList {
 public:
  static constexpr std::size_t kLimit = 16;
  // A path is kept in a 261-byte buffer with its terminator.
  static constexpr std::size_t kMaxPathLength = 260;

  // The list's own key under the user's settings.
  static std::string KeyPath();

  // Fills the entries from the key, in its order: file1, file2, ... up to the first value that
  // cannot be read, keeping only values whose last three characters are "jad".
  void LoadRecent();
  // Puts the path at the top, replacing an entry of the same file name and dropping the
  // seventeenth. A path longer than a kept path may be is not added (false).
  bool AddRecent(const std::string& path);
  // Deletes the key and writes it again from the entries. 0 when it cannot be re-created
  // (message 1058 shown, the entries stay as they are); 1 otherwise.
  int SaveRecent(Prompter& prompter);

  // Message 1057 for a recorded file that no longer exists: true when the user answers Yes.
  static bool AskRemoveMissing(Prompter& prompter, const std::string& path);
  // Removes the entries with exactly these paths; every other entry keeps its place.
  void Remove(const std::vector<std::string>& paths);

  const std::vector<std::string>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::string& at(std::size_t index) const { return entries_.at(index); }
  // The rows shown for the entries: their file names.
  std::vector<std::string> rowTexts() const;

 private:
  std::vector<std::string> entries_;
};

}  // namespace tarrowby
