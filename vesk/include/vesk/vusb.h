/* The request-channel library: the long-lived channel to the phone, its device information,
 * directory and install requests. Every call returns a 32-bit result code, 0 for success,
 * unless said otherwise. */
#ifndef VESK_VUSB_H
#define VESK_VUSB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes (VUSB_ERR). The program turns each into a message. */
enum {
  VUSB_OK = 0,
  VUSB_ERR_NOT_INITIALIZED = 1,
  VUSB_ERR_NOT_CONNECTED = 2,
  VUSB_ERR_BUSY = 3,
  VUSB_ERR_APPLICATION = 4,
  VUSB_ERR_OUT_OF_MEMORY = 5,
  VUSB_ERR_NOT_RESPONDING = 6,
  VUSB_ERR_INVALID_RESPONSE = 7,
  VUSB_ERR_DISCONNECT = 8,
  VUSB_ERR_NOT_UNDERSTOOD = 9,
  VUSB_ERR_READ_FILE = 10,
  VUSB_ERR_INCOMPLETE = 11,
  VUSB_ERR_CORRUPTED = 12,
  VUSB_ERR_VM_INCOMPATIBLE = 13,
  VUSB_ERR_FULL = 14,
  VUSB_ERR_OLDER = 15,
  VUSB_ERR_ALREADY_INSTALLED = 16,
  VUSB_ERR_CERTIFICATE = 17,
  VUSB_ERR_OBSOLETE = 18,
  VUSB_ERR_PERMISSION = 19,
  VUSB_ERR_FILE_NOT_FOUND = 20,
  VUSB_ERR_ABORTED = 21,
  VUSB_ERR_READ_ONLY = 22,
  VUSB_ERR_NOT_RELEASED = 25,
  VUSB_ERR_SELECT_FILE = 26,
  VUSB_ERR_PERMISSION_DENIED = 27,
  VUSB_ERR_INVALID_PORT = 28,
  VUSB_ERR_INVALID_BAUD = 29,
  VUSB_ERR_PORT_IN_USE = 30,
  VUSB_ERR_INTERNAL = 31,
  VUSB_ERR_NETWORKING_CLASSES = 39,
  VUSB_ERR_INVALID_JAR = 40,
  VUSB_ERR_NAME_TOO_LONG = 41,
  VUSB_ERR_NOT_USB_PORT = 43,
  VUSB_ERR_INCOMPATIBLE = 44,
  VUSB_ERR_UNSUPPORTED_TYPE = 47
};

/* Install request types for VUSBSendRequest. */
#define VUSB_REQUEST_J2ME 0
#define VUSB_REQUEST_RINGTONE 6
#define VUSB_REQUEST_WALLPAPER 9

int32_t InitializeVeskLib(void);
int32_t VUSBInitDLL(void* mainWindow);
/* "%d %d %d": baud code, COM port number, USB flag. */
int32_t VUSBSetInfo(const char* settings);
int32_t VUSBStartConn(void);
/* "%d@%d@%d@%d@%s@%s@%s@%s" into text (zero-terminated, cut to capacity). */
int32_t VUSBGetDeviceInfo(char* text, uint32_t capacity);
/* The directory: records of L+8 bytes (2 unread, L, L-1 name bytes, state, 1 unread, 4-byte
 * big-endian size). The buffer belongs to the library until its next call. */
int32_t VUSBGetDevices(const uint8_t** buffer, uint32_t* length);
/* Three shapes:
 *  - J2ME: data is the zero-terminated install base (path without extension), length 0, no
 *    response buffer, response length 0, type 0; the library reads base.jad and base.jar.
 *  - ring tone (type 6) and wallpaper (type 9): data is the record of one length byte L,
 *    L name bytes and the file's bytes; length is the record's length. */
int32_t VUSBSendRequest(const void* data, uint32_t length, void* response, uint32_t responseLength,
                        int32_t type);
/* The text of the channel's last response; never null. */
const char* VUSBGetLastResponse(void);
int32_t VUSBEndConn(void);
int32_t VUSBClose(void);

#ifdef __cplusplus
}
#endif

#endif
