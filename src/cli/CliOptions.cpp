#include "CliOptions.h"

#include <algorithm>
#include <cstdlib>

#include "prefs/AppSettings.h"
#include "vesk/vplcomm.h"

namespace tarrowby {
namespace {

constexpr const char* kUsage = R"(NAME
    tarrowby-cli - load applications, ring tones and wallpapers onto phones from scripts

SYNOPSIS
    tarrowby-cli identify [--port N[,N...] | --all-ports] [OPTIONS]
    tarrowby-cli install FILE... --user NAME (--password-stdin | --password-file F) [OPTIONS]
    tarrowby-cli history --user NAME (--password-stdin | --password-file F) [--json]

DESCRIPTION
    The desktop loader's flow without its window, over the same parts: it reads the same
    machine and user settings, logs in to the developer server, connects each phone, installs
    each file and reports each install to the server, so the account's history and phone
    limit count it. Questions the window would ask are answered from the options; one the
    options do not answer ends that phone's run with its message, never a wait.

COMMANDS
    identify        Each phone's identity (IMEI, model, serial, number, versions) and space.
                    No login is needed; with --user the account's phone list is checked too.
    install FILE... Installs each file on each phone: .jad applications (the .jar must lie
                    beside the .jad), .mid ring tones and .gif wallpapers, each kind in its own
                    run as the window's loader views do, and reports each install.
    history         The account's downloads per phone, its phone limit and download count.

OPTIONS
    --site-url URL      The server (default: the machine setting SITE_URL).
    --ca-file PEM       A CA file that verifies the server (default: the setting CA_FILE).
    --port N[,N...]     The COM port(s) of the phones (default: the user setting). Several
                        ports are loaded in parallel, one result line per phone and file.
    --all-ports         Every usable COM port the phone library lists.
    --baud RATE         1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200 (default: the
                        user setting).
    --usb, --no-usb     Connect over USB, or over the serial line (default: the setting).
    --user NAME         The developer account.
    --password-stdin    Reads the password from the first line of standard input.
    --password-file F   Reads it from the first line of F, which must not be readable or
                        writable by group or others (chmod 600). Never give it as an argument.
    --remember          Adds the installed applications to the window's recently loaded list.
    --accept-new-phone  Loads a phone that takes the account past its phone limit (the server
                        then disables the login, as the window warns). Without it such a phone
                        gets nothing.
    --json              One JSON document on standard output instead of lines.
    -h, --help          This text.

OUTPUT
    Plain lines, tab-separated. install: "COMn IMEI FILE STATUS CODE MESSAGE", STATUS one of
    installed, install-refused, report-refused, not-installed; CODE the phone's result code
    (install-refused), the report's result (report-refused) or "-". identify: "COMn" followed
    by key=value fields. history: "phone-limit", "phones-used", "downloads" lines, then one
    "IMEI FILE SIZE DATE" line per download. Progress goes to standard error when it is a
    terminal; errors always do.

EXIT STATUS
    0  everything was done
    1  no server address, or settings that cannot be used
    2  usage: bad options, a file that cannot be loaded (missing, unknown kind, .jad without
       its .jar), an unsafe password file
    3  login refused (wrong password, unknown user, account locked or disabled)
    4  server unreachable or not answering
    5  phone not found or refused, or a new phone past the limit without --accept-new-phone
    6  an install refused by the phone (its code in the line and in the JSON)
    7  a download report refused or not answered by the server (the login ends)
    8  the account may not load ring tones or wallpapers
    With several phones the highest code wins; every phone still gets its lines.

EXAMPLE
    tarrowby-cli install build/Game.jad --port 3,5,7 --user ci \
        --password-file ~/.config/tarrowby/ci.pass --json > result.json
)";

// The value of an option given as "--name value" or "--name=value".
bool takeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::string& value, std::string& error) {
  const std::string& arg = args[i];
  if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
    value = arg.substr(name.size() + 1);
    return true;
  }
  if (arg != name) return false;
  if (i + 1 >= args.size()) {
    error = name + " needs a value";
    return true;
  }
  value = args[++i];
  return true;
}

