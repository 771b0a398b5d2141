/* The phone-identity library: a short identity connection to the phone over a serial port
 * or USB, and the reads of the SIM identifier, own number, information block and tiering
 * flags. Every call returns a 32-bit result code, 0 for success. */
#ifndef VESK_VSL_VFL_H
#define VESK_VSL_VFL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VFL_CONNECT_PARAMS_SIZE 297
#define VFL_PHONE_INFO_SIZE 111
#define VFL_SIM_ID_SIZE 8
#define VFL_PHONE_NUMBER_SIZE 21
#define VFL_TIERING_SIZE 256

/* Result codes the callers rely on. */
#define VFL_ERR_NO_PHONE 1053    /* no phone found at connect */
#define VFL_ERR_PORT_FAILED 1050 /* the port could not be used for the identity connection */
#define VFL_ERR_BAD_PARAMS 1111  /* connection parameters not understood */
#define VFL_ERR_NO_SIM 1030      /* the SIM identifier cannot be read; no retry helps */
#define VFL_ERR_NOT_ALLOWED 1021 /* identity refused by the program's validation */
#define VFL_ERR_TIMEOUT 1054     /* the phone stopped answering during a read */
#define VFL_ERR_BAD_HANDLE 1055  /* no identity connection under this handle */
#define VFL_ERR_LINE 1056        /* a garbled or incomplete answer on the line */

int32_t VFLInitialize(void* mainWindow);
/* params: the 297-byte connection parameters (port at offset 4, baud code at offset 20). */
int32_t VFLConnect(uint16_t* handle, const uint8_t* params);
int32_t VFLUSBConnect(uint16_t* handle, const uint8_t* params);
int32_t VFLReadSIMID(uint16_t handle, uint8_t* simId /* 8 bytes */);
int32_t VFLGetOwnPhoneNumber(uint16_t handle, char* number /* 21 bytes */);
int32_t VFLGetPhoneInfo(uint16_t handle, uint8_t* info /* 111 bytes */);
int32_t VFLGetTieringFlags(uint16_t handle, uint8_t* flags /* 256 bytes */);
int32_t VFLDisconnect(uint16_t handle);

#ifdef __cplusplus
}
#endif

#endif
