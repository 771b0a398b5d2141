// make-cert: the CA and server certificate verify as a TLS client would check them, the keys
// are private, and the test variants (another name, expired, another CA) fail the checks
// they are made for, also over a real TLS connection.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "LoaderPeer.h"
#include "tests/support/server/DevServer.h"

namespace tarrowby::test {
namespace {

// Deleter that lets unique_ptr free an OpenSSL certificate when it leaves scope.
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Cert = std::unique_ptr<X509, X509Free>;

// Null when the file cannot be opened or holds no PEM certificate; only the first certificate in
// the file is read.
Cert readCert(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return nullptr;
  Cert cert(PEM_read_X509(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  return cert;
}

// The file's bytes unchanged; the rerun check compares these strings to tell whether make-cert
// rewrote a file.
std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Verifies the chain server -> ca for a TLS server; returns the OpenSSL verify result.
int verifyChain(const std::string& caFile, const std::string& certFile) {
  // -1 is not an OpenSSL verify result, so an unreadable certificate never passes for X509_V_OK
  // (0).
  Cert cert = readCert(certFile);
  if (!cert) return -1;
  X509_STORE* store = X509_STORE_new();
  // Only the given CA file is trusted, not the system store, so a certificate from another CA ends
  // in X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY.
  X509_STORE_load_file(store, caFile.c_str());
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  X509_STORE_CTX_init(context, store, cert.get(), nullptr);
  // Checks the certificate for TLS server use, as a client would, and not just its signature.
  X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER);
  // On failure the context holds the reason, such as X509_V_ERR_CERT_HAS_EXPIRED.
  int result = X509_verify_cert(context) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(context);
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);
  return result;
}

// Only the permission bits, such as 0600; -1 when the file is missing.
int fileMode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 0777);
}

TEST(CertificatesTest, MakeCertGivesAVerifiableLoopbackServerCertificate) {
  DevServer server;  // runs make-cert into its own folder
  const std::string dir = server.dir() + "/certs";
  EXPECT_EQ(verifyChain(server.caFile(), server.certFile()), X509_V_OK);

  Cert ca = readCert(server.caFile());
  Cert cert = readCert(server.certFile());
  ASSERT_TRUE(ca && cert);
  // X509_check_ca gives 1 for a CA certificate and 0 for a certificate that may not sign others.
  EXPECT_EQ(X509_check_ca(ca.get()), 1);
  EXPECT_EQ(X509_check_ca(cert.get()), 0);
  // The names cover the loopback address and localhost; another host or address must not match.
  EXPECT_EQ(X509_check_ip_asc(cert.get(), "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_host(cert.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_host(cert.get(), "example.org", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_ip_asc(cert.get(), "10.0.0.1", 0), 1);
  // The extended key usage must include TLS server authentication.
  EXPECT_TRUE(X509_get_extended_key_usage(cert.get()) & XKU_SSL_SERVER);

  // An ECDSA P-256 key that belongs to the certificate.
  FILE* keyFile = std::fopen(server.keyFile().c_str(), "r");
  ASSERT_NE(keyFile, nullptr);
  EVP_PKEY* key = PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr);
  std::fclose(keyFile);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(EVP_PKEY_is_a(key, "EC"));
  // Starts empty, so if the group cannot be read the comparison below fails instead of reading
  // garbage.
  char group[64] = "";
  EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, nullptr);
  EXPECT_STREQ(group, "prime256v1");
  // 1 only when the private key matches the certificate's public key.
  EXPECT_EQ(X509_check_private_key(cert.get(), key), 1);
  EVP_PKEY_free(key);

  // Valid now and for about two years.
  int days = 0, seconds = 0;
  // A null start time means now, so days counts from now to the expiry date; 700 to 800 days is
  // about two years.
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert.get())), 1);
  EXPECT_GT(days, 700);
  EXPECT_LT(days, 800);

  // Both private keys are readable by their owner only.
  EXPECT_EQ(fileMode(dir + "/server-key.pem"), 0600);
  EXPECT_EQ(fileMode(dir + "/ca-key.pem"), 0600);
  // 0044 means group and others may read the certificate.
  EXPECT_EQ(fileMode(dir + "/server.pem") & 0044, 0044);

  // Run again: the CA is kept, the server certificate is new and still verifies.
  const std::string caBefore = readText(server.caFile());
  const std::string certBefore = readText(server.certFile());
  // A second run into the same folder, which already holds a CA.
  server.runCommand({"make-cert", dir});
  EXPECT_EQ(readText(server.caFile()), caBefore);
  EXPECT_NE(readText(server.certFile()), certBefore);
  EXPECT_EQ(verifyChain(server.caFile(), server.certFile()), X509_V_OK);
}

