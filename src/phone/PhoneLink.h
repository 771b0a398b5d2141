#pragma once
// The application's one connection to the phone: the identity stage (a short identity
// connection read on a worker) and the long-lived request channel with the phone's space,
// versions and directory. All operations but ReportChannelError run on the user-interface
// thread; the long library calls run on workers while that thread keeps pumping.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Prompter.h"
#include "common/WaitHost.h"
#include "common/WorkerFlags.h"
#include "phone/AccountPhones.h"
#include "phone/DirectoryList.h"
#include "phone/LinkSettings.h"
#include "phone/PhoneDirectory.h"
#include "phone/PhoneIdentity.h"
#include "vesk/vesk_table.h"

namespace tarrowby {

struct PhoneLinkContext {
  const VeskLibraryTable* libs = nullptr;
  Prompter* prompter = nullptr;
  WaitHost* wait = nullptr;
  Pump* pump = nullptr;
  Clock* clock = nullptr;
  std::function<LinkSettings()> settings;  // read at every connect
  const AccountPhones* account = nullptr;  // none: no phone-limit warning
  DirectoryList* directory = nullptr;      // none: the directory is read but not shown
  void* mainWindow = nullptr;
};

class PhoneLink {
 public:
  explicit PhoneLink(PhoneLinkContext ctx);
  PhoneLink(const PhoneLink&) = delete;
  PhoneLink& operator=(const PhoneLink&) = delete;

  // 1 connected; 0 identity stage failed or cancelled; -1 not logged in or channel start
  // failed; -2 channel opened but unusable (closed again).
  int Connect();
  // Closes the request channel, zeroes the identity and clears the connected flag.
  void Disconnect();
  void SetLoggedIn(int flag);
  int IsConnected() const;
  // The COM port number of the connection; 0 while disconnected.
  int ConnectedPort() const;

  void CopyIdentity(PhoneIdentity& destination) const;
  const PhoneIdentity& identity() const { return identity_; }
  // Always 1.
  int GetSpace(std::int32_t& fdiSpace, std::int32_t& totalFdi, std::int32_t& davSpace,
               std::int32_t& totalDav) const;
  void GetVersions(std::string& amp, std::string& jam, std::string& kvm, std::string& sw) const;

  // Zeroes the identity, reads it on the identity worker and formats the derived fields.
  // 1 read; 0 cancelled or refused; -1 the identity connection did not open.
  int ReadIdentity();
  // Refreshes the directory list and the space counters: 1 when the list was rebuilt; 0 when
  // not connected or the read failed (the list is then left as it was).
  int ReadDirectory();

  // The rows of the directory as the last read left them; none while disconnected.
  const std::vector<DirectoryRow>& directoryRows() const { return directory_; }

  // Shows the message for a request-channel result code; callable from any thread.
  void ReportChannelError(int code);

  // The install requests of the loader views go through the same table.
  const VeskLibraryTable* libs() const { return ctx_.libs; }
  void setDirectoryList(DirectoryList* list) { ctx_.directory = list; }
  void setAccount(const AccountPhones* account) { ctx_.account = account; }

 private:
  LinkSettings currentSettings() const;
  void warnAboutPhoneLimit();

  PhoneLinkContext ctx_;
  std::atomic<int> loggedIn_{0};
  std::atomic<int> connected_{0};
  std::atomic<int> connectedPort_{0};  // the settings' port when the channel opened
  PhoneIdentity identity_{};
  std::vector<DirectoryRow> directory_;
  WorkerFlags identityFlags_;
  WorkerFlags channelFlags_;
};

}  // namespace tarrowby
