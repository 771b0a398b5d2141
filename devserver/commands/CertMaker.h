#pragma once
// A local certificate authority and a server certificate for loopback use, made with the
// OpenSSL library: ca.pem (CA:TRUE) with its key ca-key.pem, and an ECDSA P-256 server key
// server-key.pem with its certificate server.pem, for 127.0.0.1 and localhost. Keys are
// written owner-only.
#include <string>

namespace tarrowby::devserver {

struct CertOptions {
  std::string dir;
  // Sign with the CA kept in this folder (ca.pem, ca-key.pem) instead of dir's own. When
  // empty, dir's CA is used if it has one, else a new one is made there.
  std::string caDir;
  // Another host name for the server certificate in place of 127.0.0.1 and localhost, to
  // try a client against a certificate issued for another name.
  std::string otherName;
  bool expired = false;  // validity ended yesterday, to try a client against it
  int validDays = 730;
};

// Returns an empty text on success, else what went wrong.
std::string makeCertificates(const CertOptions& options);

}  // namespace tarrowby::devserver
