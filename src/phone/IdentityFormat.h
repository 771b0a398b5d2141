#pragma once
// The text fields of the identity record that are derived from the information block, the
// tiering flags and the SIM identifier bytes. Every result is cut to its slot.
#include <cstdint>
#include <string>

#include "phone/PhoneIdentity.h"

namespace tarrowby {

// Fills sw_ver, cp_ver (upper case), csd_ver, rom, spc1..spc3, cpmask, imei, sn, sub_id,
// imsi_bcd, plmn, home_mmn and sw_type, in that order, from the bytes already in the record.
void FormatDerivedFields(PhoneIdentity& identity);

// The SIM identifier as text: bytes 0..6 as two lower-case hex digits each, then byte 7 in
// hex without a leading zero (15 or 16 characters).
std::string SimIdText(const std::uint8_t simId[8]);

}  // namespace tarrowby
