#pragma once
// Passwords are kept only as salted, slow hashes: PBKDF2-HMAC-SHA256 with a random 16-byte
// salt, stored as "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
#include <string>
#include <string_view>

namespace tarrowby::devserver {

constexpr int kDefaultHashIterations = 100000;
constexpr int kMinimumHashIterations = 10000;

std::string hashPassword(std::string_view password, int iterations = kDefaultHashIterations);

// Compares in constant time; false for a stored text that is not a hash of this form.
bool verifyPassword(std::string_view password, std::string_view stored);

// Random bytes as lower-case hex (2 characters per byte), from the system's generator.
std::string randomHex(std::size_t bytes);

// SHA-256 of the text as lower-case hex.
std::string sha256Hex(std::string_view text);

}  // namespace tarrowby::devserver
