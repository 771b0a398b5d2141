/* The USB check: whether a phone driver for USB is present. */
#ifndef VESK_USBCHECK_H
#define VESK_USBCHECK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinal 1: prepares the check; its result is ignored. */
int32_t USBCheckPrepare(void);
/* Ordinal 3: 0 when no USB driver is installed, non-zero otherwise. */
int32_t USBCheckDriverInstalled(void);

#ifdef __cplusplus
}
#endif

#endif
