#pragma once
// Who the virtual phone is: the identity it reports and the space it offers, read from a
// profile file of "key = value" lines (see profile.example).
#include <array>
#include <cstdint>
#include <string>

namespace vesk::virtualphone {

struct Profile {
  // The 111-byte information block, built up key by key.
  std::array<std::uint8_t, 111> info{};
  bool simPresent = true;
  std::array<std::uint8_t, 8> simId{};
  std::string phoneNumber;
  std::array<std::uint8_t, 8> tiering{};
  std::string ampVersion, jamVersion, kvmVersion, swVersion;
  std::uint32_t dataTotal = 0;
  std::uint32_t programTotal = 0;
  std::uint32_t lineRate = 0;  // bit/s the phone takes and sends bytes at; 0: as fast as it can

  std::string model() const;
  // The 256-byte tiering buffer: the flags at 12..19, the rest zero.
  std::array<std::uint8_t, 256> tieringBuffer() const;
};

// The default phone: a valid identity and software a loader accepts.
Profile defaultProfile();

// Applies the lines of text over the default phone. On a fault returns false and names the
// line in error.
bool parseProfile(const std::string& text, Profile& out, std::string& error);

}  // namespace vesk::virtualphone
