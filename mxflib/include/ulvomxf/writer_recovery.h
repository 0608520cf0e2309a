/* Closing a recovered recording in place: the handle opened by the reader and recovered
 * (ulvomxf_attempt_recovery) is finished with its last index partition, a footer and random index
 * pack, and the patched header partition, laid out as the writer lays out that layout. A last package
 * cut inside its trailing fill gets the rest of the fill (or, when that cannot be written, is left
 * out). The handle's callbacks must hold `write` and `generate_uuid`. From ulvomxf_recover_finalize_clip
 * on, the handle is a write handle: reader functions refuse it (-14); close it with ulvomxf_close and
 * open the file again to read it. */
#ifndef ULVOMXF_WRITER_RECOVERY_H
#define ULVOMXF_WRITER_RECOVERY_H

#include "ulvomxf/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Keeps the first frame_count recovered frames (the file is cut behind the content package of frame
 * frame_count - 1); -2 for a count above the recovered duration, -9 without a segment duration. */
ulvomxf_status_t ulvomxf_recovery_truncate_clip(ulvomxf_file_t* file, uint64_t frame_count);
/* Finalises the recovered file; -16: call again after the pending write is reported done. The total
 * length (may be null) is where the caller cuts the file. */
ulvomxf_status_t ulvomxf_recover_finalize_clip(ulvomxf_file_t* file, uint64_t* total_length);
/* Patches a buffer holding a partition pack and header metadata for the partition kind (2 header,
 * 3 body, 4 footer): kind, status, partition offsets, modification dates and durations. Returns the
 * bytes of pack and metadata for kind 4, else the buffer length; -9 without a partition pack. */
int64_t ulvomxf_update_header(ulvomxf_file_t* file, uint8_t* buffer, uint64_t length, uint8_t kind);

#ifdef __cplusplus
}
#endif

#endif
