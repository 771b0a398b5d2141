#pragma once
// Owner of one open registry key, over INI files (see RegistryLocation.h). It keeps the
// registry's rules that the program relies on: typed values (32-bit numbers apart from texts),
// registry result codes, a missing key created on open, a key deleted only when it has no
// subkeys, and every operation on a closed key failing.
//
// Stored forms: a 32-bit value is written as "dword:0000000a"; a text as itself, except that a
// text which itself begins with "dword:" or "sz:" is written with "sz:" in front of it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "RegistryLocation.h"

class QSettings;

namespace tarrowby {

enum class RegistryAccess { Read, Full };

// Result codes, with the registry's numbers.
namespace registry_error {
inline constexpr long kSuccess = 0;
inline constexpr long kFileNotFound = 2;       // no such key or value
inline constexpr long kAccessDenied = 5;       // not writable, or a key with subkeys deleted
inline constexpr long kInvalidHandle = 6;      // the key is not open
inline constexpr long kInvalidData = 13;       // the value has the other type
inline constexpr long kInvalidParameter = 87;  // a malformed key path or value name
inline constexpr long kMoreData = 234;         // the text does not fit the buffer
}  // namespace registry_error

class RegistryKey {
 public:
  RegistryKey();
  // Opens the key for reading.
  RegistryKey(RegistryRoot root, const std::string& path);
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Closes a key still open, then opens. A key that does not exist is created under
  // CurrentUser (with full access): for a CurrentUser root it is then open; for a LocalMachine
  // root the open reports success without an open key, so reading its values fails.
  // Key paths are names separated by "\"; "/" and empty names are refused.
  int Open(RegistryRoot root, const std::string& path, RegistryAccess access);
  int Close();
  bool IsOpen() const;
  long LastError() const { return lastError_; }

  int ReadDword(const std::string& name, std::uint32_t& value, long* error = nullptr);
  // Zero-fills the buffer, then copies the text with its terminating zero; a text that does not
  // fit in size bytes fails with kMoreData and leaves the buffer zero.
  int ReadString(const std::string& name, char* buffer, std::size_t size, long* error = nullptr);
  // The same limit (size counts the terminating zero) into a string.
  int ReadString(const std::string& name, std::string& text, std::size_t size,
                 long* error = nullptr);
  int WriteDword(const std::string& name, std::uint32_t value, long* error = nullptr);
  int WriteString(const std::string& name, const std::string& text, long* error = nullptr);

  // Creates the key (and the keys above it) with full access and closes it again.
  static int CreateKey(RegistryRoot root, const std::string& path);
  // Deletes a key that has no subkeys; its values go with it.
  static int DeleteKey(RegistryRoot root, const std::string& path);

 private:
  int fail(long code, long* error);
  int succeed(long* error);

  std::unique_ptr<QSettings> settings_;  // null when closed
  std::string group_;
  RegistryAccess access_ = RegistryAccess::Read;
  long lastError_ = registry_error::kSuccess;
};

}  // namespace tarrowby
