/*
 * Turns the command-line words into CliOptions for the four commands and holds the help text.
 * ParseCommandLine makes one pass over the arguments, filling options through the small parsers
 * below and stopping at the first error, then picks the command from the first plain word, refuses
 * options the command does not use, fills gaps from the environment and checks the combinations.
 * The result carries either the options or one error line; Help ends the parse at once.
 */
#include "CliOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "prefs/AppSettings.h"
#include "vesk/vplcomm.h"

namespace tarrowby {
namespace {

// Returned by UsageText. Keep its option list in step with ParseCommandLine and limitedOptions,
// which decide what is accepted and for which command.
constexpr const char* kUsage = R"(NAME
    tarrowby-cli - load applications, ring tones and wallpapers onto phones from scripts

SYNOPSIS
    tarrowby-cli devices [--port N[,N...]] [--match VID:PID]... [--json]
    tarrowby-cli identify [--port N[,N...] | --all-ports] [--phone IMEI[,IMEI...]] [OPTIONS]
    tarrowby-cli install FILE... --user NAME (--password-stdin | --password-file F) [OPTIONS]
    tarrowby-cli history --user NAME (--password-stdin | --password-file F) [--json]

DESCRIPTION
    The desktop loader's flow without its window, over the same parts: it reads the same
    machine and user settings, logs in to the developer server, connects each phone, installs
    each file and reports each install to the server, so the account's history and phone
    limit count it. Questions the window would ask are answered from the options; one the
    options do not answer ends that phone's run with its message, never a wait.

COMMANDS
    devices         Every port the loader would use: COM number, device, kind (link, usb,
                    built-in), USB id, path and identity, and for ports that answer as phones
                    the phone's IMEI, model and space (read without logging in). A port
                    another program holds is listed as busy and left alone.
    identify        Each phone's identity (IMEI, model, serial, number, versions) and space.
                    No login is needed; with --user the account's phone list is checked too.
    install FILE... Installs each file on each phone: .jad applications (the .jar must lie
                    beside the .jad), .mid ring tones and .gif wallpapers, each kind in its own
                    run as the window's loader views do, and reports each install. Every
                    file's name is checked first (at most 16 bytes as the phone stores it, no
                    control characters, slashes or backslashes, valid UTF-8).
    history         The account's downloads per phone, its phone limit and download count.

OPTIONS
    --site-url URL      The server (default: TARROWBY_SITE_URL, else the machine setting
                        SITE_URL).
    --ca-file PEM       A CA file that verifies the server (default: TARROWBY_CA_FILE, else
                        the setting CA_FILE).
    --port N[,N...]     The COM port(s) of the phones (default: the user setting). Several
                        ports are loaded in parallel, one result line per phone and file. The
                        only way to use a built-in serial port (ttyS).
    --all-ports         Every port published in the ports folder and every USB serial device
                        not held by another program; built-in serial ports are left alone.
    --phone IMEI[,...]  The phones with these IMEIs (15 digits, or 14 without the last),
                        wherever they are plugged: the ports (--port, else as --all-ports) are
                        read first and only the phones asked for are loaded. An IMEI no port
                        answers with is an error for that phone.
    --match VID:PID     Considers only USB devices with this vendor and product id (hex;
                        repeatable) for --all-ports, --phone and devices.
    --baud RATE         1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200 (default: the
                        user setting).
    --usb, --no-usb     Connect over USB, or over the serial line (default: the setting).
    --timeout SECONDS   How long to wait for a phone's answer and for the server's (1..600).
    --user NAME         The developer account (default for install and history:
                        TARROWBY_USER).
    --password-stdin    Reads the password from the first line of standard input.
    --password-file F   Reads it from the first line of F, which must not be readable or
                        writable by group or others (chmod 600). Never give it as an argument.
                        Default: TARROWBY_PASSWORD_FILE.
    --remember          Adds the installed applications to the window's recently loaded list.
    --accept-new-phone  Loads a phone that takes the account past its phone limit (the server
                        then disables the login, as the window warns). Without it such a phone
                        gets nothing.
    --skip-installed    A file the phone already holds (code 16) counts as done and is not
                        reported again.
    --json              One JSON document on standard output instead of lines (also for a
                        command line that is refused).
    --progress json     Progress as one JSON object a line on standard error, terminal or
                        not: {"port":3,"imei":"...","file":"Game.jad","bytes":N,"total":M};
                        at most 4 a second per phone, and one at each file's end.
    -h, --help          This text.

OUTPUT
    Plain lines, tab-separated. install: "COMn IMEI FILE STATUS CODE MESSAGE", STATUS one of
    installed, already-installed, install-refused, report-refused, not-installed; CODE the
    phone's result code (install-refused), the report's result (report-refused) or "-".
    identify: "COMn" followed by key=value fields. devices: "COMn KIND DEVICE STATE" followed
    by key=value fields. history: "phone-limit", "phones-used", "downloads" lines, then one
    "IMEI FILE SIZE DATE" line per download. In the JSON every failure carries a "reason"
    word beside its message (usage, bad-name, settings, certificate, unreachable,
    login-refused, account-locked, not-allowed, no-port, no-phone, phone-absent,
    phone-refused, port-busy, over-limit, install-refused, report-refused, not-installed,
    interrupted) and dates are ISO 8601. When standard error is a terminal, it shows one
    live line per phone (file, percent, rate, time left) redrawn in place; errors always go
    there.

SIGNALS
    SIGINT or SIGTERM: no new install starts, a transfer under way ends, the reports of
    installs made are sent, and the output so far is printed (JSON: "interrupted": true);
    exit 130 or 143. A second signal ends the program at once.

ENVIRONMENT
    TARROWBY_SITE_URL       The server, when --site-url is not given.
    TARROWBY_CA_FILE        The CA file, when --ca-file is not given.
    TARROWBY_USER           The account for install and history (and identify when
                            TARROWBY_PASSWORD_FILE is set too), when --user is not given.
    TARROWBY_PASSWORD_FILE  The password file, when no password option is given.
    TARROWBY_PORTS          The ports folder of COMn links (default
                            $XDG_RUNTIME_DIR/tarrowby/ports).
    XDG_RUNTIME_DIR         Where runs of one account take turns to count a new phone.
    XDG_CONFIG_HOME         Where the user settings and the devices' COM numbers are kept.

EXIT STATUS
    0  everything was done
    1  no server address, or settings that cannot be used
    2  usage: bad options or one the command does not use, a file that cannot be loaded
       (missing, not a regular file, unknown kind, .jad without its .jar, a name the phone
       or the server would refuse), an unsafe password file
    3  login refused (wrong password, unknown user, account disabled)
    4  server unreachable or not answering
    5  phone not found or refused, an IMEI no port answered with, or a new phone past the
       limit without --accept-new-phone (also when another run took the last place)
    6  an install refused by the phone (its code in the line and in the JSON)
    7  a download report refused or not answered by the server (the login ends)
    8  the account may not load ring tones or wallpapers
    9  the server's certificate is not trusted or not valid
    10 the account is locked
    11 a port is held by another program
    130, 143  interrupted by SIGINT or SIGTERM
    With several phones the highest code wins; every phone still gets its lines.

EXAMPLE
    tarrowby-cli devices --match 0403:6001
    tarrowby-cli install build/Game.jad --phone 351234567890130,351234567890150 --user ci \
        --password-file ~/.config/tarrowby/ci.pass --json > result.json
)";

