/* Library start and stop, handles and media buffers. */
#ifndef ULVOMXF_LIBRARY_H
#define ULVOMXF_LIBRARY_H

#include "ulvomxf/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Once per process before any other call; the caller serialises init, exit and log_init. Without it
 * (or with a zero static_metadata_buffer_size) handles get the 32 MiB default metadata buffer.
 * allocation_mode 1 sets up the static arena (-1 for max_clip_count or frame_count 0, -2 for more than
 * four slots, -3 when the arena cannot be allocated). */
ulvomxf_status_t ulvomxf_init(const ulvomxf_config_t* config);
/* Releases every arena slot still in use (static mode). Returns 0. */
ulvomxf_status_t ulvomxf_exit(void);
int ulvomxf_static_mode(void);
uint32_t ulvomxf_static_state_header_byte_count_get(void);
uint32_t ulvomxf_static_metadata_buffer_size_get(void);

/* A zeroed handle with its static metadata buffer, or null. With a builder the file shares the
 * builder's content-package buffers. */
ulvomxf_file_t* ulvomxf_file_alloc(ulvomxf_builder_t* builder);
/* Frees a handle that was never initialised. */
void ulvomxf_file_free(ulvomxf_file_t* file);
/* Stores the open flags and alloc callback, sets the partition capacity and acquires the 128 KiB
 * scratch buffer (-3 when that fails). */
ulvomxf_status_t ulvomxf_file_init(ulvomxf_file_t* file, uint32_t open_flags,
                                   int64_t (*alloc)(ulvomxf_media_buffer_t* buffer, uint32_t size));
/* Releases everything a handle owns and the handle; null is accepted. Both return null. */
ulvomxf_file_t* ulvomxf_release(ulvomxf_file_t* file);
ulvomxf_file_t* ulvomxf_close(ulvomxf_file_t* file);

ulvomxf_builder_t* ulvomxf_builder_alloc(void);
void ulvomxf_builder_free(ulvomxf_builder_t* builder);

/* A record with reference count 1 (null in static mode, where the record lives in the arena). */
ulvomxf_cp_buffers_t* ulvomxf_cpbuffers_alloc(void);
/* Drops one reference; the last frees buffer and record in dynamic mode. */
void ulvomxf_cpbuffers_free(ulvomxf_cp_buffers_t* buffers);

/* Gets size bytes through the alloc callback (its result) or from the heap (size, or -3). */
int64_t ulvomxf_media_alloc(ulvomxf_file_t* file, ulvomxf_media_buffer_t* buffer, uint32_t size);
ulvomxf_status_t ulvomxf_media_release(ulvomxf_file_t* file, ulvomxf_media_buffer_t* buffer);
ulvomxf_status_t ulvomxf_media_buffer_address_set(ulvomxf_media_buffer_t* buffer, uint64_t address);
ulvomxf_status_t ulvomxf_media_buffer_address_invalidate(ulvomxf_media_buffer_t* buffer);
/* Makes destination a view of source at a byte offset. */
ulvomxf_status_t ulvomxf_media_buffer_offset(ulvomxf_media_buffer_t* destination, const ulvomxf_media_buffer_t* source,
                                             uint32_t offset);

#ifdef __cplusplus
}
#endif

#endif
