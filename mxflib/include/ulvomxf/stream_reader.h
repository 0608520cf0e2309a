/* Reading an MXF stream pushed buffer by buffer. */
#ifndef ULVOMXF_STREAM_READER_H
#define ULVOMXF_STREAM_READER_H

#include "ulvomxf/reader.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Streaming reader: the caller pushes buffers (host memory, or other memory read through copy_in) in stream order; the first holds the header
 * partition with its header metadata, later ones a body partition header (possibly followed by a content
 * package) or one content package, which is split and handed to the stream_frame callback with a
 * ulvomxf_cp_data_t. The status argument is only written on failure. */
ulvomxf_file_t* ulvomxf_stream_init(const ulvomxf_callbacks_t* callbacks, uint32_t options, ulvomxf_status_t* status);
/* Returns 0, a negative status, or what stream_frame returned. */
int64_t ulvomxf_stream_feed(ulvomxf_file_t* file, ulvomxf_media_buffer_t* buffer, uint64_t length);
/* Copies `length` bytes at `offset` of a buffer into the handle's scratch buffer, from offset rounded down
 * to min_io and for a length rounded up to it; *delta is where the wanted bytes start in the scratch. */
ulvomxf_status_t ulvomxf_copy_to_scratch_aligned(ulvomxf_file_t* file, const ulvomxf_media_buffer_t* buffer, uint64_t offset,
                                                 uint64_t length, uint32_t* delta);
#ifdef __cplusplus
}
#endif

#endif