// The value of an option given as "--name value" or "--name=value".
bool takeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::string& value, std::string& error) {
  const std::string& arg = args[i];
  // The prefix must be the name plus '=': with name --port, "--port=3" yields "3", while "--ports"
  // fails here and, not being equal to the name, is not taken.
  if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
    value = arg.substr(name.size() + 1);
    return true;
  }
  if (arg != name) return false;
  // The option is consumed even without a value: returning true with error set stops the loop in
  // ParseCommandLine instead of reporting it as unknown.
  if (i + 1 >= args.size()) {
    error = name + " needs a value";
    return true;
  }
  // The next argument is taken whatever it is, even one starting with a dash: "--user --remember"
  // makes the user "--remember".
  value = args[++i];
  return true;
}

bool parseNumber(const std::string& text, int& out) {
  // Digits only, at most nine, so atoi cannot overflow an int: 999999999 is the largest; signs,
  // spaces and empty text fail.
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  out = std::atoi(text.c_str());
  return true;
}

std::string parsePorts(const std::string& list, std::vector<int>& ports) {
  std::size_t start = 0;
  // The <= lets a trailing comma or an empty list yield one empty piece, which parseNumber
  // refuses: "3," fails, as does "".
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    int port = 0;
    if (!parseNumber(list.substr(start, end - start), port) || port < 1 || port > VESK_MAX_PORTS)
      return "--port takes COM port numbers from 1 to " + std::to_string(VESK_MAX_PORTS) +
             ", separated by commas: " + list;
    // Duplicates are dropped and order kept: "3,1,3" gives ports 3 and 1. Ports from repeated
    // --port options accumulate in the same list.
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
        // The code stored is the rate's position in kBaudRates counted from 1, not the rate
        // itself.
        code = static_cast<int>(i) + 1;
        return {};
      }
  // Reached both for text that is not a number and for a number not in the table.
  return "--baud takes one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200: " + text;
}

