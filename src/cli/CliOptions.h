#pragma once
// The command line as the user gave it: the command, its files and the options. Parsing
// checks only the form; what the files and settings hold is checked later.
#include <optional>
#include <string>
#include <vector>

namespace tarrowby {

enum class Command { None, Identify, Install, History, Devices, Help };

// A USB device's vendor and product ids, as --match gives them.
struct UsbMatch {
  unsigned vendor = 0;
  unsigned product = 0;
};

struct CliOptions {
  Command command = Command::None;
  std::vector<std::string> files;  // install: in the order given, each once

  std::optional<std::string> siteUrl;
  std::optional<std::string> caFile;
  std::vector<int> ports;  // --port: COM port numbers, each once
  bool allPorts = false;
  std::vector<std::string> phones;    // --phone: IMEIs, each once
  std::vector<UsbMatch> matches;      // --match: USB devices considered; empty: all
  std::optional<int> timeoutSeconds;  // --timeout: the phone's and the server's waits
  std::optional<int> baudCode;        // --baud, as the settings' code 1..8
  std::optional<bool> usb;            // --usb / --no-usb

  std::string user;
  bool passwordStdin = false;
  std::string passwordFile;

  bool remember = false;
  bool acceptNewPhone = false;
  bool skipInstalled = false;  // "already installed" counts as done, and is not reported
  bool json = false;
  bool progressJson = false;  // --progress json: progress as JSON lines on standard error
};

struct ParseResult {
  CliOptions options;
  std::string error;  // empty when the command line is usable
};

// Reads the options from the arguments, then the connection options the arguments leave
// out from the environment (TARROWBY_SITE_URL, TARROWBY_CA_FILE, TARROWBY_USER,
// TARROWBY_PASSWORD_FILE).
ParseResult ParseCommandLine(const std::vector<std::string>& args);

// The --help text.
const char* UsageText();

}  // namespace tarrowby
