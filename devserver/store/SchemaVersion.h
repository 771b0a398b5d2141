#pragma once
// What every store does with its schema version at start: a new database is made at the
// newest version, an older one is brought up to it step by step (each step one transaction
// that also records its version), and a newer one is refused, since this program cannot know
// what the newer one means.
#include <stdexcept>
#include <string>

namespace tarrowby::devserver {

class SchemaTooNew : public std::runtime_error {
 public:
  SchemaTooNew(int found, int known)
      : std::runtime_error("the database's schema is version " + std::to_string(found) +
                           ", newer than this tarrowby-server knows (version " +
                           std::to_string(known) +
                           "): run the tarrowby-server that wrote it, or a newer one") {}
};

}  // namespace tarrowby::devserver
