/*
 * Builds the phone's profile from "key = value" text. Most keys write into fixed offsets of the
 * 111-byte information block; the rest set SIM, phone number, tiering, version texts, space totals
 * and line rate. Each key has a setter in a table built once, and apply runs each line through it,
 * stopping at the first line that does not fit. parseProfile applies the built-in defaults first
 * and then the given text on a copy, so a profile only has to list what it changes, and out is
 * left untouched on failure.
 */
#include "Profile.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "LinePace.h"

namespace vesk::virtualphone {

namespace {

// Offsets inside the information block.
constexpr std::size_t kModel = 1, kModelMax = 17;
constexpr std::size_t kRom = 19, kCpVerHigh = 26, kCpVerLow = 28, kImei = 30;
constexpr std::size_t kSerial = 37, kSerialMax = 10;
constexpr std::size_t kSwType = 48, kFlashstrap = 50, kFlashstrapMax = 16;
constexpr std::size_t kCpinfo = 67, kCsdVer = 71, kBandmapType = 74, kBandmapVer = 75;
constexpr std::size_t kSpc[3] = {77, 81, 85};
constexpr std::size_t kImsi = 88, kImsiPos = 92, kImsiPosMin = 93, kImsiPosMax = 94;
constexpr std::size_t kImsiValue = 95, kSubsidy = 96, kPlmn = 97, kHomeMmn = 101;
constexpr std::size_t kSimType = 105, kSubId = 106, kSwVer = 107;

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Takes exactly 2·count hex digits, most significant first, in either letter case. For example,
// "13f0" with count 2 gives 0x13, 0xF0.
bool parseHexBytes(const std::string& v, std::uint8_t* out, std::size_t count) {
  if (v.size() != count * 2) return false;
  for (std::size_t i = 0; i < count; ++i) {
    unsigned value = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = v[2 * i + k];
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      value = value * 16 + unsigned(std::isdigit(static_cast<unsigned char>(c))
                                        ? c - '0'
                                        : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    out[i] = std::uint8_t(value);
  }
  return true;
}

// Takes decimal, or hex after "0x" or "0X", with at most 16 digits, and refuses a value as soon as
// it goes past max. For example, "0x1F" gives 31, and a bare "0x" fails because 'x' is not a
// decimal digit.
bool parseNumber(const std::string& v, std::uint64_t max, std::uint64_t& out) {
  if (v.empty()) return false;
  const bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
  const std::string digits = hex ? v.substr(2) : v;
  if (digits.empty() || digits.size() > 16) return false;
  std::uint64_t value = 0;
  for (char c : digits) {
    const unsigned char u = static_cast<unsigned char>(c);
    unsigned d;
    if (std::isdigit(u))
      d = unsigned(c - '0');
    else if (hex && std::isxdigit(u))
      d = unsigned(std::tolower(u) - 'a' + 10);
    else
      return false;
    value = value * (hex ? 16 : 10) + d;
    if (value > max) return false;
  }
  out = value;
  return true;
}

bool parseByte(const std::string& v, std::uint8_t& out) {
  std::uint64_t n;
  if (!parseNumber(v, 255, n)) return false;
  out = std::uint8_t(n);
  return true;
}

// Decimal two-digit groups such as "01.02.03" into bytes.
bool parseDottedDecimal(const std::string& v, std::uint8_t* out, std::size_t count) {
  // The text must split into exactly count dot-separated parts, and each part must be a byte value
  // from 0 to 255.
  std::vector<std::string> parts;
  std::stringstream ss(v);
  std::string part;
  while (std::getline(ss, part, '.')) parts.push_back(part);
  if (parts.size() != count) return false;
  for (std::size_t i = 0; i < count; ++i)
    if (!parseByte(parts[i], out[i])) return false;
  return true;
}

bool putText(std::array<std::uint8_t, 111>& info, std::size_t at, std::size_t max,
             const std::string& v) {
  if (v.size() > max || v.find('\0') != std::string::npos) return false;
  // Clears max+1 bytes before copying, so the text always ends in a zero byte and a shorter value
  // fully overwrites a longer old one. model at 1 with a maximum of 17, for example, clears bytes
  // 1 to 18 and stops before rom at 19.
  std::memset(&info[at], 0, max + 1);
  std::memcpy(&info[at], v.data(), v.size());
  return true;
}

// '@' is refused because deviceInfoText joins the version texts with '@'.
bool isVersionText(const std::string& v) {
  return !v.empty() && v.size() <= 60 && v.find('@') == std::string::npos &&
         v.find('\0') == std::string::npos;
}

using Setter = std::function<bool(Profile&, const std::string&)>;

std::map<std::string, Setter> setters() {
  std::map<std::string, Setter> s;
  auto byteAt = [](std::size_t at) {
    return [at](Profile& p, const std::string& v) { return parseByte(v, p.info[at]); };
  };
  auto hexAt = [](std::size_t at, std::size_t count) {
    return [at, count](Profile& p, const std::string& v) {
      return parseHexBytes(v, &p.info[at], count);
    };
  };
  s["model"] = [](Profile& p, const std::string& v) {
    return putText(p.info, kModel, kModelMax, v);
  };
  s["serial"] = [](Profile& p, const std::string& v) {
    return putText(p.info, kSerial, kSerialMax, v);
  };
  s["flashstrap"] = [](Profile& p, const std::string& v) {
    return putText(p.info, kFlashstrap, kFlashstrapMax, v);
  };
  s["imei"] = hexAt(kImei, 7);
  // Both characters are stored as ASCII digits, not as a number.
  s["sw_type"] = [](Profile& p, const std::string& v) {
    if (v.size() != 2 || !std::isdigit(static_cast<unsigned char>(v[0])) ||
        !std::isdigit(static_cast<unsigned char>(v[1])))
      return false;
    p.info[kSwType] = std::uint8_t(v[0]);
    p.info[kSwType + 1] = std::uint8_t(v[1]);
    return true;
  };
  s["cpinfo"] = [](Profile& p, const std::string& v) {
    std::uint64_t n;
    if (!parseNumber(v, 0xFFFFFFFFu, n)) return false;
    const std::uint32_t value = std::uint32_t(n);
    std::memcpy(&p.info[kCpinfo], &value, 4);  // host byte order, as the block defines
    return true;
  };
  // Two byte values separated by white space. A third word fills extra and makes the line fail.
  s["rom"] = [](Profile& p, const std::string& v) {
    std::stringstream ss(v);
    std::string a, b, extra;
    ss >> a >> b >> extra;
    return extra.empty() && parseByte(a, p.info[kRom]) && parseByte(b, p.info[kRom + 1]);
  };
  // "1a.2b" puts 0x1A at offset 26 and 0x2B at offset 28.
  s["cp_ver"] = [](Profile& p, const std::string& v) {
    std::uint8_t bytes[2];
    if (v.size() != 5 || v[2] != '.' || !parseHexBytes(v.substr(0, 2), &bytes[0], 1) ||
        !parseHexBytes(v.substr(3, 2), &bytes[1], 1))
      return false;
    p.info[kCpVerHigh] = bytes[0];
    p.info[kCpVerLow] = bytes[1];
    return true;
  };
  // "c01.02.03" puts 1, 2 and 3 at offsets 71 to 73.
  s["csd_ver"] = [](Profile& p, const std::string& v) {
    return v.size() > 1 && (v[0] == 'c' || v[0] == 'C') &&
           parseDottedDecimal(v.substr(1), &p.info[kCsdVer], 3);
  };
  // The leading printable character is stored after the three numbers. "R01.02.03" puts 1, 2 and 3
  // at offsets 107 to 109 and 'R' at 110, the block's last byte.
  s["sw_ver"] = [](Profile& p, const std::string& v) {
    if (v.size() < 2 || !std::isprint(static_cast<unsigned char>(v[0]))) return false;
    if (!parseDottedDecimal(v.substr(1), &p.info[kSwVer], 3)) return false;
    p.info[kSwVer + 3] = std::uint8_t(v[0]);
    return true;
  };
  s["bandmaptype"] = byteAt(kBandmapType);
  s["bandmap_ver"] = byteAt(kBandmapVer);
  for (int i = 0; i < 3; ++i) {
    // Each code is a flag byte and then two bytes. "1234" stores 1, 0x12 and 0x34, and "none"
    // clears all three.
    s["spc" + std::to_string(i + 1)] = [at = kSpc[i]](Profile& p, const std::string& v) {
      if (v == "none") {
        p.info[at] = 0;
        p.info[at + 1] = 0;
        p.info[at + 2] = 0;
        return true;
      }
      if (!parseHexBytes(v, &p.info[at + 1], 2)) return false;
      p.info[at] = 1;
      return true;
    };
  }
  s["imsi"] = hexAt(kImsi, 4);
  s["plmn"] = hexAt(kPlmn, 4);
  s["home_mmn"] = hexAt(kHomeMmn, 4);
  s["imsi_pos"] = byteAt(kImsiPos);
  s["imsi_posmin"] = byteAt(kImsiPosMin);
  s["imsi_posmax"] = byteAt(kImsiPosMax);
  s["imsi_value"] = byteAt(kImsiValue);
  s["subsidy"] = byteAt(kSubsidy);
  s["sim_type"] = byteAt(kSimType);
  s["sub_id"] = [](Profile& p, const std::string& v) {
    if (v.size() != 1) return false;
    p.info[kSubId] = std::uint8_t(v[0]);
    return true;
  };
  s["sim_id"] = [](Profile& p, const std::string& v) {
    // Giving a SIM id marks the SIM present. Lines are applied in order, so a later "sim = absent"
    // still wins.
    p.simPresent = true;
    return parseHexBytes(v, p.simId.data(), 8);
  };
  s["sim"] = [](Profile& p, const std::string& v) {
    if (v == "absent")
      p.simPresent = false;
    else if (v == "present")
      p.simPresent = true;
    else
      return false;
    return true;
  };
  s["phone_number"] = [](Profile& p, const std::string& v) {
    if (v.size() > 40 || v.find('\0') != std::string::npos) return false;
    p.phoneNumber = v;
    return true;
  };
  s["tiering"] = [](Profile& p, const std::string& v) {
    return parseHexBytes(v, p.tiering.data(), 8);
  };
  auto version = [](std::string Profile::*field) {
    return [field](Profile& p, const std::string& v) {
      if (!isVersionText(v)) return false;
      p.*field = v;
      return true;
    };
  };
  s["amp_version"] = version(&Profile::ampVersion);
  s["jam_version"] = version(&Profile::jamVersion);
  s["kvm_version"] = version(&Profile::kvmVersion);
  s["sw_version"] = version(&Profile::swVersion);
  auto total = [](std::uint32_t Profile::*field) {
    return [field](Profile& p, const std::string& v) {
      std::uint64_t n;
      if (!parseNumber(v, 0x7FFFFFFF, n)) return false;  // the text carries them as %d
      p.*field = std::uint32_t(n);
      return true;
    };
  };
  s["data_total"] = total(&Profile::dataTotal);
  s["program_total"] = total(&Profile::programTotal);
  s["line_rate"] = [](Profile& p, const std::string& v) { return parseLineRate(v, p.lineRate); };
  return s;
}

// Applied before every profile text, so each key has a value even when the user's file leaves it
// out.
const char* kDefaultText =
    "model = TP-100\n"
    "serial = TP10000001\n"
    "imei = 35123456789012\n"
    "sw_type = 07\n"
    "flashstrap = FS-2.1\n"
    "cpinfo = 0x12345678\n"
    "rom = 25 9\n"
    "cp_ver = 1a.2b\n"
    "csd_ver = c01.02.03\n"
    "sw_ver = R01.02.03\n"
    "bandmaptype = 2\n"
    "bandmap_ver = 5\n"
    "spc1 = 1234\n"
    "spc2 = none\n"
    "spc3 = none\n"
    "imsi = 31026012\n"
    "plmn = 13f062ff\n"
    "home_mmn = 01020304\n"
    "imsi_pos = 1\n"
    "imsi_posmin = 0\n"
    "imsi_posmax = 9\n"
    "imsi_value = 3\n"
    "subsidy = 0\n"
    "sim_type = 1\n"
    "sub_id = A\n"
    "sim_id = 123456789abcde0f\n"
    "phone_number = 5550100\n"
    "tiering = 0102030405060708\n"
    "amp_version = 02.10.05\n"
    "jam_version = MIDP-1.0\n"
    "kvm_version = CLDC-1.0\n"
    "sw_version = R01.02.03\n"
    "data_total = 1048576\n"
    "program_total = 4194304\n";

bool apply(const std::string& text, Profile& p, std::string& error) {
  // The setter table is built only once and is shared by every later call.
  static const auto table = setters();
  std::stringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    // The line is split at the first '=', so a value may itself contain '='.
    const auto eq = t.find('=');
    if (eq == std::string::npos) {
      error = "line " + std::to_string(number) + ": expected key = value";
      return false;
    }
    const std::string key = trim(t.substr(0, eq));
    const std::string value = trim(t.substr(eq + 1));
    const auto it = table.find(key);
    if (it == table.end()) {
      error = "line " + std::to_string(number) + ": unknown key '" + key + "'";
      return false;
    }
    // Lines before the failing one have already changed p. parseProfile keeps this from reaching
    // the caller by applying to a copy.
    if (!it->second(p, value)) {
      error = "line " + std::to_string(number) + ": value of '" + key + "' does not fit";
      return false;
    }
  }
  return true;
}

}  // namespace

std::string Profile::model() const {
  std::size_t n = 0;
  while (kModel + n < info.size() && info[kModel + n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(&info[kModel]), n);
}

// A 256-byte zero buffer with the eight tiering bytes at offsets 12 to 19.
std::array<std::uint8_t, 256> Profile::tieringBuffer() const {
  std::array<std::uint8_t, 256> buffer{};
  std::memcpy(&buffer[12], tiering.data(), 8);
  return buffer;
}

Profile defaultProfile() {
  Profile p;
  std::string error;
  // The error is not checked here, so a default line that failed would quietly keep the Profile's
  // own initial value for that field.
  apply(kDefaultText, p, error);
  return p;
}

bool parseProfile(const std::string& text, Profile& out, std::string& error) {
  Profile p = defaultProfile();
  if (!apply(text, p, error)) return false;
  out = p;
  return true;
}

}  // namespace vesk::virtualphone
