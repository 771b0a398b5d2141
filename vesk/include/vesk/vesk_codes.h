/* A short meaning for each result code of the phone libraries, for logs and tools. */
#ifndef VESK_CODES_H
#define VESK_CODES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Never null; "unknown result code" for codes without a meaning. */
const char* VeskResultText(int32_t code);

#ifdef __cplusplus
}
#endif

#endif
