#include "CliRun.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "CliOptions.h"
#include "CliReport.h"
#include "CliSession.h"
#include "CliSettings.h"
#include "ExitCodes.h"
#include "Interrupt.h"
#include "LoadFiles.h"
#include "NameRules.h"
#include "Password.h"
#include "PhoneJob.h"
#include "PhonePorts.h"
#include "RunAccount.h"
#include "history/ServerHistoryFetch.h"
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
    case Command::Devices:
      return "devices";
    default:
      return "";
  }
}

// Ends a run before any phone: the message on standard error, and as the JSON document.
int fail(const CliOptions& options, int code, const std::string& message,
         const char* why = nullptr) {
  std::fprintf(stderr, "tarrowby-cli: %s\n", message.c_str());
  if (options.json) {
    JsonWriter json;
    json.beginObject()
        .field("command", commandName(options.command))
        .field("exitCode", code)
        .field("error", message)
        .field("reason", why != nullptr ? why : ReasonOfExit(code));
    if (code > 128) json.field("interrupted", true);
    json.endObject();
    std::printf("%s\n", json.text().c_str());
  }
  return code;
}

// A run asked to stop before it reached the phones.
int failIfInterrupted(const CliOptions& options) {
  const int signal = InterruptSignal();
  if (signal == 0) return kExitOk;
  return fail(options, InterruptExitCode(signal), "interrupted before any phone was loaded",
              reason::kInterrupted);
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

// --timeout: the phone library's reply and connect waits and the server's request limit.
void applyTimeout(const CliOptions& options) {
  if (!options.timeoutSeconds) return;
  const std::string ms = std::to_string(*options.timeoutSeconds * 1000);
  setenv("TARROWBY_VESK_TIMEOUT_MS", ms.c_str(), 1);
  setenv("TARROWBY_VESK_CONNECT_TIMEOUT_MS", ms.c_str(), 1);
  setenv("TARROWBY_SERVER_REQUEST_LIMIT_MS", ms.c_str(), 1);
}

// Runs the jobs, each on a thread of its own; one phone's failure does not stop the others.
template <typename Step>
void runJobs(std::vector<std::unique_ptr<PhoneJob>>& jobs, Step step) {
  std::vector<std::thread> threads;
  for (auto& job : jobs) threads.emplace_back([&step, job = job.get()] { step(*job); });
  for (std::thread& t : threads) t.join();
}

// The IMEI --phone gave matches the phone's: the same digits, or the phone's without its
// final (check) digit.
bool imeiMatches(const std::string& wanted, const std::string& imei) {
  return wanted == imei || (wanted.size() + 1 == imei.size() && imei.rfind(wanted, 0) == 0);
}

// --phone: reads every port's phone (nothing else is done to it) and keeps the ports whose
// phones were asked for; each IMEI found on no port becomes an "absent" outcome.
std::vector<int> portsOfPhones(const CliOptions& options, const std::vector<int>& ports,
                               RunShared& shared, std::vector<PhoneOutcome>& absent) {
  RunShared reading;
  reading.baudCode = shared.baudCode;
  reading.usb = shared.usb;
  reading.progress = shared.progress;
  std::vector<std::unique_ptr<PhoneJob>> jobs;
  for (int port : ports) jobs.push_back(std::make_unique<PhoneJob>(reading, port));
  runJobs(jobs, [](PhoneJob& job) { job.Identify(); });
  std::vector<int> chosen;
  for (const std::string& wanted : options.phones) {
    bool found = false;
    for (const auto& job : jobs) {
      const PhoneOutcome& p = job->outcome();
      if (!p.identified || !imeiMatches(wanted, slotText(p.identity.imei))) continue;
      found = true;
      if (std::find(chosen.begin(), chosen.end(), p.port) == chosen.end()) chosen.push_back(p.port);
    }
    if (!found) {
      PhoneOutcome missing;
      missing.status = PhoneStatus::Absent;
      missing.wantedImei = wanted;
      missing.message = "No phone with IMEI " + wanted + " answered on the ports considered.";
      absent.push_back(missing);
    }
  }
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

// devices: what each port is, and who answers on those that are free.
int listDevices(const CliOptions& options, const RunSettings& settings, ProgressLines& progress) {
  RunShared shared;
  shared.baudCode = settings.baudCode;
  shared.usb = settings.usb;
  shared.progress = &progress;
  std::vector<DeviceRow> rows;
  std::vector<std::unique_ptr<PhoneJob>> jobs;
  std::map<int, PhoneJob*> jobOfPort;
  for (int port : settings.ports) {
    DeviceRow row;
    row.facts = DescribePort(port);
    if (row.facts.state == PortState::Free) {
      jobs.push_back(std::make_unique<PhoneJob>(shared, port));
      jobOfPort[port] = jobs.back().get();
    }
    rows.push_back(row);
  }
  runJobs(jobs, [](PhoneJob& job) { job.Identify(); });
  for (DeviceRow& row : rows)
    if (const auto it = jobOfPort.find(row.facts.port); it != jobOfPort.end())
      row.phone = &it->second->outcome();

  const int signal = InterruptSignal();
  const int code = signal != 0 ? InterruptExitCode(signal) : kExitOk;
  if (options.json) {
    JsonWriter json;
    json.beginObject().field("command", "devices").field("exitCode", code);
    if (signal != 0) json.field("interrupted", true);
    WriteDevices(json, rows);
    json.endObject();
    std::printf("%s\n", json.text().c_str());
  } else {
    std::fputs(DevicesLines(rows).c_str(), stdout);
  }
  return code;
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
  // Before any thread: the network library's process-wide start, the signals' handlers, and
  // the waits the phone library and the server connections read from the environment.
  InitCurlOnce();
  if (streams.catchInterrupts) CatchInterrupts();
  applyTimeout(options);

  // Everything the user gave is checked before anything is sent.
  std::vector<LoadFile> files;
  if (options.command == Command::Install) {
    if (const std::string why = ClassifyFiles(options.files, files); !why.empty())
      return fail(options, kExitUsage, why);
    for (const LoadFile& f : files)
      if (const std::string why = CheckNames(f); !why.empty())
        return fail(options, kExitUsage, why, reason::kBadName);
  }
  Password password;
  if (options.passwordStdin) {
    if (const std::string why = password.ReadFromFd(streams.passwordFd); !why.empty())
      return fail(options, kExitUsage, why);
  } else if (!options.passwordFile.empty()) {
    if (const std::string why = password.ReadFromFile(options.passwordFile); !why.empty())
      return fail(options, kExitUsage, why);
  }

  const RunSettings settings = ResolveSettings(options);
  ProgressLines progress(options.progressJson ? ProgressMode::Json
                         : streams.progress   ? ProgressMode::Terminal
                                              : ProgressMode::Off,
                         stderr, streams.terminalWidth);
  if (options.command == Command::Devices) return listDevices(options, settings, progress);

  const bool loggingIn = !options.user.empty();
  if (loggingIn && settings.siteUrl.empty())
    return fail(options, kExitSettings,
                "no server: the machine setting SITE_URL is missing; give --site-url or "
                "TARROWBY_SITE_URL");
  if (options.command != Command::History && settings.ports.empty())
    return fail(options, kExitPhoneFailed, "no usable COM port was found", reason::kNoPort);

  std::optional<CliSession> session;
  if (loggingIn) {
    session.emplace(settings.siteUrl, settings.caFile);
    int code = session->Start();
    if (code == kExitOk && InterruptSignal() == 0)
      code = session->Login(options.user, password.text());
    password.wipe();
    if (code == kExitOk && InterruptSignal() == 0) code = session->FetchHistory();
    if (code != kExitOk) return fail(options, code, session->prompts().allTexts());
  }
  if (const int code = failIfInterrupted(options); code != kExitOk) return code;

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

  RunShared shared;
  std::optional<RunAccount> account;
  if (session) {
    shared.user = session->user();
    shared.cookies = &session->cookies();
    shared.history = &session->history();
    // The account's list read again for a new phone, over a connection of its own.
    auto fetch = [siteUrl = settings.siteUrl, caFile = settings.caFile,
                  cookies = &session->cookies(), user = session->user()](HistoryRecords& records) {
      CliPrompter quiet;
      ProxyCredentials proxy;
      ServerContext context;
      context.siteUrl = siteUrl;
      context.caFile = caFile;
      context.rememberedProxy = &proxy;
      context.prompter = &quiet;
      context.clock = &SystemClock::instance();
      context.cookies = cookies;
      return FetchHistoryFromServer(context, user, records) == HistoryFetch::Read;
    };
    account.emplace(session->history(), fetch, settings.siteUrl, session->user());
    shared.account = &*account;
  }
  shared.siteUrl = settings.siteUrl;
  shared.caFile = settings.caFile;
  shared.baudCode = settings.baudCode;
  shared.usb = settings.usb;
  shared.acceptNewPhone = options.acceptNewPhone;
  shared.skipInstalled = options.skipInstalled;
  shared.progress = &progress;

  std::vector<PhoneOutcome> phones;
  std::vector<int> ports = settings.ports;
  if (!options.phones.empty()) ports = portsOfPhones(options, ports, shared, phones);

  std::vector<std::unique_ptr<PhoneJob>> jobs;
  for (int port : ports) jobs.push_back(std::make_unique<PhoneJob>(shared, port));
  runJobs(jobs, [&options, &files](PhoneJob& job) {
    if (options.command == Command::Install)
      job.Install(files);
    else
      job.Identify();
  });

  std::vector<PhoneOutcome> outcomes;
  for (const auto& job : jobs) outcomes.push_back(job->outcome());
  outcomes.insert(outcomes.end(), phones.begin(), phones.end());
  phones = std::move(outcomes);
  if (options.remember && session) rememberApplications(phones, session->prompts());

  const int signal = InterruptSignal();
  const int code = signal != 0 ? InterruptExitCode(signal)
                               : phonesExitCode(phones, options.allPorts && options.phones.empty());
  const bool install = options.command == Command::Install;
  if (options.json) {
    JsonWriter json;
    json.beginObject().field("command", commandName(options.command)).field("exitCode", code);
    json.field("interrupted", signal != 0);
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
    if (signal != 0) std::fprintf(stderr, "tarrowby-cli: interrupted; the run stopped early\n");
  }
  return code;
}

}  // namespace tarrowby
