#pragma once
// Passwords are kept only as salted, slow hashes. New hashes are Argon2id (libsodium's
// "$argon2id$..." text) at libsodium's interactive limits. The older form,
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>", is still verified and replaced at the
// account's next good login.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarrowby::devserver {

constexpr int kDefaultHashIterations = 100000;
constexpr int kMinimumHashIterations = 10000;

// Argon2id at the interactive limits.
std::string hashPassword(std::string_view password);
// The older PBKDF2-HMAC-SHA256 form; only for accounts made to be upgraded (a test aid).
std::string hashPasswordPbkdf2(std::string_view password, int iterations = kDefaultHashIterations);

// Compares in constant time; false for a stored text that is not a hash of either form.
bool verifyPassword(std::string_view password, std::string_view stored);
// True when the stored hash is not Argon2id at today's limits.
bool hashNeedsUpgrade(std::string_view stored);
// Takes about as long as verifying a wrong password, so an unknown user name cannot be told
// from a known one by the time its answer takes.
void spendPasswordCheckTime(std::string_view password);

// Random bytes as lower-case hex (2 characters per byte), from the system's generator.
std::string randomHex(std::size_t bytes);

// SHA-256 of the text as lower-case hex.
std::string sha256Hex(std::string_view text);

}  // namespace tarrowby::devserver
