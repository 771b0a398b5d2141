/*
 * Reads texts and the cpinfo word out of the information block, and zeroes the whole record.
 */
#include "PhoneIdentity.h"

#include <cstring>

namespace tarrowby {
namespace {

std::string blockText(const std::uint8_t* info, std::size_t from) {
  std::size_t n = 0;
  while (from + n < sizeof(PhoneIdentity::info) && info[from + n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(info + from), n);
}

}  // namespace

std::string PhoneIdentity::model() const { return blockText(info, kModel); }
std::string PhoneIdentity::flashstrap() const { return blockText(info, kFlashstrap); }

std::uint32_t PhoneIdentity::cpinfo() const {
  std::uint32_t value;
  // Copied bytewise because the packed record gives no alignment; the value stays in host order.
  std::memcpy(&value, info + kCpinfo, sizeof value);
  return value;
}

void PhoneIdentity::clear() { std::memset(this, 0, sizeof *this); }

}  // namespace tarrowby
