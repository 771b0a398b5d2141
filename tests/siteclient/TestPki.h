#pragma once
// Certificates made for one test run with OpenSSL: a CA of the run and server certificates it
// signs, with chosen names and validity, written as PEM files into the test's own folder.
#include <string>
#include <vector>

namespace tarrowby::test {

struct IssuedCertificate {
  std::string certFile;
  std::string keyFile;
};

class TestPki {
 public:
  // Makes a new CA (P-256, valid for a day) and writes its certificate to dir/<tag>-ca.pem.
  TestPki(const std::string& dir, const std::string& tag);
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::string& caFile() const { return caFile_; }

  // A server certificate for the subject alternative names (e.g. "IP:127.0.0.1",
  // "DNS:localhost"), valid from now + notBeforeSeconds to now + notAfterSeconds.
  IssuedCertificate issue(const std::string& name, const std::vector<std::string>& altNames,
                          long notBeforeSeconds = -3600, long notAfterSeconds = 86400);

 private:
  std::string dir_;
  std::string tag_;
  std::string caFile_;
  void* caKey_ = nullptr;   // EVP_PKEY
  void* caCert_ = nullptr;  // X509
  long serial_ = 1;
};

}  // namespace tarrowby::test
