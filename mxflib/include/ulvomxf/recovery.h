/* Recovery of recordings that were cut short (no footer, no random index pack, no index for the last
 * partition). The file is only read, never written. */
#ifndef ULVOMXF_RECOVERY_H
#define ULVOMXF_RECOVERY_H

#include "ulvomxf/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a successful recovery found; accepted by ulvomxf_apply_recovery on another handle of the same clip. */
typedef struct ulvomxf_recovery {
  uint8_t clip_umid[32];
  uint64_t frame_count;
} ulvomxf_recovery_t;

/* Scans a handle opened in recovery mode (status 1): finds the last complete content package, rebuilds
 * the partition table and the index, and makes every frame function work on the complete frames
 * (ULVOCORE recordings keep one package less). Needs the file size: -1 when neither the open nor
 * `get_file_size` gives it. Reports through `recovery_progress` and polls `cancel_requested` when set.
 * 0 on success (recovery mode cleared, record filled when given), -22 when cancelled, else a negative
 * status; after a failure or a cancel the handle is left as it was (still in recovery mode). */
ulvomxf_status_t ulvomxf_attempt_recovery(ulvomxf_file_t* file, ulvomxf_recovery_t* record);
/* Takes a record of the same clip: clears recovery mode and sets the duration; -1 on a UMID mismatch. */
ulvomxf_status_t ulvomxf_apply_recovery(ulvomxf_file_t* file, const ulvomxf_recovery_t* record);
/* Formats a progress message and hands it to the recovery_progress callback when one is set. */
ulvomxf_status_t ulvomxf_report_recovery_progress(ulvomxf_file_t* file, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif
