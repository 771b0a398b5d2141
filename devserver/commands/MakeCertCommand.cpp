/*
 * Reads the make-cert arguments into CertOptions and checks any --name before calling
 * makeCertificates. On success it prints where the server files went and which folder's CA signed
 * them.
 */
#include <iostream>

#include "devserver/commands/CertMaker.h"
#include "devserver/commands/CommandLine.h"
#include "devserver/commands/Commands.h"

namespace tarrowby::devserver {

namespace {

// A plain DNS name: it goes into the certificate's name list as it stands.
bool validHostName(const std::string& name) {
  // 253 characters is the longest DNS name; apart from the character set, the labels are not
  // checked.
  if (name.empty() || name.size() > 253) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

int runMakeCert(const Args& args) {
  CommandLine line;
  // --db is accepted like every subcommand's, and not used.
  std::string error = line.parse(args, {"--db", "--ca-dir", "--name"}, {"--expired"});
  if (!error.empty()) return usageError(error);
  if (line.positional().size() != 1) {
    return usageError("usage: make-cert DIR [--ca-dir CADIR] [--name HOST] [--expired]");
  }
  CertOptions options;
  options.dir = line.positional()[0];
  options.caDir = line.value("--ca-dir");
  options.expired = line.flag("--expired");
  // Testing has() rather than a non-empty value sends "--name=" to validHostName, where it is
  // refused as empty instead of quietly keeping the default names.
  if (line.has("--name")) {
    options.otherName = line.value("--name");
    if (!validHostName(options.otherName)) {
      return usageError("--name takes a host name of letters, digits, - and .");
    }
  }
  std::string problem = makeCertificates(options);
  if (!problem.empty()) return failure(problem);
  // The signer folder printed follows CertOptions' rule: caDir when given, otherwise DIR itself.
  std::cout << "made " << options.dir << "/server.pem and " << options.dir
            << "/server-key.pem, signed by "
            << (options.caDir.empty() ? options.dir : options.caDir) << "/ca.pem\n";
  return 0;
}

}  // namespace tarrowby::devserver
