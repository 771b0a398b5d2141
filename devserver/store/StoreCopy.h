#pragma once
// The records one store hands to another when an operator moves the server's data (migrate):
// accounts with their password hashes, lock-out state and wrong passwords of the day, each
// client address's lock-out and good logins, phones, downloads with their identity fields,
// and audit events. Sessions are not moved: developers log in again.
// Ids are the source's; the receiving store gives its own and maps them.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "devserver/store/AccountStore.h"
#include "devserver/store/AuditTrail.h"

namespace tarrowby::devserver {

// One client address's standing with one account (login_addresses), with when it last gave a
// wrong password (what decides when an address with nothing else to keep is forgotten).
struct StoredAddress {
  std::int64_t accountId = 0;
  AddressLock lock;
  std::int64_t lastFailure = 0;
};

struct StoredPhone {
  std::int64_t id = 0;
  std::int64_t accountId = 0;
  std::string imei;
  std::int64_t removedAt = 0;  // 0 while in use
};

struct StoredDownload {
  std::int64_t accountId = 0;
  std::int64_t phoneId = 0;
  std::string filename;
  std::int64_t filesize = 0;
  std::string date;
  std::int64_t recordedAt = 0;
  std::vector<IdentityField> identity;
};

struct StoreCounts {
  std::int64_t accounts = 0;
  std::int64_t phones = 0;
  std::int64_t downloads = 0;
  std::int64_t identityFields = 0;
  std::int64_t events = 0;
  std::int64_t loginAddresses = 0;
  bool operator==(const StoreCounts&) const = default;
};

// Receives a store's records: counts first, then accounts, their client addresses, phones,
// downloads and events.
class StoreSink {
 public:
  virtual ~StoreSink() = default;
  virtual void begin(const StoreCounts& counts) = 0;
  virtual void account(const Account& account) = 0;
  virtual void address(const StoredAddress& address) = 0;
  virtual void phone(const StoredPhone& phone) = 0;
  virtual void download(const StoredDownload& download) = 0;
  virtual void event(const AuditEvent& event) = 0;
};

// A store being filled in one transaction.
class StoreImport : public StoreSink {
 public:
  // What the transaction holds so far.
  virtual StoreCounts counts() = 0;
  virtual void commit() = 0;
};

// The store to fill already holds accounts.
class StoreNotEmpty : public std::runtime_error {
 public:
  StoreNotEmpty()
      : std::runtime_error(
            "the target database holds accounts already; migrate fills only an "
            "empty one") {}
};

}  // namespace tarrowby::devserver
