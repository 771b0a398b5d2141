/* libvesk's own additions beside the maker's interface: what a COM port is on this machine,
 * whether the open channel's line was dropped, and content sent straight from its file. */
#ifndef VESK_PORTS_H
#define VESK_PORTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The device exists but this user may not open it (the device's group grants access). */
#define VESK_ERR_PORT_PERMISSION 32

#define VESK_PORT_TEXT_SIZE 256
#define VESK_PORT_GROUP_SIZE 64

/* What a COM port is (VeskPortDescription.kind). */
#define VESK_PORT_NONE 0     /* nothing known stands behind the number */
#define VESK_PORT_LINK 1     /* a link of the ports folder */
#define VESK_PORT_USB 2      /* a USB serial device */
#define VESK_PORT_BUILT_IN 3 /* a built-in serial port with hardware behind it */

typedef struct VeskPortDescription {
  char device[VESK_PORT_TEXT_SIZE]; /* the device file the port opens now */
  char label[VESK_PORT_TEXT_SIZE];  /* what it is, "USB serial: Acme Phone (ttyUSB0)"; "" unknown */
  char group[VESK_PORT_GROUP_SIZE]; /* the device's group; "" when absent or unnamed */
  uint32_t usb;                     /* 1: USB-attached */
  uint32_t present;                 /* 1: the device file exists */
  uint64_t deviceNumber;            /* the device file's device number and inode, 0 when absent: */
  uint64_t inode;                   /* a replugged device comes back as a new file */
  uint32_t kind;                    /* VESK_PORT_NONE .. VESK_PORT_BUILT_IN */
  uint16_t usbVendor;               /* USB vendor and product ids; 0 when not a USB device */
  uint16_t usbProduct;
  char identity[VESK_PORT_TEXT_SIZE]; /* how the device keeps its number; "" for a link */
  char usbPath[VESK_PORT_TEXT_SIZE];  /* where it is plugged, as /dev/serial/by-path names it */
  char sharedIdentity[VESK_PORT_TEXT_SIZE]; /* an identity another present device has too
                                               (each is then known by its USB path); "" */
} VeskPortDescription;

/* Describes COM port `port` (1..100); texts are cut to their fields. 0, or 28 for a number
 * outside 1..100, or 4 without a description to fill. Safe to call from any thread. */
int32_t VeskDescribeSerialPort(uint32_t port, VeskPortDescription* description);

/* 1 when the open request channel's line was dropped by the phone (hung up or gone) since
 * it was started, or is hung up now; else 0. Safe to call from any thread. */
int32_t VeskChannelDropped(void);

#ifdef __cplusplus
}
#endif

#endif
