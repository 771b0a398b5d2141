#include "DeviceInfo.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace tarrowby {
namespace {

// A reader of the device-information text, matching one item at a time: an integer item takes
// optional blanks, an optional sign and at least one digit; a text item takes at least one
// character up to the next '@' or the end; the '@' between items must follow at once.
class ItemReader {
 public:
  explicit ItemReader(const std::string& text) : text_(text) {}

  bool separator() {
    if (pos_ >= text_.size() || text_[pos_] != '@') return false;
    ++pos_;
    return true;
  }

  bool integer(std::int32_t& out) {
    std::size_t p = pos_;
    while (p < text_.size() && std::isspace(static_cast<unsigned char>(text_[p]))) ++p;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    const std::size_t digitsFrom = p;
    long long value = 0;
    while (p < text_.size() && std::isdigit(static_cast<unsigned char>(text_[p]))) {
      if (value <= INT_MAX) value = value * 10 + (text_[p] - '0');  // saturates below
      ++p;
    }
    if (p == digitsFrom) return false;
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    out = static_cast<std::int32_t>(value);
    pos_ = p;
    return true;
  }

  bool item(std::string& out) {
    std::size_t p = pos_;
    while (p < text_.size() && text_[p] != '@' && text_[p] != '\0') ++p;
    if (p == pos_) return false;
    out = text_.substr(pos_, p - pos_);
    pos_ = p;
    return true;
  }

 private:
  const std::string& text_;
  std::size_t pos_ = 0;
};

int readCounters(ItemReader& reader, void* const targets[4]) {
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && !reader.separator()) return i;
    std::int32_t value;
    if (!reader.integer(value)) return i;
    std::memcpy(targets[i], &value, sizeof value);  // the slots may be unaligned
  }
  return 4;
}

}  // namespace

std::string ChannelSettingsText(const LinkSettings& s) {
  return std::to_string(s.baudCode) + " " + std::to_string(s.comPort) + " " + std::to_string(s.usb);
}

int ParseDeviceInfoText(const std::string& text, PhoneIdentity& id) {
  ItemReader reader(text);
  void* const counters[4] = {&id.total_fdi, &id.fdi_space, &id.total_dav, &id.dav_space};
  int stored = readCounters(reader, counters);
  if (stored < 4) return stored;
  // The version slots are all 10 bytes wide; a different width would not compile here.
  using VersionSlot = char[10];
  VersionSlot* const slots[4] = {&id.amp_version, &id.jam_version, &id.kvm_version, &id.sw_ver};
  for (VersionSlot* slot : slots) {
    std::string value;
    if (!reader.separator() || !reader.item(value)) return stored;
    setSlot(*slot, value);
    ++stored;
  }
  return stored;
}

int ParseDeviceInfoSpace(const std::string& text, const SpaceCounters& c) {
  ItemReader reader(text);
  void* const counters[4] = {c.totalFdi, c.fdiSpace, c.totalDav, c.davSpace};
  return readCounters(reader, counters);
}

bool PhoneSoftwareIsRecentEnough(const std::string& amp, const std::string& minimum) {
  // A case-blind string comparison: the first differing character decides, a shorter text
  // that is a prefix of the other sorts first.
  std::size_t n = amp.size() < minimum.size() ? amp.size() : minimum.size();
  for (std::size_t i = 0; i < n; ++i) {
    int a = std::tolower(static_cast<unsigned char>(amp[i]));
    int m = std::tolower(static_cast<unsigned char>(minimum[i]));
    if (a != m) return m < a;
  }
  return minimum.size() <= amp.size();
}

}  // namespace tarrowby