TEST(CertificatesTest, TestVariantsFailTheirChecks) {
  DevServer server;
  const std::string caDir = server.dir() + "/certs";

  // --ca-dir signs with the existing CA, so the chain verifies but the name is otherhost, not
  // localhost or 127.0.0.1.
  server.runCommand(
      {"make-cert", server.dir() + "/other", "--ca-dir", caDir, "--name", "otherhost"});
  Cert other = readCert(server.dir() + "/other/server.pem");
  ASSERT_TRUE(other);
  EXPECT_EQ(verifyChain(server.caFile(), server.dir() + "/other/server.pem"), X509_V_OK);
  EXPECT_EQ(X509_check_host(other.get(), "otherhost", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_host(other.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_ip_asc(other.get(), "127.0.0.1", 0), 1);

  server.runCommand({"make-cert", server.dir() + "/expired", "--ca-dir", caDir, "--expired"});
  EXPECT_EQ(verifyChain(server.caFile(), server.dir() + "/expired/server.pem"),
            X509_V_ERR_CERT_HAS_EXPIRED);

  // Without --ca-dir this folder gets a CA of its own, whose ca.pem the TLS test later trusts in
  // place of the server's CA.
  server.runCommand({"make-cert", server.dir() + "/stranger"});
  EXPECT_EQ(verifyChain(server.caFile(), server.dir() + "/stranger/server.pem"),
            X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
}

TEST(CertificatesTest, AClientRefusesTheVariantsOverTls) {
  DevServer server;
  server.addUser("alice", "pw", true, true);
  const std::string caDir = server.dir() + "/certs";
  server.runCommand(
      {"make-cert", server.dir() + "/other", "--ca-dir", caDir, "--name", "otherhost"});
  server.runCommand({"make-cert", server.dir() + "/expired", "--ca-dir", caDir, "--expired"});
  server.runCommand({"make-cert", server.dir() + "/stranger"});

  struct Case {
    const char* what;
    std::string certDir;
    std::string trustedCa;
    int curlCode;
  } cases[] = {
      {"the right certificate", caDir, server.caFile(), CURLE_OK},
      {"issued for another host", server.dir() + "/other", server.caFile(),
       CURLE_PEER_FAILED_VERIFICATION},
      {"expired", server.dir() + "/expired", server.caFile(), CURLE_PEER_FAILED_VERIFICATION},
      {"from a CA the client does not trust", caDir, server.dir() + "/stranger/ca.pem",
       CURLE_PEER_FAILED_VERIFICATION},
  };
  // Each case starts the server with that certificate and stops it at the end, so the next case
  // can start it again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.start({"--cert", c.certDir + "/server.pem", "--key", c.certDir + "/server-key.pem"});
    // The last case serves the right certificate, but the client trusts only the stranger's CA.
    LoaderPeer peer(server.siteUrl(), c.trustedCa);
    HttpAnswer answer = peer.login("alice", "pw");
    EXPECT_EQ(answer.curlCode, c.curlCode);
    // When the handshake fails, no body arrives, so the status is empty.
    EXPECT_EQ(answerVar(answer.body, "status"), c.curlCode == CURLE_OK ? "VALID" : "");
    server.stop();
  }
}

}  // namespace
}  // namespace tarrowby::test