bool parseNumber(const std::string& text, int& out) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  out = std::atoi(text.c_str());
  return true;
}

std::string parsePorts(const std::string& list, std::vector<int>& ports) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    int port = 0;
    if (!parseNumber(list.substr(start, end - start), port) || port < 1 || port > VESK_MAX_PORTS)
      return "--port takes COM port numbers from 1 to " + std::to_string(VESK_MAX_PORTS) +
             ", separated by commas: " + list;
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
    start = end + 1;
  }
  return {};
}

std::string parseBaud(const std::string& text, std::optional<int>& code) {
  int rate = 0;
  if (parseNumber(text, rate))
    for (std::size_t i = 0; i < kBaudRates.size(); ++i)
      if (kBaudRates[i] == rate) {
        code = static_cast<int>(i) + 1;
        return {};
      }
  return "--baud takes one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200: " + text;
}

Command commandNamed(const std::string& word) {
  if (word == "identify") return Command::Identify;
  if (word == "install") return Command::Install;
  if (word == "history") return Command::History;
  return Command::None;
}

}  // namespace

const char* UsageText() { return kUsage; }

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  ParseResult r;
  CliOptions& o = r.options;
  std::string& error = r.error;
  bool optionsEnded = false;
  std::vector<std::string> words;

  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      words.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      o.command = Command::Help;
      return r;
    } else if (takeValue(args, i, "--site-url", value, error)) {
      o.siteUrl = value;
    } else if (takeValue(args, i, "--ca-file", value, error)) {
      o.caFile = value;
    } else if (takeValue(args, i, "--port", value, error)) {
      if (error.empty()) error = parsePorts(value, o.ports);
    } else if (arg == "--all-ports") {
      o.allPorts = true;
    } else if (takeValue(args, i, "--baud", value, error)) {
      if (error.empty()) error = parseBaud(value, o.baudCode);
    } else if (arg == "--usb") {
      o.usb = true;
    } else if (arg == "--no-usb") {
      o.usb = false;
    } else if (takeValue(args, i, "--user", value, error)) {
      o.user = value;
    } else if (arg == "--password-stdin") {
      o.passwordStdin = true;
    } else if (takeValue(args, i, "--password-file", value, error)) {
      o.passwordFile = value;
    } else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
      error =
          "a password is never taken from the command line: use --password-stdin or "
          "--password-file";
    } else if (arg == "--remember") {
      o.remember = true;
    } else if (arg == "--accept-new-phone") {
      o.acceptNewPhone = true;
    } else if (arg == "--json") {
      o.json = true;
    } else {
      error = "unknown option " + arg;
    }
  }
  if (!error.empty()) return r;

  if (words.empty()) {
    error = "no command given (identify, install or history)";
    return r;
  }
  o.command = commandNamed(words.front());
  if (o.command == Command::None) {
    error = "unknown command " + words.front();
    return r;
  }
  for (std::size_t i = 1; i < words.size(); ++i)
    if (std::find(o.files.begin(), o.files.end(), words[i]) == o.files.end())
      o.files.push_back(words[i]);

  if (o.command == Command::Install && o.files.empty())
    error = "install needs at least one FILE";
  else if (o.command != Command::Install && !o.files.empty())
    error = "unexpected argument " + o.files.front();
  else if (o.allPorts && !o.ports.empty())
    error = "give either --port or --all-ports";
  else if (o.passwordStdin && !o.passwordFile.empty())
    error = "give either --password-stdin or --password-file";
  else if (o.command != Command::Identify && o.user.empty())
    error = "this command needs --user";
  else if (!o.user.empty() && !o.passwordStdin && o.passwordFile.empty())
    error = "--user needs --password-stdin or --password-file";
  else if (o.user.empty() && (o.passwordStdin || !o.passwordFile.empty()))
    error = "a password needs --user";
  return r;
}

}  // namespace tarrowby
