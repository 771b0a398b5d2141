#pragma once
// A consistent copy of a live SQLite store through SQLite's online backup: one reading of the
// source while the server goes on writing (WAL readers and writers do not wait for each
// other), written to a new file that is complete, checked and owner-only before it takes its
// name. The copy is a store of its own, usable at once with --db.
#include <string>

namespace tarrowby::devserver {

// Throws StoreError with the reason when the source is missing or unreadable, the target
// exists already, or the copy fails its integrity check (nothing is left at target then).
void backupSqliteFile(const std::string& source, const std::string& target);

}  // namespace tarrowby::devserver
