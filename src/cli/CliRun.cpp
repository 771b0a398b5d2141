#include "CliRun.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "CliOptions.h"
#include "CliReport.h"
#include "CliSession.h"
#include "CliSettings.h"
#include "ExitCodes.h"
#include "LoadFiles.h"
#include "Password.h"
#include "PhoneJob.h"
#include "RunAccount.h"
#include "loaders/RecentList.h"
#include "loaders/SelectedFiles.h"
#include "siteclient/CurlGlobal.h"

namespace tarrowby {
namespace {

const char* commandName(Command c) {
  switch (c) {
    case Command::Identify:
      return "identify";
    case Command::Install:
      return "install";
    case Command::History:
      return "history";
    default:
      return "";
  }
}

// Ends a run before any phone: the message on standard error, and as the JSON document.
int fail(const CliOptions& options, int code, const std::string& message) {
  std::fprintf(stderr, "tarrowby-cli: %s\n", message.c_str());
  if (options.json) {
    JsonWriter json;
    json.beginObject()
        .field("command", commandName(options.command))
        .field("exitCode", code)
        .field("error", message)
        .endObject();
    std::printf("%s\n", json.text().c_str());
  }
  return code;
}

// The run's exit code from its phones. With --all-ports a port where no phone answered is
// listed but is no failure, unless no phone answered at all.
int phonesExitCode(const std::vector<PhoneOutcome>& phones, bool allPorts) {
  int code = kExitOk;
  bool anyPhone = false;
  for (const PhoneOutcome& p : phones) {
    if (allPorts && p.status == PhoneStatus::NoPhone) continue;
    anyPhone = true;
    code = WorseExit(code, p.ExitCode());
  }
  return anyPhone ? code : kExitPhoneFailed;
}

// With --remember: the applications installed on any phone go into the window's recently
// loaded list, in the order the runs installed them, the newest on top.
void rememberApplications(const std::vector<PhoneOutcome>& phones, CliPrompter& prompter) {
  std::vector<std::string> installed;
  for (const PhoneOutcome& p : phones)
    for (const FileOutcome& f : p.files)
      if (f.file.kind == FileKind::Application && f.onPhone &&
          std::find(installed.begin(), installed.end(), f.file.path) == installed.end())
        installed.push_back(f.file.path);
  if (installed.empty()) return;
  SortSelectedFiles(installed);
  RecentList recent;
  recent.LoadRecent();
  for (const std::string& path : installed) recent.AddRecent(path);
  recent.SaveRecent(prompter);
}

std::string accountRefusal(const std::vector<LoadFile>& files, const AccountRights& rights) {
  for (const LoadFile& f : files) {
    if (f.kind == FileKind::RingTone && !rights.ringTones)
      return f.given + ": this account may not load ring tones";
    if (f.kind == FileKind::Wallpaper && !rights.wallpaper)
      return f.given + ": this account may not load wallpapers";
  }
  return {};
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, const RunStreams& streams) {
  const ParseResult parsed = ParseCommandLine(args);
  const CliOptions& options = parsed.options;
  if (!parsed.error.empty())
    return fail(options, kExitUsage, parsed.error + " (see tarrowby-cli --help)");
  if (options.command == Command::Help) {
    std::fputs(UsageText(), stdout);
    return kExitOk;
  }
  // Before any thread: the network library's process-wide start.
  InitCurlOnce();

  // Everything the user gave is checked before anything is sent.
  std::vector<LoadFile> files;
  if (options.command == Command::Install)
    if (const std::string why = ClassifyFiles(options.files, files); !why.empty())
      return fail(options, kExitUsage, why);
  Password password;
  if (options.passwordStdin) {
    if (const std::string why = password.ReadFromFd(streams.passwordFd); !why.empty())
      return fail(options, kExitUsage, why);
  } else if (!options.passwordFile.empty()) {
    if (const std::string why = password.ReadFromFile(options.passwordFile); !why.empty())
      return fail(options, kExitUsage, why);
  }

  const RunSettings settings = ResolveSettings(options);
  const bool loggingIn = !options.user.empty();
  if (loggingIn && settings.siteUrl.empty())
    return fail(options, kExitSettings,
                "no server: the machine setting SITE_URL is missing; give --site-url");
  if (options.command != Command::History && settings.ports.empty())
    return fail(options, kExitPhoneFailed, "no usable COM port was found");

  std::optional<CliSession> session;
  if (loggingIn) {
    session.emplace(settings.siteUrl, settings.caFile);
    int code = session->Start();
    if (code == kExitOk) code = session->Login(options.user, password.text());
    password.wipe();
    if (code == kExitOk) code = session->FetchHistory();
    if (code != kExitOk) return fail(options, code, session->prompts().allTexts());
  }

  if (options.command == Command::History) {
    if (options.json) {
      JsonWriter json;
      json.beginObject().field("command", "history").field("exitCode", kExitOk);
      json.field("user", options.user);
      WriteHistory(json, session->history());
      json.endObject();
      std::printf("%s\n", json.text().c_str());
    } else {
      std::fputs(HistoryLines(session->history()).c_str(), stdout);
    }
    return kExitOk;
  }
  if (session)
    if (const std::string why = accountRefusal(files, session->rights()); !why.empty())
      return fail(options, kExitNotAllowed, why);

  ProgressLines progress(streams.progress);
  RunShared shared;
  std::optional<RunAccount> account;
  if (session) {
    shared.user = session->user();
    shared.cookies = &session->cookies();
    shared.historyAnswer = session->historyAnswer();
    account.emplace(session->history());
    shared.account = &*account;
  }
  shared.siteUrl = settings.siteUrl;
  shared.caFile = settings.caFile;
  shared.baudCode = settings.baudCode;
  shared.usb = settings.usb;
  shared.acceptNewPhone = options.acceptNewPhone;
  shared.progress = &progress;

  // Each phone on its own thread; one phone's failure does not stop the others.
  std::vector<std::unique_ptr<PhoneJob>> jobs;
  for (int port : settings.ports) jobs.push_back(std::make_unique<PhoneJob>(shared, port));
  std::vector<std::thread> threads;
  for (auto& job : jobs)
    threads.emplace_back([&options, &files, job = job.get()] {
      if (options.command == Command::Install)
        job->Install(files);
      else
        job->Identify();
    });
  for (std::thread& t : threads) t.join();

  std::vector<PhoneOutcome> phones;
  for (const auto& job : jobs) phones.push_back(job->outcome());
  if (options.remember && session) rememberApplications(phones, session->prompts());

  const int code = phonesExitCode(phones, options.allPorts);
  const bool install = options.command == Command::Install;
  if (options.json) {
    JsonWriter json;
    json.beginObject().field("command", commandName(options.command)).field("exitCode", code);
    if (loggingIn) json.field("user", options.user);
    int installed = 0, reported = 0;
    for (const PhoneOutcome& p : phones)
      for (const FileOutcome& f : p.files) {
        installed += f.onPhone ? 1 : 0;
        reported += f.status == FileStatus::Installed ? 1 : 0;
      }
    if (install) json.field("installed", installed).field("reported", reported);
    WritePhones(json, phones, install);
    json.endObject();
    std::printf("%s\n", json.text().c_str());
  } else {
    std::fputs((install ? InstallLines(phones) : IdentifyLines(phones)).c_str(), stdout);
  }
  return code;
}

}  // namespace tarrowby
