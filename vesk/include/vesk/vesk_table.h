/* The one seam between the program and the phone libraries: a table of their functions.
 * The program calls the phone only through a table; libvesk provides one, and tests or a
 * build against other libraries plug theirs in at the same place. */
#ifndef VESK_TABLE_H
#define VESK_TABLE_H

#include "vesk/usbcheck.h"
#include "vesk/vesk_ports.h"
#include "vesk/vesk_transfer.h"
#include "vesk/vplcomm.h"
#include "vesk/vsl_vfl.h"
#include "vesk/vusb.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VeskLibraryTable {
  /* identity */
  int32_t (*VFLInitialize)(void*);
  int32_t (*VFLConnect)(uint16_t*, const uint8_t*);
  int32_t (*VFLUSBConnect)(uint16_t*, const uint8_t*);
  int32_t (*VFLReadSIMID)(uint16_t, uint8_t*);
  int32_t (*VFLGetOwnPhoneNumber)(uint16_t, char*);
  int32_t (*VFLGetPhoneInfo)(uint16_t, uint8_t*);
  int32_t (*VFLGetTieringFlags)(uint16_t, uint8_t*);
  int32_t (*VFLDisconnect)(uint16_t);
  /* request channel */
  int32_t (*InitializeVeskLib)(void);
  int32_t (*VUSBInitDLL)(void*);
  int32_t (*VUSBSetInfo)(const char*);
  int32_t (*VUSBStartConn)(void);
  int32_t (*VUSBGetDeviceInfo)(char*, uint32_t);
  int32_t (*VUSBGetDevices)(const uint8_t**, uint32_t*);
  int32_t (*VUSBSendRequest)(const void*, uint32_t, void*, uint32_t, int32_t);
  const char* (*VUSBGetLastResponse)(void);
  int32_t (*VUSBEndConn)(void);
  int32_t (*VUSBClose)(void);
  /* serial ports */
  int32_t (*VeskRegisterApp)(VeskAppRegistration*);
  int32_t (*VeskEnumerateSerialPorts)(uint16_t, uint32_t*, uint32_t*);
  int32_t (*VeskGetSerialPortProperties)(uint16_t, uint32_t, uint32_t*);
  int32_t (*VeskDeRegisterApp)(uint16_t);
  /* USB check */
  int32_t (*USBCheckPrepare)(void);
  int32_t (*USBCheckDriverInstalled)(void);
  /* libvesk's own additions (vesk_ports.h, vesk_transfer.h); null in a table without them */
  int32_t (*VeskDescribeSerialPort)(uint32_t, VeskPortDescription*);
  int32_t (*VeskChannelDropped)(void);
  int32_t (*VeskSendRequestWatched)(const void*, uint32_t, void*, uint32_t, int32_t,
                                    const VeskTransferWatch*);
  int32_t (*VeskSendContentFile)(const char*, const char*, int32_t, const VeskTransferWatch*);
} VeskLibraryTable;

/* libvesk's own table. */
const VeskLibraryTable* vesk_library_table(void);

/* A table whose request-channel functions (VUSB*) use a channel of their own, one per slot
 * from 0 to VESK_MAX_PORTS - 1, so that several phones can be loaded at the same time, each
 * through its own table. Slot 0 is libvesk's own table; null for a slot out of range. The
 * identity, serial-port and USB-check functions are shared: they keep a handle per
 * connection already. */
const VeskLibraryTable* vesk_channel_table(unsigned slot);

#ifdef __cplusplus
}
#endif

#endif
