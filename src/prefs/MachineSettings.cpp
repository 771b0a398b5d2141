/*
 * Reads both machine texts into a local copy and assigns it to out only after every read has
 * succeeded, so a failed call leaves out untouched.
 */
#include "MachineSettings.h"

#include "RegistryKey.h"

namespace tarrowby {

int ReadMachineSettings(MachineSettings& out) {
  RegistryKey key;
  if (!key.Open(RegistryRoot::LocalMachine, kMachineKeyPath, RegistryAccess::Read)) return 0;
  MachineSettings read;
  if (!key.ReadString(kSiteUrlValue, read.siteUrl, kMachineTextSize)) return 0;
  long error = 0;
  // A missing CA_FILE leaves caFile empty and still succeeds; any other failure of that read
  // aborts.
  if (!key.ReadString(kCaFileValue, read.caFile, kMachineTextSize, &error) &&
      error != registry_error::kFileNotFound)
    return 0;
  key.Close();
  out = read;
  return 1;
}

}  // namespace tarrowby
