/*
 * Fills the texts a loader view shows from the phone link: space counters as kilobytes and version
 * strings when a phone is connected, the Unknown string otherwise. The programSpace_ flag fixed at
 * construction decides whether the two program-space fields are ever written; when it is false
 * they keep whatever they held.
 */
#include "PhoneFields.h"

#include <cstdio>

#include "common/StringTable.h"
#include "phone/PhoneLink.h"

namespace tarrowby {

std::string SpaceText(std::int32_t bytes) {
  // The counters are unsigned byte counts carried in 32-bit slots.
  const double kilobytes = static_cast<double>(static_cast<std::uint32_t>(bytes)) / 1024.0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, text(IDS_SIZE_FORMAT), kilobytes);
  return buffer;
}

void PhoneFields::ShowSpace(const PhoneLink& link) {
  std::int32_t fdiSpace = 0, totalFdi = 0, davSpace = 0, totalDav = 0;
  // All four counters are read from the link even when the view shows only two.
  link.GetSpace(fdiSpace, totalFdi, davSpace, totalDav);
  texts_.totalData = SpaceText(totalFdi);
  texts_.freeData = SpaceText(fdiSpace);
  if (programSpace_) {
    texts_.totalProg = SpaceText(totalDav);
    texts_.freeProg = SpaceText(davSpace);
  }
}

void PhoneFields::ShowVersions(const PhoneLink& link) {
  link.GetVersions(texts_.amp, texts_.midp, texts_.cldc, texts_.software);
}

void PhoneFields::ClearSpace() {
  texts_.totalData = texts_.freeData = text(IDS_UNKNOWN);
  if (programSpace_) texts_.totalProg = texts_.freeProg = text(IDS_UNKNOWN);
}

void PhoneFields::ClearVersions() {
  texts_.amp = texts_.midp = texts_.cldc = texts_.software = text(IDS_UNKNOWN);
}

void PhoneFields::ShowConnectedOrUnknown(const PhoneLink& link) {
  if (link.IsConnected()) {
    ShowSpace(link);
    ShowVersions(link);
  } else {
    ClearSpace();
    ClearVersions();
  }
}

}  // namespace tarrowby
