/* The serial-port library: registration and the list of serial ports with their state. */
#ifndef VESK_VPLCOMM_H
#define VESK_VPLCOMM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VESK_MAX_PORTS 100

#pragma pack(push, 1)
typedef struct VeskAppRegistration {
  uint32_t window; /* the desktop window handle; 0 here */
  uint16_t appId;  /* filled by VeskRegisterApp */
  uint16_t reserved16[3];
  uint32_t reserved32[3];
  uint32_t one; /* always 1 */
} VeskAppRegistration;
#pragma pack(pop)

int32_t VeskRegisterApp(VeskAppRegistration* registration);
/* ids: up to 100 port identifiers; identifier i stands for COM port i + 1. */
int32_t VeskEnumerateSerialPorts(uint16_t appId, uint32_t* count, uint32_t* ids);
/* inUse: 0 when the port opens and no other process holds it. */
int32_t VeskGetSerialPortProperties(uint16_t appId, uint32_t portId, uint32_t* inUse);
int32_t VeskDeRegisterApp(uint16_t appId);

#ifdef __cplusplus
}
#endif

#endif
