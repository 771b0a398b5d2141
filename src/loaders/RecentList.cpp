/*
 * Keeps the recent descriptor paths in memory and mirrors them to a settings key. LoadRecent
 * replaces the entries from the key; AddRecent and Remove change them in memory only; SaveRecent
 * rewrites the whole key from them. Changes therefore reach the key only when SaveRecent follows.
 */
#include "RecentList.h"

#include <algorithm>

#include "PathText.h"
#include "common/RevealText.h"
#include "common/StringTable.h"
#include "prefs/RegistryKey.h"

namespace tarrowby {
namespace {

// Values are numbered from 1: position 3 gives "file3".
std::string valueName(std::size_t position) { return "file" + std::to_string(position); }

}  // namespace

std::string RecentList::KeyPath() { return RevealText(Protected::RecentListKeyPath); }

void RecentList::LoadRecent() {
  entries_.clear();
  RegistryKey key;
  // When the key cannot be opened, the list stays empty.
  if (key.Open(RegistryRoot::CurrentUser, KeyPath(), RegistryAccess::Full) != 1) return;
  for (std::size_t n = 1;; ++n) {
    std::string path;
    // The first unreadable value ends the load, so with file1 and file3 but no file2, file3 is
    // never read.
    if (key.ReadString(valueName(n), path, kMaxPathLength + 1) != 1) break;
    // A value not ending in "jad" is skipped, but the scan goes on to the next number.
    if (EndsWithIgnoringCase(path, "jad")) entries_.push_back(path);
  }
  key.Close();
}

bool RecentList::AddRecent(const std::string& path) {
  if (path.size() > kMaxPathLength) return false;
  const std::string name = FileNameOf(path);
  // Entries are matched by file name alone, so "a/Game.jad" replaces "b/game.jad".
  const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const std::string& e) {
    return EqualsIgnoringCase(FileNameOf(e), name);
  });
  if (same != entries_.end()) entries_.erase(same);
  entries_.insert(entries_.begin(), path);
  // With 16 entries and a new name, the oldest entry is dropped.
  if (entries_.size() > kLimit) entries_.resize(kLimit);
  return true;
}

int RecentList::SaveRecent(Prompter& prompter) {
  // The old key is deleted first so values beyond the new count do not survive: with 10 stored and
  // 4 entries, file5 to file10 disappear.
  RegistryKey::DeleteKey(RegistryRoot::CurrentUser, KeyPath());
  RegistryKey key;
  const bool created = key.Open(RegistryRoot::CurrentUser, KeyPath(), RegistryAccess::Full) == 1;
  // An empty list needs no key, so a failed re-creation is not reported then.
  if (entries_.empty()) return 1;
  if (!created) {
    prompter.message(text(IDS_RECENT_NOT_SAVED), kAppCaption, Buttons::Ok);
    return 0;
  }
  // Entry i is written as file(i+1), newest first, the order LoadRecent reads back.
  for (std::size_t i = 0; i < entries_.size(); ++i) key.WriteString(valueName(i + 1), entries_[i]);
  key.Close();
  return 1;
}

bool RecentList::AskRemoveMissing(Prompter& prompter, const std::string& path) {
  std::string question = text(IDS_REMOVE_MISSING_RECENT);
  const std::size_t slot = question.find("%s");
  // Only the first "%s" is replaced; without one the question is shown unchanged.
  if (slot != std::string::npos) question.replace(slot, 2, path);
  return prompter.message(question, kFrameworkCaption, Buttons::YesNo) == Answer::Yes;
}

void RecentList::Remove(const std::vector<std::string>& paths) {
  std::erase_if(entries_, [&](const std::string& e) {
    // Paths match exactly, letter case included, unlike AddRecent's case-blind name match.
    return std::find(paths.begin(), paths.end(), e) != paths.end();
  });
}

std::vector<std::string> RecentList::rowTexts() const {
  std::vector<std::string> rows;
  rows.reserve(entries_.size());
  for (const auto& e : entries_) rows.push_back(FileNameOf(e));
  return rows;
}

}  // namespace tarrowby
