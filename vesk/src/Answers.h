#pragma once
// Checks on what the phone answers, before libvesk hands it to the program: the program
// reads these buffers with fixed patterns, so a malformed answer is refused here.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk {

// The directory: a run of records of L+8 bytes (2 bytes, L >= 1, L-1 name bytes, state,
// 1 byte, 4-byte size) that ends exactly at the buffer's end.
bool isValidDirectory(const std::uint8_t* data, std::size_t size);

// The device-information text: four decimal 32-bit integers and four
// non-empty texts, separated by exactly seven '@', no zero byte, at most 1024 bytes.
bool isValidDeviceInfo(const std::string& text);

}  // namespace vesk
