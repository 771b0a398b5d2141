/*
 * Runs one phone of a command-line run through the window's loaders, acting as their LoaderFrame
 * and turning what they report into a PhoneOutcome. The constructor wires the prompter's listener
 * to onMessage, fills the server context and builds a PhoneLink on the port's own channel table.
 * Install first records every file, then connectPhone, then runs each kind in turn. The loaders
 * call back InstallDone and ReportDone per file, and onMessage pins the next shown message to the
 * file they left waiting. RunAccount is told PhoneDone once the phone is finished, and
 * closeOutstandingFiles gives every file still not installed a reason.
 */
#include "PhoneJob.h"

#include "CliReport.h"
#include "ExitCodes.h"
#include "Interrupt.h"
#include "PhonePorts.h"
#include "RunAccount.h"
#include "loaders/ApplicationForm.h"
#include "loaders/ApplicationLoader.h"
#include "loaders/ContentForm.h"
#include "loaders/ContentKind.h"
#include "loaders/ContentLoader.h"
#include "loaders/LoaderTexts.h"
#include "loaders/PathText.h"
#include "loaders/SelectedFiles.h"
#include "phone/PhoneMessages.h"
#include "vesk/vesk_table.h"

namespace tarrowby {
namespace {

// The application loader's form without a window: nothing to show, no recent rows chosen.
class HeadlessApplicationForm : public ApplicationForm {
 public:
  // The path to load reaches the loader through the prompter's next choice, so no recent row is
  // ever selected here.
  void showFields(const PhoneFieldTexts&) override {}
  void showRecentRows(const std::vector<std::string>&) override {}
  std::vector<int> selectedRecentRows() const override { return {}; }
  void setDownloadSelectedEnabled(bool) override {}
  void clearDirectoryRows() override {}
};

// The ring tone and wallpaper loaders' download list without a window.
class HeadlessContentForm : public ContentForm {
 public:
  void showFields(const PhoneFieldTexts&) override {}
  // rows_ holds only the paths the loader appends; rowPath uses at(), so a row outside the list
  // throws std::out_of_range.
  int rowCount() const override { return static_cast<int>(rows_.size()); }
  std::string rowPath(int row) const override { return rows_.at(static_cast<std::size_t>(row)); }
  void appendRow(const std::string& path, const std::string&) override { rows_.push_back(path); }
  void deleteRow(int row) override { rows_.erase(rows_.begin() + row); }
  std::vector<int> selectedRows() const override { return {}; }

