// The USB check: a driver counts as installed when the kernel has USB serial support
// loaded, or when a USB-attached port is published in the ports folder or found.
#include <sys/stat.h>

#include "ComPortMap.h"
#include "vesk/usbcheck.h"

extern "C" {

int32_t USBCheckPrepare(void) { return 0; }

int32_t USBCheckDriverInstalled(void) {
  struct stat st;
  for (const char* path : {"/sys/bus/usb-serial", "/sys/module/cdc_acm", "/sys/module/usbserial"})
    if (stat(path, &st) == 0) return 1;
  return vesk::anyUsbPort() ? 1 : 0;
}

}  // extern "C"
