#pragma once
// The texts the request channel exchanges with the library: the settings text given before the
// channel starts, and the device-information text it answers with
// ("total fdi@fdi space@total dav@dav space@amp@jam@kvm@sw").
#include <cstdint>
#include <string>

#include "phone/LinkSettings.h"
#include "phone/PhoneIdentity.h"

namespace tarrowby {

// "<baud code> <COM port> <USB flag>", e.g. "5 1 0".
std::string ChannelSettingsText(const LinkSettings& settings);

// The four space counters of the device-information text, in the order they are stored.
// Where the four counters go. They are 32-bit slots of the packed identity record, which need
// not be aligned, so they are held as plain addresses and written byte-wise.
struct SpaceCounters {
  void* totalFdi;
  void* fdiSpace;
  void* totalDav;
  void* davSpace;
};

// Reads the items in order, storing each into the record as it is read (version texts cut to
// their 10-byte slots), and stops at the first item that does not match, leaving the rest of
// the record as it was. Returns the number of items stored (0..8).
int ParseDeviceInfoText(const std::string& text, PhoneIdentity& identity);

// Reads only the four counters; returns how many were stored (0..4).
int ParseDeviceInfoSpace(const std::string& text, const SpaceCounters& counters);

// True when the phone's software is at least the minimum version: the two texts are compared
// as strings, ignoring letter case.
bool PhoneSoftwareIsRecentEnough(const std::string& ampVersion, const std::string& minimum);

}  // namespace tarrowby