std::string parseImeis(const std::string& list, std::vector<std::string>& imeis) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string imei = list.substr(start, end - start);
    // Length and digits are all that is checked here; a repeated IMEI is kept once, in first-seen
    // order.
    if (imei.size() < 14 || imei.size() > 16 ||
        !std::all_of(imei.begin(), imei.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return "--phone takes IMEIs of 14 to 16 digits, separated by commas: " + list;
    if (std::find(imeis.begin(), imeis.end(), imei) == imeis.end()) imeis.push_back(imei);
    start = end + 1;
  }
  return {};
}

bool parseHexId(const std::string& text, unsigned& out) {
  // One to four hex digits, so the value fits 16 bits: "0403" gives 0x403 = 1027.
  if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
      }))
    return false;
  out = unsigned(std::strtoul(text.c_str(), nullptr, 16));
  return true;
}

std::string parseMatch(const std::string& text, std::vector<UsbMatch>& matches) {
  // Only the first colon splits: "0403:6001:1" leaves "6001:1" for the product, which parseHexId
  // refuses.
  const std::size_t colon = text.find(':');
  UsbMatch m;
  if (colon == std::string::npos || !parseHexId(text.substr(0, colon), m.vendor) ||
      !parseHexId(text.substr(colon + 1), m.product))
    return "--match takes a USB vendor and product id in hex, VID:PID (0403:6001): " + text;
  // Matches are appended without removing duplicates, unlike ports and phones.
  matches.push_back(m);
  return {};
}

std::string parseTimeout(const std::string& text, std::optional<int>& seconds) {
  int n = 0;
  // The seconds stay unset when --timeout is absent; 0 and 601 are refused.
  if (!parseNumber(text, n) || n < 1 || n > 600)
    return "--timeout takes whole seconds from 1 to 600: " + text;
  seconds = n;
  return {};
}

std::string environment(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable and an empty one read the same: empty text, which the callers treat as not
  // given.
  return v ? std::string(v) : std::string();
}

