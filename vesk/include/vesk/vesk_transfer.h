/* libvesk's own addition beside the maker's interface: an install request that reports its
 * progress and can be asked to stop. VUSBSendRequest is this call without either. */
#ifndef VESK_TRANSFER_H
#define VESK_TRANSFER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The request was stopped at the caller's asking: the phone got no commit, so it keeps
 * nothing of the file. */
#define VESK_ERR_STOPPED 48

/* Progress is reported at most this often, and once more when the last byte has gone. */
#define VESK_PROGRESS_INTERVAL_MS 250

typedef struct VeskTransferWatch {
  /* Called on the requesting thread: when the phone has taken the transfer's header (sent
   * 0), after pieces at most every VESK_PROGRESS_INTERVAL_MS, and once with sent == total
   * when the last piece was taken. total counts the files' bytes (.jad and .jar for an
   * application, the content for a ring tone or wallpaper). May be null. */
  void (*progress)(void* context, uint64_t sent, uint64_t total);
  /* Asked before the header, before each piece and before the commit; non-zero stops the
   * request there with VESK_ERR_STOPPED. It reads what another thread sets, so it must be
   * safe to call while that thread runs. May be null. */
  int32_t (*stopRequested)(void* context);
  void* context;
} VeskTransferWatch;

/* VUSBSendRequest with a watch (null: exactly VUSBSendRequest). */
int32_t VeskSendRequestWatched(const void* data, uint32_t length, void* response,
                               uint32_t responseLength, int32_t type,
                               const VeskTransferWatch* watch);

/* A ring tone (type 6) or wallpaper (type 9) install as VUSBSendRequest makes it, but with the
 * content read from the file at path piece by piece as it is sent, never held whole: name is
 * what the phone is given. Only a regular file is read, opened without waiting; one that
 * cannot be is 10. The channel's last response says what happened. watch as above (null:
 * none). */
int32_t VeskSendContentFile(const char* name, const char* path, int32_t type,
                            const VeskTransferWatch* watch);

#ifdef __cplusplus
}
#endif

#endif