 private:
  std::vector<std::string> rows_;
};

// The phone's code for an application or item it already holds.
constexpr int kAlreadyInstalledCode = 16;

}  // namespace

// The closing "" is reached only by a value outside the enumeration.
const char* FileStatusName(FileStatus status) {
  switch (status) {
    case FileStatus::NotInstalled:
      return "not-installed";
    case FileStatus::Installed:
      return "installed";
    case FileStatus::InstallRefused:
      return "install-refused";
    case FileStatus::ReportRefused:
      return "report-refused";
    case FileStatus::AlreadyInstalled:
      return "already-installed";
  }
  return "";
}

// Installed and AlreadyInstalled both count as done; a file not installed gives the interrupted
// reason only when closeOutstandingFiles marked it so.
const char* FileOutcome::Reason() const {
  switch (status) {
    case FileStatus::Installed:
    case FileStatus::AlreadyInstalled:
      return "";
    case FileStatus::InstallRefused:
      return reason::kInstallRefused;
    case FileStatus::ReportRefused:
      return reason::kReportRefused;
    case FileStatus::NotInstalled:
      return interrupted ? reason::kInterrupted : reason::kNotInstalled;
  }
  return "";
}

const char* PhoneStatusName(PhoneStatus status) {
  switch (status) {
    case PhoneStatus::Ready:
      return "ready";
    case PhoneStatus::NoPhone:
      return "no-phone";
    case PhoneStatus::Refused:
      return "refused";
    case PhoneStatus::OverLimit:
      return "over-limit";
    case PhoneStatus::Busy:
      return "busy";
    case PhoneStatus::Absent:
      return "absent";
  }
  return "";
}

const char* PhoneOutcome::Reason() const {
  switch (status) {
    case PhoneStatus::Ready:
      return "";
    case PhoneStatus::NoPhone:
      return reason::kNoPhone;
    case PhoneStatus::Refused:
      return reason::kPhoneRefused;
    case PhoneStatus::OverLimit:
      return reason::kOverLimit;
    case PhoneStatus::Busy:
      return reason::kPortBusy;
    case PhoneStatus::Absent:
      return reason::kPhoneAbsent;
  }
  return "";
}

// Starts from the phone's own status, then folds each failed file in through WorseExit, so one
// refused install can change the code of a Ready phone.
int PhoneOutcome::ExitCode() const {
  int code = status == PhoneStatus::Ready  ? kExitOk
             : status == PhoneStatus::Busy ? kExitPortBusy
                                           : kExitPhoneFailed;
  for (const FileOutcome& f : files) {
    switch (f.status) {
      case FileStatus::Installed:
      case FileStatus::AlreadyInstalled:
        break;
      case FileStatus::NotInstalled:
        code = WorseExit(code, kExitPhoneFailed);
        break;
      case FileStatus::InstallRefused:
        code = WorseExit(code, kExitInstallRefused);
        break;
      case FileStatus::ReportRefused:
        code = WorseExit(code, kExitReportRefused);
        break;
    }
  }
  return code;
}

PhoneJob::PhoneJob(RunShared& shared, int port) : shared_(shared), wait_(*shared.progress, port) {
  outcome_.port = port;
  // Every message the loaders show goes through onMessage, in order, before the loader goes on.
  prompter_.setListener([this](const CliPrompter::Shown& shown) { onMessage(shown); });

  context_.siteUrl = shared.siteUrl;
  context_.caFile = shared.caFile;
  context_.rememberedProxy = &proxy_;
  context_.prompter = &prompter_;
  context_.clock = &SystemClock::instance();
  context_.cookies = shared.cookies;
  // The records read at login are shared, not refetched, so each phone starts from the same
  // history.
  if (shared.history != nullptr) history_.ShareRecordsOf(*shared.history);

  PhoneLinkContext c;
  // Slot n-1 for COM n: each phone of the run talks over a request channel of its own.
  c.libs = vesk_channel_table(static_cast<unsigned>(port - 1));
  c.prompter = &prompter_;
  c.wait = &wait_;
  c.pump = &pump_;
  c.clock = &SystemClock::instance();
  const LinkSettings settings{port, shared.baudCode, shared.usb};
  // The settings are captured by value, so every call hands the link the same port, baud code and
  // USB setting.
  c.settings = [settings] { return settings; };
  c.account = shared.account;
  link_ = std::make_unique<PhoneLink>(c);
  // The login (when there is one) happened before any phone started; identify alone reads
  // the phone without reporting anything to the server.
  link_->SetLoggedIn(1);
}

PhoneJob::~PhoneJob() = default;

Clock& PhoneJob::clock() { return SystemClock::instance(); }

int PhoneJob::OnConnect() { return link_->Connect(); }

void PhoneJob::OnDisconnect() { link_->Disconnect(); }

// The flag is shared and atomic, so runKind on every phone stops before its next file.
void PhoneJob::PostLogout() {
  // The window logs out once the handler returns: no phone of the run connects again.
  shared_.loggedOut = true;
  link_->SetLoggedIn(0);
}

// Keeps every message; the limit warning only raises limitWarned_ and is never pinned to a file.
// Any other message goes to the file awaitingMessage_ names, unless that file already has one, and
// the wait ends either way.
void PhoneJob::onMessage(const CliPrompter::Shown& shown) {
  outcome_.messages.push_back(shown.text);
  if (shown.text == kPhoneLimitWarning) {
    limitWarned_ = true;
    return;
  }
  if (shown.text == kNoPhoneMessage) noPhoneAnswered_ = true;
  if (awaitingMessage_ != nullptr) {
    if (awaitingMessage_->message.empty()) awaitingMessage_->message = shown.text;
    awaitingMessage_ = nullptr;
  }
}

// An entry still not installed and not yet on the phone is preferred, so when the same path is
// listed twice the second install lands on the second entry. Otherwise the first entry with the
// path takes the code.
FileOutcome* PhoneJob::fileAt(const std::string& path) {
  for (FileOutcome& f : outcome_.files)
    if (f.file.path == path && f.status == FileStatus::NotInstalled && !f.onPhone) return &f;
  for (FileOutcome& f : outcome_.files)
    if (f.file.path == path) return &f;
  return nullptr;
}

void PhoneJob::InstallDone(const std::string& path, int code) {
  FileOutcome* f = fileAt(path);
  if (f == nullptr) return;
  // Code 0 is a finished install; the status stays NotInstalled until ReportDone settles it.
  if (code == 0) {
    f->onPhone = true;
    return;
  }
  if (code == kAlreadyInstalledCode && shared_.skipInstalled) {
    f->status = FileStatus::AlreadyInstalled;
    f->code = code;
    f->message = PhoneCodeText(code);
    return;  // nothing to report; the run's message for the code is not this file's
  }
  f->status = FileStatus::InstallRefused;
  f->code = code;
  awaitingMessage_ = f;  // the run shows the code's message next
}

// Only an entry already on the phone and not yet settled can take the report, which keeps a later
// duplicate from being marked by an earlier report.
void PhoneJob::ReportDone(const std::string& path, int result) {
  FileOutcome* f = nullptr;
  for (FileOutcome& candidate : outcome_.files)
    if (candidate.file.path == path && candidate.onPhone &&
        candidate.status == FileStatus::NotInstalled) {
      f = &candidate;
      break;
    }
  if (f == nullptr) return;
  // The phone is now in the account's list (or the report failed): other runs may go on.
  if (shared_.account != nullptr) shared_.account->PhoneDone(slotText(outcome_.identity.imei));
  // Result 1 is an accepted report; any other value is kept as the file's code.
  if (result == 1) {
    f->status = FileStatus::Installed;
    return;
  }
  f->status = FileStatus::ReportRefused;
  f->code = result;
  awaitingMessage_ = f;  // the report's message comes next
}

// Also runs after installs, to keep the space as the phone reports it at the end.
void PhoneJob::keepIdentity() {
  link_->CopyIdentity(outcome_.identity);
  outcome_.identified = true;
}

bool PhoneJob::connectPhone() {
  // Asked first: a port held by another program is told apart from one without a phone.
  if (DescribePort(outcome_.port).state == PortState::Busy) {
    outcome_.status = PhoneStatus::Busy;
    outcome_.message = "COM" + std::to_string(outcome_.port) +
                       " is in use by another program; nothing was sent to it.";
    return false;
  }
  wait_.say("connecting");
  const int result = OnConnect();
  // Only 1 counts as connected; the number is kept in the fallback message, for example "(0)".
  if (result != 1) {
    outcome_.status = noPhoneAnswered_ ? PhoneStatus::NoPhone : PhoneStatus::Refused;
    std::string last;
    // The last message shown, other than the limit warning, is taken as the reason.
    for (const std::string& m : outcome_.messages)
      if (m != kPhoneLimitWarning) last = m;
    outcome_.message =
        !last.empty() ? last : "The phone could not be connected (" + std::to_string(result) + ").";
    return false;
  }
  keepIdentity();
  wait_.setImei(slotText(outcome_.identity.imei));
  wait_.say("connected: IMEI " + slotText(outcome_.identity.imei));
  // limitWarned_ can only have been raised by onMessage while OnConnect ran.
  if (!limitWarned_) return true;
  outcome_.overLimit = true;
  if (shared_.acceptNewPhone) {
    // Accepting counts this IMEI among the account's phones, so any further new phone of the run
    // is warned too.
    if (shared_.account != nullptr) shared_.account->Accept(slotText(outcome_.identity.imei));
    return true;
  }
  outcome_.status = PhoneStatus::OverLimit;
  outcome_.message = std::string(kPhoneLimitWarning) +
                     "  Nothing was loaded onto this phone; give --accept-new-phone to load it.";
  if (shared_.account != nullptr &&
      shared_.account->FullSinceLogin(slotText(outcome_.identity.imei)))
    outcome_.message +=
        "  The account's phone list, read again from the server just now, is full: another "
        "run of this account took its last free place since this run logged in.";
  // The phone will not be loaded, so the link is closed here; Identify sees no connection left to
  // close.
  OnDisconnect();
  return false;
}

void PhoneJob::Identify() {
  // Over-limit counts as ready here, because identifying loads nothing onto the phone.
  if (connectPhone() || outcome_.status == PhoneStatus::OverLimit) {
    // Identify loads nothing: the limit is only reported.
    outcome_.status = PhoneStatus::Ready;
    outcome_.message.clear();
  }
  if (link_->IsConnected()) OnDisconnect();
  // Without this call, other runs waiting on the account's turn would wait for this phone for
  // good.
  if (shared_.account != nullptr && outcome_.identified)
    shared_.account->PhoneDone(slotText(outcome_.identity.imei));
}

void PhoneJob::runApplication(const std::string& path) {
  HeadlessApplicationForm form;
  ApplicationLoader loader(*this, form);
  // The recent list is the command line's to keep, once for all phones, with --remember.
  loader.setRemembersInstalls(false);
  // The loader asks the prompter for the file, so the next choice answers with this path; clearing
  // it afterwards leaves later prompts without a preset answer.
  prompter_.setNextChoice({path});
  loader.OnDownload();
  prompter_.setNextChoice({});
}

void PhoneJob::runContent(FileKind kind, const std::string& path) {
  HeadlessContentForm form;
  ContentLoader loader(
      *this, form, kind == FileKind::RingTone ? ContentKind::RingTone() : ContentKind::Wallpaper());
  prompter_.setNextChoice({path});
  // OnAdd puts the path into the form's rows, and OnDownloadList then sends what the rows hold.
  loader.OnAdd();
  loader.OnDownloadList();
  prompter_.setNextChoice({});
}

// A path with no entry counts as failed, so runKind stops.
bool PhoneJob::fileFailed(const std::string& path) {
  for (const FileOutcome& f : outcome_.files)
    if (f.file.path == path)
      return f.status != FileStatus::Installed && f.status != FileStatus::AlreadyInstalled;
  return true;
}

void PhoneJob::runKind(FileKind kind, std::vector<std::string> paths) {
  // In the order the window's run takes them.
  SortSelectedFiles(paths);
  for (const std::string& path : paths) {
    // Checked before each file, so a logout on another phone, an interrupt or a dropped link
    // leaves the remaining files unloaded.
    if (shared_.loggedOut || InterruptSignal() != 0 || !link_->IsConnected()) return;
    if (kind == FileKind::Application)
      runApplication(path);
    else
      runContent(kind, path);
    if (fileFailed(path)) return;
  }
}

void PhoneJob::Install(const std::vector<LoadFile>& files) {
  // All files are recorded before connecting, so each one still gets a status and reason when the
  // connect fails.
  for (const LoadFile& f : files) {
    FileOutcome outcome;
    outcome.file = f;
    outcome_.files.push_back(outcome);
  }
  if (!shared_.loggedOut && InterruptSignal() == 0 && connectPhone()) {
    const FileKind kinds[] = {FileKind::Application, FileKind::RingTone, FileKind::Wallpaper};
    for (FileKind kind : kinds) {
      const std::vector<std::string> paths = PathsOfKind(files, kind);
      if (!paths.empty()) runKind(kind, paths);
    }
    if (link_->IsConnected()) {
      keepIdentity();  // the space as the last directory read left it
      OnDisconnect();
    }
  }
  if (shared_.account != nullptr && outcome_.identified)
    shared_.account->PhoneDone(slotText(outcome_.identity.imei));
  // Runs on every path out of Install, including a failed connect, so no file is left without a
  // message.
  closeOutstandingFiles();
}

void PhoneJob::closeOutstandingFiles() {
  // Only a phone that got as far as loading has files to mark as interrupted; a phone that never
  // connected keeps its own reason.
  if (InterruptSignal() != 0 && outcome_.status == PhoneStatus::Ready) {
    for (FileOutcome& f : outcome_.files)
      if (f.status == FileStatus::NotInstalled && !f.onPhone && f.message.empty()) {
        f.interrupted = true;
        f.message = "The run was interrupted before this file.";
      }
  }
  // The reason is chosen in order: the phone's own message, then a logout, then the last message
  // other than "all finished" or the limit warning, then the general fallback. For example, a busy
  // port gives every file the "in use by another program" text.
  std::string reason = outcome_.message;
  if (reason.empty() && shared_.loggedOut)
    reason = "A refused download report ended the login before this file.";
  if (reason.empty()) {
    for (const std::string& m : outcome_.messages)
      if (m != loader_text::kAllFinished && m != kPhoneLimitWarning) reason = m;
  }
  if (reason.empty()) reason = "The run ended before this file.";
  for (FileOutcome& f : outcome_.files)
    if (f.status == FileStatus::NotInstalled && f.message.empty()) f.message = reason;
}

}  // namespace tarrowby