// The connection options the command line leaves out, from the environment. The account
// comes from it only for the commands that log in.
void applyEnvironment(CliOptions& o) {
  if (!o.siteUrl && !environment("TARROWBY_SITE_URL").empty())
    o.siteUrl = environment("TARROWBY_SITE_URL");
  if (!o.caFile && !environment("TARROWBY_CA_FILE").empty())
    o.caFile = environment("TARROWBY_CA_FILE");
  const std::string passwordFile = environment("TARROWBY_PASSWORD_FILE");
  // Identify logs in only when a password file is named in the environment, so TARROWBY_USER alone
  // does not turn it into a logged-in run; Devices never takes the user from here.
  const bool logsIn = o.command == Command::Install || o.command == Command::History ||
                      (o.command == Command::Identify && !passwordFile.empty());
  if (o.user.empty() && logsIn) o.user = environment("TARROWBY_USER");
  // The password file follows any user, given or from the environment, unless a password option
  // was given; with no user it stays empty.
  if (!o.user.empty() && !o.passwordStdin && o.passwordFile.empty()) o.passwordFile = passwordFile;
}

// Options that only some commands use; every other option serves each command. Giving one to
// a command that does not use it is a usage error, never silently dropped.
struct OptionUse {
  // Written as the user writes it, without any "=value"; compared with optionName's result.
  const char* name;
  std::vector<Command> commands;
};

const std::vector<OptionUse>& limitedOptions() {
  // Options missing from this table, such as --user, --timeout, --json and the password options,
  // pass for every command here; later checks may still refuse them.
  static const std::vector<OptionUse> table = {
      {"--site-url", {Command::Identify, Command::Install, Command::History}},
      {"--ca-file", {Command::Identify, Command::Install, Command::History}},
      {"--port", {Command::Devices, Command::Identify, Command::Install}},
      {"--all-ports", {Command::Identify, Command::Install}},
      {"--phone", {Command::Identify, Command::Install}},
      {"--match", {Command::Devices, Command::Identify, Command::Install}},
      {"--baud", {Command::Devices, Command::Identify, Command::Install}},
      {"--usb", {Command::Devices, Command::Identify, Command::Install}},
      {"--no-usb", {Command::Devices, Command::Identify, Command::Install}},
      {"--remember", {Command::Install}},
      {"--accept-new-phone", {Command::Install}},
      {"--skip-installed", {Command::Install}},
      {"--progress", {Command::Install}},
  };
  return table;
}

// The option's name without a value given as "--name=value".
std::string optionName(const std::string& arg) { return arg.substr(0, arg.find('=')); }

Command commandNamed(const std::string& word) {
  if (word == "devices") return Command::Devices;
  if (word == "identify") return Command::Identify;
  if (word == "install") return Command::Install;
  if (word == "history") return Command::History;
  // Matching is exact and case-sensitive; "help" is not a command word, only -h and --help are.
  return Command::None;
}

}  // namespace

const char* UsageText() { return kUsage; }

