/* The system item of a content package of a new file. */
#ifndef ULVOMXF_SYSTEM_ITEM_WRITER_H
#define ULVOMXF_SYSTEM_ITEM_WRITER_H

#include "ulvomxf/types.h"

#ifdef __cplusplus
extern "C" {
#endif
/* The system item of one content package: system metadata pack (rate code, continuity count = low 16
 * bits of the frame number, the container label), package metadata set with the package UMID, and a
 * zero-valued fill up to `header_length` bytes (at least 132 + 20 unless it fits exactly). */
int64_t ulvomxf_write_system_item(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, uint64_t frame, uint32_t header_length);
#ifdef __cplusplus
}
#endif

#endif
