/*
 * Makes a self-signed P-256 CA when constructed and, in issue(), server certificates signed by
 * that CA with SHA-256, writing each as PEM files in the given folder. The CA key and certificate
 * are kept as untyped pointers, cast back to their OpenSSL types in issue() and freed in the
 * destructor; each issued key and certificate is freed once its files are written. One serial
 * counter numbers every certificate the object makes: the CA gets 1, and issued ones get 2, 3 and
 * so on.
 */
#include "TestPki.h"

#include <cstdio>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace tarrowby::test {
namespace {

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate making failed: ") + what);
}

EVP_PKEY* newKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  require(key != nullptr, "key");
  return key;
}

// The context names both issuer and subject, so 'hash' and 'keyid' values can be computed from
// their keys.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  require(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* newCertificate(EVP_PKEY* key, const std::string& commonName, long serial, long notBefore,
                     long notAfter) {
  X509* cert = X509_new();
  require(cert != nullptr, "certificate");
  // Version field 2 means X.509 v3, which the extensions need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Validity is given in seconds from now: -3600 and 86400 mean from an hour ago to a day ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(cert), notAfter);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

void writePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  require(f != nullptr, "file");
  // A null certificate selects the key, which is written unencrypted because no cipher is given.
  bool ok = cert ? PEM_write_X509(f, cert) == 1
                 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // The file is closed before the result is checked, so a failed write still releases it.
  std::fclose(f);
  require(ok, "pem");
}

}  // namespace

TestPki::TestPki(const std::string& dir, const std::string& tag) : dir_(dir), tag_(tag) {
  EVP_PKEY* key = newKey();
  X509* cert = newCertificate(key, "Test CA " + tag, serial_++, -3600, 86400);
  // Self-signed: the issuer is the CA's own subject, and its own key signs it below.
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(cert, cert, NID_subject_key_identifier, "hash");
  require(X509_sign(cert, key, EVP_sha256()) > 0, "sign");
  caFile_ = dir_ + "/" + tag_ + "-ca.pem";
  writePem(caFile_, cert, nullptr);
  caKey_ = key;
  caCert_ = cert;
}

TestPki::~TestPki() {
  X509_free(static_cast<X509*>(caCert_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(caKey_));
}

IssuedCertificate TestPki::issue(const std::string& name, const std::vector<std::string>& altNames,
                                 long notBeforeSeconds, long notAfterSeconds) {
  auto* ca = static_cast<X509*>(caCert_);
  EVP_PKEY* key = newKey();
  X509* cert = newCertificate(key, name, serial_++, notBeforeSeconds, notAfterSeconds);
  X509_set_issuer_name(cert, X509_get_subject_name(ca));
  addExtension(cert, ca, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, ca, NID_key_usage, "critical,digitalSignature");
  addExtension(cert, ca, NID_ext_key_usage, "serverAuth");
  // 'keyid' copies the subject key identifier of the CA that was set as the issuer in the context.
  addExtension(cert, ca, NID_authority_key_identifier, "keyid");
  if (!altNames.empty()) {
    std::string joined;
    for (const auto& a : altNames) joined += (joined.empty() ? "" : ",") + a;
    addExtension(cert, ca, NID_subject_alt_name, joined);
  }
  require(X509_sign(cert, static_cast<EVP_PKEY*>(caKey_), EVP_sha256()) > 0, "sign");
  // Paths are dir/<tag>-<name>.pem and .key, so issuing the same name twice overwrites the earlier
  // files.
  IssuedCertificate out{dir_ + "/" + tag_ + "-" + name + ".pem",
                        dir_ + "/" + tag_ + "-" + name + ".key"};
  writePem(out.certFile, cert, nullptr);
  writePem(out.keyFile, nullptr, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace tarrowby::test