// Fills r.options and r.error together; a non-empty error means the options are partial and should
// not be acted on, apart from their json flag.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  ParseResult r;
  // o and error are aliases into r, so every early return hands back what was filled so far.
  CliOptions& o = r.options;
  std::string& error = r.error;
  // After "--" every argument is a word, so a file named "-x.jad" can be given as "install --
  // -x.jad".
  bool optionsEnded = false;
  std::vector<std::string> words;
  std::vector<std::string> given;  // the options' names, as the user wrote them

  // --json answers in JSON wherever it stands, even when the line is refused before it.
  for (const std::string& arg : args) {
    // The pre-scan stops at "--" too, so a file named --json after it does not switch the output.
    if (arg == "--") break;
    if (arg == "--json") o.json = true;
  }

  // The loop stops as soon as error is set; takeValue may advance i past a value.
  for (std::size_t i = 0; i < args.size() && error.empty(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    // A lone "-" and an empty argument count as words, not options.
    const bool word = optionsEnded || arg.empty() || arg[0] != '-' || arg == "-";
    // Only the name is recorded: "--port=3" and "--port 3" both record "--port", for the command
    // check after the loop.
    if (!word && arg != "--") given.push_back(optionName(arg));
    if (word) {
      words.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      // Help wins over everything after it but not over an error met before it: "--bad -h" reports
      // the unknown option.
      o.command = Command::Help;
      return r;
    } else if (takeValue(args, i, "--site-url", value, error)) {
      o.siteUrl = value;
    } else if (takeValue(args, i, "--ca-file", value, error)) {
      o.caFile = value;
    } else if (takeValue(args, i, "--port", value, error)) {
      // The parser runs only when takeValue found a value; otherwise its "needs a value" error
      // stands.
      if (error.empty()) error = parsePorts(value, o.ports);
    } else if (arg == "--all-ports") {
      o.allPorts = true;
    } else if (takeValue(args, i, "--phone", value, error)) {
      if (error.empty()) error = parseImeis(value, o.phones);
    } else if (takeValue(args, i, "--match", value, error)) {
      if (error.empty()) error = parseMatch(value, o.matches);
    } else if (takeValue(args, i, "--timeout", value, error)) {
      if (error.empty()) error = parseTimeout(value, o.timeoutSeconds);
    } else if (arg == "--skip-installed") {
      o.skipInstalled = true;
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
    } else if (takeValue(args, i, "--progress", value, error)) {
      // Only "json" is accepted; the flag is set even on a bad value, but the error then ends the
      // parse.
      if (error.empty() && value != "json") error = "--progress takes json: " + value;
      o.progressJson = true;
    } else {
      // Anything else starting with a dash, including a misspelt option name or "--jsonx", ends
      // the parse.
      error = "unknown option " + arg;
    }
  }
  if (!error.empty()) return r;

  // Options alone, such as "--json", are refused here as having no command.
  if (words.empty()) {
    error = "no command given (devices, identify, install or history)";
    return r;
  }
  // The first word names the command; every later word is a file, whatever the command.
  o.command = commandNamed(words.front());
  if (o.command == Command::None) {
    error = "unknown command " + words.front();
    return r;
  }
  // Repeated files are kept once in first-seen order: "install a.jad b.mid a.jad" installs two
  // files.
  for (std::size_t i = 1; i < words.size(); ++i)
    if (std::find(o.files.begin(), o.files.end(), words[i]) == o.files.end())
      o.files.push_back(words[i]);
  // Checked after the command is known, since options may precede it: "--remember history" fails
  // with "history does not use --remember".
  for (const std::string& name : given)
    for (const OptionUse& use : limitedOptions())
      if (name == use.name &&
          std::find(use.commands.begin(), use.commands.end(), o.command) == use.commands.end()) {
        // The message uses the command word as typed and the option's bare name, such as "devices
        // does not use --phone".
        error = words.front() + " does not use " + name;
        return r;
      }
  // The environment is applied after the option check, so a variable never causes a "does not use"
  // error, and before the combination checks, which see its values.
  applyEnvironment(o);

  // Only the first failing rule is reported, in this order; identify with --user and no password
  // source, for instance, gets the "--user needs" message.
  if (o.command == Command::Install && o.files.empty())
    error = "install needs at least one FILE";
  else if (o.command != Command::Install && !o.files.empty())
    error = "unexpected argument " + o.files.front();
  else if (o.allPorts && !o.ports.empty())
    error = "give either --port or --all-ports";
  else if (o.passwordStdin && !o.passwordFile.empty())
    error = "give either --password-stdin or --password-file";
  else if (o.command == Command::Devices && !o.user.empty())
    error = "devices reads the phones without logging in: leave out --user";
  else if (o.command == Command::History && (!o.phones.empty() || !o.matches.empty()))
    error = "history takes no phones";
  else if ((o.command == Command::Install || o.command == Command::History) && o.user.empty())
    error = "this command needs --user (or TARROWBY_USER)";
  else if (!o.user.empty() && !o.passwordStdin && o.passwordFile.empty())
    error = "--user needs --password-stdin or --password-file (or TARROWBY_PASSWORD_FILE)";
  else if (o.user.empty() && (o.passwordStdin || !o.passwordFile.empty()))
    error = "a password needs --user";
  // Settings-file defaults such as port, baud and server address are not filled in here; unset
  // optionals stay unset.
  return r;
}

}  // namespace tarrowby
