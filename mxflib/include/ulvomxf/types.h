/* Records shared across the MXF library's interface: regions, strings, rationals, media buffers,
 * callbacks, configuration and the opaque handles. */
#ifndef ULVOMXF_TYPES_H
#define ULVOMXF_TYPES_H

#include <stddef.h>
#include <stdint.h>

#include "ulvomxf/status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An open read or write file; made by ulvomxf_file_alloc, released by ulvomxf_release. One thread at a time. */
typedef struct ulvomxf_file ulvomxf_file_t;
/* The configuration of a file to be written. */
typedef struct ulvomxf_builder ulvomxf_builder_t;

/* Where a writer writes: the next free byte and the room left; writers advance it. */
typedef struct ulvomxf_wbuffer {
  uint8_t* data;
  uint64_t remaining;
} ulvomxf_wbuffer_t;

/* A view of bytes the caller or the handle owns. */
typedef struct ulvomxf_region {
  uint8_t* data;
  uint64_t length;
} ulvomxf_region_t;

typedef struct ulvomxf_rational {
  uint32_t numerator;
  uint32_t denominator;
} ulvomxf_rational_t;

/* Big-endian UTF-16 text as MXF stores it: a byte count (even, at most 256) and the bytes. */
typedef struct ulvomxf_utf16_string {
  uint32_t length;
  uint8_t data[256];
} ulvomxf_utf16_string_t;

/* A block of bytes the library reads into or writes from. */
typedef struct ulvomxf_media_buffer {
  uint64_t address; /* caller-chosen location, valid when valid is 1 */
  uint8_t* data;    /* host pointer, may be null */
  uint32_t type;
  uint32_t valid;
  void* user; /* when set, replaces the callbacks' user pointer for copy_in and copy_out */
  uint32_t size; /* bytes provided by the allocation; 0: unknown, the library then trusts its own lengths */
} ulvomxf_media_buffer_t;

/* A file position. With from_end 1 the offset is negative and counts back from the end of the file
 * (-4 is the last four bytes); the library asks for such reads only while the file size is unknown. */
typedef struct ulvomxf_file_position {
  int64_t offset;
  uint32_t from_end;
} ulvomxf_file_position_t;

/* The caller's callbacks; copied by value into the handle or builder, all called on the caller's
 * thread. Reading needs read, and get_file_size to find the footer and to recover; writing (the writer, closing
 * a recovered recording) needs write and generate_uuid; copy_in and copy_out are needed only for
 * buffers whose data pointer is null.
 *  read: copies up to `length` bytes at `position` into buffer->data + offset; returns the bytes
 *        delivered (fewer only at the end of the file), 0 at or past the end, negative on error.
 *  write: writes `length` bytes from buffer->data + offset at `position` and returns `length`
 *        (anything else fails with -18). A non-null `completion` names a library buffer that stays
 *        busy (-16 from calls that need it) until the caller reports it with ulvomxf_notify_write_done,
 *        during the call or later; a null one needs no report.
 *  get_file_size: stores the size, returns negative on failure.
 *  min_io: every read and write starts at a multiple of it and spans a multiple of it (0 means 1). */
typedef struct ulvomxf_callbacks {
  int64_t (*read)(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                  uint64_t length, void* user);
  int64_t (*write)(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                   uint64_t length, void* user, ulvomxf_media_buffer_t* completion);
  int64_t (*reserve)(int64_t total_size, void* user);
  int64_t (*alloc)(ulvomxf_media_buffer_t* buffer, uint32_t size);
  void (*release)(ulvomxf_media_buffer_t* buffer);
  void (*generate_uuid)(uint8_t uuid[16]);
  int (*copy_in)(void* destination, const ulvomxf_media_buffer_t* buffer, uint64_t offset, uint32_t length, void* user);
  int (*copy_out)(ulvomxf_media_buffer_t* buffer, uint64_t offset, const void* source, uint32_t length, void* user);
  int (*get_file_size)(int64_t* size, void* user);
  /* receives a ulvomxf_cp_data_t (reader.h); its result is returned by ulvomxf_stream_feed */
  int (*stream_frame)(const void* cp_data, void* user);
  void (*recovery_progress)(const char* message, void* user, float fraction);
  int (*cancel_requested)(void* user);
  void* user;
  uint32_t min_io;
} ulvomxf_callbacks_t;

/* Content-package template buffers shared by a builder and the write file made from it. */
typedef struct ulvomxf_cp_buffers {
  uint8_t* buffer;
  uint32_t buffer_size;
  uint32_t header_length;
  uint8_t* data_items;
  uint32_t data_items_length;
  uint32_t reference_count;
} ulvomxf_cp_buffers_t;

/* Layout of one edit unit (content package). */
typedef struct ulvomxf_cp_sizes {
  uint32_t total;           /* content-package bytes, 0 when it varies per frame */
  uint32_t header_len;      /* bytes before the picture item */
  uint32_t video_len_size;  /* bytes of the picture item's BER length */
  uint32_t video_hdr;       /* picture key, length and start padding */
  uint32_t video_size;      /* picture value size when constant, else 0 */
  uint32_t audio_offset;    /* start of the sound items, 0 without sound */
  uint32_t audio_hdr;       /* 20 with sound, else 0 */
  uint32_t audio_item_size; /* bytes per sound stream item including its fill */
  uint32_t audio_total;     /* all sound items */
  uint32_t data_size;       /* 8192 with per-frame data items, else 0 */
  uint32_t video_offset;    /* the aligned point */
} ulvomxf_cp_sizes_t;

/* Start-up configuration of ulvomxf_init. */
typedef struct ulvomxf_config {
  /* Bytes every handle and builder keeps for parsed descriptors, sub-descriptors (look tables
   * included) and metadata payloads; an open that needs more fails with -12. 0 selects
   * ULVOMXF_DEFAULT_STATIC_METADATA_BUFFER_SIZE (32 MiB, what the clip library passes). */
  uint32_t static_metadata_buffer_size;
  uint32_t builder_work_buffer_size;
  uint32_t static_state_header_byte_count;
  uint32_t allocation_mode; /* 1: static arena */
  uint32_t max_clip_count;  /* arena slots, at most 4 */
  uint32_t frame_count;     /* frames per clip in static mode */
} ulvomxf_config_t;

enum { ULVOMXF_SCRATCH_BUFFER_SIZE = 131072 };
enum { ULVOMXF_DEFAULT_STATIC_METADATA_BUFFER_SIZE = 33554432 };

#ifdef __cplusplus
}
#endif

#endif
