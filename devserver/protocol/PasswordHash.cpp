/*
 * Makes and checks password hashes. New hashes are Argon2id strings from libsodium. Stored
 * PBKDF2-SHA256 strings of the form scheme$iterations$salt$hash (hex) are still verified, and
 * hashNeedsUpgrade reports them for rehashing. Every slow hash or check holds a HashTurn, a
 * process-wide counting semaphore. The file also makes random hex and SHA-256 hex text.
 * spendPasswordCheckTime spends one check's time against a decoy hash made once.
 */
#include "devserver/protocol/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <algorithm>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarrowby::devserver {

namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr int kMaximumHashIterations = 10000000;

// Lowercase, two digits per byte, high half first: 0xA5 becomes "a5".
std::string toHex(const unsigned char* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0x0f];
  }
  return out;
}

// Takes only lowercase digits, as toHex writes them, so "A5" is refused. On failure out may hold a
// partial result.
bool fromHex(std::string_view hex, std::vector<unsigned char>& out) {
  if (hex.size() % 2 != 0) return false;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  out.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = value(hex[i]);
    // hex[i + 1] is in range because the length was checked to be even.
    int low = value(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return true;
}

// PBKDF2-HMAC-SHA256 producing exactly length bytes. An OpenSSL failure throws rather than
// returning a zeroed key.
std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char>& salt,
                                  int iterations, std::size_t length) {
  std::vector<unsigned char> key(length);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(key.size()), key.data()) != 1) {
    throw std::runtime_error("password hashing failed");
  }
  return key;
}

// Slow hashes take turns: at most one per two processors runs at once, so a burst of logins
// leaves processor time for every other request, and Argon2id's 64 MB each stay bounded.
class HashTurn {
 public:
  HashTurn() { turns().acquire(); }
  ~HashTurn() { turns().release(); }
  HashTurn(const HashTurn&) = delete;
  HashTurn& operator=(const HashTurn&) = delete;

 private:
  static std::counting_semaphore<>& turns() {
    static std::counting_semaphore<> semaphore(
        std::max<std::ptrdiff_t>(1, std::thread::hardware_concurrency() / 2));
    return semaphore;
  }
};

// libsodium must be set up once before its first use, from any thread.
void needSodium() {
  // A function-local static is set up once, even with threads racing. A failed set-up is
  // remembered, and every later call throws.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot be initialised");
}

constexpr unsigned long long kArgonOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr std::size_t kArgonMemory = crypto_pwhash_MEMLIMIT_INTERACTIVE;

bool isArgon2id(std::string_view stored) {
  return stored.substr(0, sizeof crypto_pwhash_STRPREFIX - 1) == crypto_pwhash_STRPREFIX;
}

bool verifyPbkdf2(std::string_view password, std::string_view stored) {
  // scheme $ iterations $ salt $ hash
  std::string_view parts[4];
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    // The fourth part runs to the end of the text, so any further '$' stays in it and then fails
    // fromHex.
    std::size_t end = i < 3 ? stored.find('$', start) : stored.size();
    if (end == std::string_view::npos) return false;
    parts[i] = stored.substr(start, end - start);
    start = end + 1;
  }
  // At most 8 digits keeps the parse below int overflow (at most 99999999); the range check
  // follows it.
  if (parts[0] != kScheme || parts[1].empty() || parts[1].size() > 8) return false;
  int iterations = 0;
  for (char c : parts[1]) {
    if (c < '0' || c > '9') return false;
    iterations = iterations * 10 + (c - '0');
  }
  if (iterations < kMinimumHashIterations || iterations > kMaximumHashIterations) return false;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> expected;
  // An empty expected hash is refused, because comparing zero bytes would accept any password.
  if (!fromHex(parts[2], salt) || !fromHex(parts[3], expected) || expected.empty()) return false;
  // The turn is taken only after parsing, so a malformed string costs no turn.
  HashTurn turn;
  // Derived to the stored hash's length, so the comparison covers every stored byte, and
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  std::vector<unsigned char> actual = derive(password, salt, iterations, expected.size());
  return CRYPTO_memcmp(actual.data(), expected.data(), expected.size()) == 0;
}

}  // namespace

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> data(bytes);
  // Throws rather than returning bytes that RAND_bytes did not fill.
  if (RAND_bytes(data.data(), static_cast<int>(data.size())) != 1) {
    throw std::runtime_error("no random bytes available");
  }
  return toHex(data.data(), data.size());
}

std::string sha256Hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return toHex(digest, sizeof digest);
}

std::string hashPassword(std::string_view password) {
  needSodium();
  HashTurn turn;
  // crypto_pwhash_str writes a zero-terminated string that fits in crypto_pwhash_STRBYTES.
  char text[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(text, password.data(), password.size(), kArgonOps, kArgonMemory) != 0) {
    throw std::runtime_error("password hashing failed (out of memory)");
  }
  return text;
}

std::string hashPasswordPbkdf2(std::string_view password, int iterations) {
  if (iterations < kMinimumHashIterations || iterations > kMaximumHashIterations) {
    throw std::invalid_argument("hash iterations must be between " +
                                std::to_string(kMinimumHashIterations) + " and " +
                                std::to_string(kMaximumHashIterations));
  }
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    throw std::runtime_error("no random bytes available");
  }
  std::vector<unsigned char> key;
  {
    HashTurn turn;
    key = derive(password, salt, iterations, kHashBytes);
  }
  // A 16-byte salt and a 32-byte key give 32 and 64 hex digits after the iteration count.
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" +
         toHex(salt.data(), salt.size()) + "$" + toHex(key.data(), key.size());
}

bool verifyPassword(std::string_view password, std::string_view stored) {
  if (!isArgon2id(stored)) return verifyPbkdf2(password, stored);
  needSodium();
  // A string that long cannot fit, with its terminator, in libsodium's buffer, so it fails without
  // any hashing.
  if (stored.size() >= crypto_pwhash_STRBYTES) return false;
  std::string text(stored);  // libsodium reads a zero-terminated text
  HashTurn turn;
  return crypto_pwhash_str_verify(text.c_str(), password.data(), password.size()) == 0;
}

bool hashNeedsUpgrade(std::string_view stored) {
  // PBKDF2 strings and oversized ones always need upgrading. An Argon2id string needs it when it
  // was made with other limits than kArgonOps and kArgonMemory.
  if (!isArgon2id(stored) || stored.size() >= crypto_pwhash_STRBYTES) return true;
  needSodium();
  std::string text(stored);
  return crypto_pwhash_str_needs_rehash(text.c_str(), kArgonOps, kArgonMemory) != 0;
}

void spendPasswordCheckTime(std::string_view password) {
  // The decoy is hashed from a random password on the first call only, and the check's result is
  // ignored.
  static const std::string decoy = hashPassword(randomHex(16));
  verifyPassword(password, decoy);
}

}  // namespace tarrowby::devserver
