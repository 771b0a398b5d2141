/*
 * Makes a local TLS setup with OpenSSL: a P-256 server key and a certificate signed by a CA,
 * written as PEM files into options.dir. The CA is read from ca.pem and ca-key.pem in caDir, or
 * dir, when both exist; otherwise a new self-signed CA valid a year longer is made and written
 * beside the server files. Each OpenSSL object is held by a unique_ptr with the Free deleter, and
 * fail turns OpenSSL's queued error into an exception that makeCertificates returns as its text;
 * an empty result means success.
 */
#include "devserver/commands/CertMaker.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tarrowby::devserver {

namespace {

// One deleter for each OpenSSL type used here; the overload picked by pointer type calls the
// matching free function.
struct Free {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* cert) const { X509_free(cert); }
  void operator()(X509_NAME* name) const { X509_NAME_free(name); }
  void operator()(X509_EXTENSION* ext) const { X509_EXTENSION_free(ext); }
  void operator()(BIGNUM* number) const { BN_free(number); }
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

[[noreturn]] void fail(const std::string& what) {
  // Only the earliest queued OpenSSL error is taken; with none queued the message is the given
  // text alone.
  unsigned long code = ERR_get_error();
  char detail[256] = "";
  if (code != 0) ERR_error_string_n(code, detail, sizeof detail);
  throw std::runtime_error(what + (code != 0 ? std::string(": ") + detail : std::string()));
}

Key newEcKey() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("cannot make an EC key");
  return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The issuer is read for extensions such as the authority key identifier, so for the CA itself
  // both arguments are the CA.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) fail("cannot add a certificate extension");
}

void setRandomSerial(X509* cert) {
  std::unique_ptr<BIGNUM, Free> serial(BN_new());
  // 120 random bits keep the serial non-negative and well within the 20 bytes X.509 allows.
  if (!serial || BN_rand(serial.get(), 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert))) {
    fail("cannot make a serial number");
  }
}

Cert newCertificate(const std::string& commonName, EVP_PKEY* key, const CertOptions& options) {
  Cert cert(X509_new());
  if (!cert) fail("out of memory");
  X509_set_version(cert.get(), 2);
  setRandomSerial(cert.get());
  // Normal certificates start an hour back, allowing for a client clock slightly behind, and last
  // validDays; an expired one runs from two days ago to one day ago. For example validDays 30
  // gives an end 2592000 seconds from now.
  long start = options.expired ? -2L * 86400 : -3600;
  long end = options.expired ? -86400 : static_cast<long>(options.validDays) * 86400;
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), start);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), end);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Tarrowby developer server"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  if (X509_set_pubkey(cert.get(), key) != 1) fail("cannot set the public key");
  return cert;
}

void sign(X509* cert, EVP_PKEY* issuerKey) {
  if (X509_sign(cert, issuerKey, EVP_sha256()) <= 0) fail("cannot sign the certificate");
}

// Writes a file with the given mode from the start (no moment with wider rights).
void writePem(const std::filesystem::path& path, mode_t mode,
              const std::function<int(BIO*)>& write) {
  Bio memory(BIO_new(BIO_s_mem()));
  if (!memory || write(memory.get()) != 1) fail("cannot encode " + path.string());
  char* data = nullptr;
  long size = BIO_get_mem_data(memory.get(), &data);
  // The PEM goes to path.tmp first and is renamed over path, so a reader sees either the old file
  // or the whole new one.
  std::string temporary = path.string() + ".tmp";
  ::unlink(temporary.c_str());
  // O_EXCL makes open fail if the name reappears between the unlink and the open, instead of
  // writing into an existing file.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot write " + temporary);
  // fchmod sets the mode exactly, since the mode given to open is reduced by the umask.
  bool ok = ::fchmod(fd, mode) == 0 && ::write(fd, data, static_cast<std::size_t>(size)) == size;
  // close is always called and its failure counts too, since a write can be reported failed only
  // at close.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot write " + path.string());
  }
}

void writeCert(const std::filesystem::path& path, X509* cert) {
  writePem(path, 0644, [cert](BIO* bio) { return PEM_write_bio_X509(bio, cert); });
}

// The private key file is readable and writable by its owner only (0600); certificates are written
// 0644.
void writeKey(const std::filesystem::path& path, EVP_PKEY* key) {
  writePem(path, 0600, [key](BIO* bio) {
    return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
}

Cert readCert(const std::filesystem::path& path) {
  Bio file(BIO_new_file(path.c_str(), "r"));
  Cert cert(file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!cert) fail("cannot read the certificate " + path.string());
  return cert;
}

Key readKey(const std::filesystem::path& path) {
  Bio file(BIO_new_file(path.c_str(), "r"));
  Key key(file ? PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) fail("cannot read the key " + path.string());
  return key;
}

}  // namespace

std::string makeCertificates(const CertOptions& options) {
  namespace fs = std::filesystem;
  try {
    fs::path dir(options.dir);
    std::error_code error;
    fs::create_directories(dir, error);
    // The error from create_directories is not checked; only whether dir ends up a directory
    // decides.
    if (!fs::is_directory(dir)) return "cannot make the folder " + options.dir;

    fs::path caDir = options.caDir.empty() ? dir : fs::path(options.caDir);
    bool haveCa = fs::exists(caDir / "ca.pem") && fs::exists(caDir / "ca-key.pem");
    // A named CA folder must hold both files; with no folder named, missing files just mean a new
    // CA is made in dir.
    if (!options.caDir.empty() && !haveCa) {
      return "no CA in " + options.caDir + " (ca.pem and ca-key.pem)";
    }

    Cert ca;
    Key caKey;
    if (haveCa) {
      ca = readCert(caDir / "ca.pem");
      caKey = readKey(caDir / "ca-key.pem");
      // A key that does not match the CA certificate's public key is refused, as signatures made
      // with it would not verify against ca.pem.
      if (X509_check_private_key(ca.get(), caKey.get()) != 1) {
        return "ca-key.pem does not belong to ca.pem in " + caDir.string();
      }
    } else {
      CertOptions caOptions = options;
      // The CA is never made expired, even when the server certificate is asked to be, and
      // outlives it by 365 days.
      caOptions.expired = false;
      caOptions.validDays = options.validDays + 365;
      caKey = newEcKey();
      ca = newCertificate("Tarrowby local CA", caKey.get(), caOptions);
      // Subject and issuer are the same name, making the CA self-signed; the extensions are added
      // before signing, since the signature covers them.
      X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
      addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
      addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
      addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
      sign(ca.get(), caKey.get());
      writeKey(dir / "ca-key.pem", caKey.get());
      writeCert(dir / "ca.pem", ca.get());
    }

    Key serverKey = newEcKey();
    std::string commonName = options.otherName.empty() ? "localhost" : options.otherName;
    Cert server = newCertificate(commonName, serverKey.get(), options);
    // The issuer name and authority key identifier come from the CA, and caKey signs, which ties
    // the server certificate to ca.pem.
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    std::string names =
        options.otherName.empty() ? "IP:127.0.0.1,DNS:localhost" : "DNS:" + options.otherName;
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_subject_alt_name, names.c_str());
    addExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    sign(server.get(), caKey.get());
    writeKey(dir / "server-key.pem", serverKey.get());
    writeCert(dir / "server.pem", server.get());
    return {};
  } catch (const std::exception& error) {
    return error.what();
  }
}

}  // namespace tarrowby::devserver
