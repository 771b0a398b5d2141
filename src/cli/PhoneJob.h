#pragma once
// One phone of a command-line run: its own PhoneLink (over a request channel of its own), its
// own server connections and its own copy of the account's history, on a thread of its own.
// It is the loader views' frame for that phone, so the window's runs (ApplicationRun,
// ContentRun) install and report its files exactly as they do in the window; what they tell
// the user lands in the phone's outcome.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "CliPrompter.h"
#include "LoadFiles.h"
#include "Progress.h"
#include "history/DownloadHistory.h"
#include "loaders/LoaderFrame.h"
#include "phone/PhoneIdentity.h"
#include "phone/PhoneLink.h"
#include "siteclient/CookieJar.h"
#include "siteclient/ServerConnection.h"

namespace tarrowby {

class RunAccount;

// What every phone of a run shares. Only the account and loggedOut change while phones run;
// both are safe to share.
struct RunShared {
  std::string user;  // empty: not logged in (identify alone)
  std::string siteUrl;
  std::string caFile;
  CookieJar* cookies = nullptr;
  RunAccount* account = nullptr;             // null: no phone-limit check
  const DownloadHistory* history = nullptr;  // the account's records at login; unchanged meanwhile
  int baudCode = 5;
  int usb = 0;
  bool acceptNewPhone = false;
  bool skipInstalled = false;  // code 16 ("already installed") counts as done
  ProgressLines* progress = nullptr;
  std::atomic<bool> loggedOut{false};  // a refused report ended the login for every phone
};

enum class FileStatus { NotInstalled, Installed, InstallRefused, ReportRefused, AlreadyInstalled };
const char* FileStatusName(FileStatus status);

struct FileOutcome {
  LoadFile file;
  FileStatus status = FileStatus::NotInstalled;
  bool onPhone = false;      // the install succeeded (even when its report then failed)
  int code = 0;              // the phone's code (install refused) or the report's result
  std::string message;       // the window's message for it, or why it was not installed
  bool interrupted = false;  // not installed because the run was asked to stop

  // The reason word of a file that was not done; "" when it was.
  const char* Reason() const;
};

enum class PhoneStatus { Ready, NoPhone, Refused, OverLimit, Busy, Absent };
const char* PhoneStatusName(PhoneStatus status);

struct PhoneOutcome {
  int port = 0;
  PhoneStatus status = PhoneStatus::Ready;
  std::string message;       // why the phone could not be used
  bool identified = false;   // identity holds the phone's record
  PhoneIdentity identity{};  // as read at connect (space re-read after installs)
  bool overLimit = false;    // the account's limit would be passed by this phone
  std::vector<FileOutcome> files;
  std::vector<std::string> messages;  // everything the phone's run showed, in order
  std::string wantedImei;             // Absent: the IMEI --phone asked for

  int ExitCode() const;
  // The reason word of a phone that could not be used; "" when it was ready.
  const char* Reason() const;
};

class PhoneJob : public LoaderFrame {
 public:
  PhoneJob(RunShared& shared, int port);
  ~PhoneJob() override;

  // Connects, keeps the identity and space, disconnects.
  void Identify();
  // Connects, then one run per kind (applications, ring tones, wallpapers) for its files.
  void Install(const std::vector<LoadFile>& files);

  const PhoneOutcome& outcome() const { return outcome_; }

  // LoaderFrame
  int OnConnect() override;
  void OnDisconnect() override;
  void PostLogout() override;
  void MarkHistoryStale() override {}
  DownloadHistory& history() override { return history_; }
  std::string userName() const override { return shared_.user; }
  PhoneLink& phoneLink() override { return *link_; }
  ServerContext& serverContext() override { return context_; }
  WaitHost& waitHost() override { return wait_; }
  Pump& pump() override { return pump_; }
  Prompter& prompter() override { return prompter_; }
  Clock& clock() override;
  void InstallDone(const std::string& path, int code) override;
  void ReportDone(const std::string& path, int result) override;

 private:
  // The first connect, and the phone-limit decision. False when the phone is not to be loaded.
  bool connectPhone();
  void keepIdentity();
  // One run of the kind's loader for each file, so the run can stop between files; after a
  // file that fails, the kind's later files are left, as the window's run leaves them.
  void runKind(FileKind kind, std::vector<std::string> paths);
  void runApplication(const std::string& path);
  void runContent(FileKind kind, const std::string& path);
  bool fileFailed(const std::string& path);
  void onMessage(const CliPrompter::Shown& shown);
  void closeOutstandingFiles();
  FileOutcome* fileAt(const std::string& path);

  RunShared& shared_;
  PhoneOutcome outcome_;
  CliPrompter prompter_;
  PhoneProgress wait_;
  BlockingPump pump_;
  ProxyCredentials proxy_;
  ServerContext context_;
  DownloadHistory history_;
  std::unique_ptr<PhoneLink> link_;
  bool limitWarned_ = false;
  bool noPhoneAnswered_ = false;
  FileOutcome* awaitingMessage_ = nullptr;  // the next message is this file's
};

}  // namespace tarrowby
