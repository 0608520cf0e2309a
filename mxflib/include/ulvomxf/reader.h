/* Reading an MXF file: opening through the caller's callbacks, clip values, frame access. All
 * positions are 64-bit file offsets; every size and offset read from the file is checked against the
 * file and the buffers before use. A handle is used by one thread at a time. */
#ifndef ULVOMXF_READER_H
#define ULVOMXF_READER_H

#include "ulvomxf/descriptor.h"
#include "ulvomxf/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Open options, kept for the handle's lifetime. */
enum {
  /* A file without a usable footer, random index pack or index opens with status 1 instead of failing;
   * ulvomxf_attempt_recovery then makes its complete frames readable. */
  ULVOMXF_OPEN_ALLOW_RECOVERY = 0x1,
  /* Every frame read checks the continuity count and package UMID of its system item, and picture
   * spans are measured in the file. */
  ULVOMXF_OPEN_VERIFY_FRAMES = 0x2,
  /* Accepts files of other writers: MPEG and ProRes picture containers (without it they give -13,
   * "... pictures need ULVOMXF_OPEN_LENIENT"), AES3 descriptors without Audio Ref Level, Channel
   * Status Mode or Fixed Channel Status Data (read as 0), and a clip-metadata reader failure. */
  ULVOMXF_OPEN_LENIENT = 0x4,
  /* The content-package set-up tries later frames when the first lacks a picture item. */
  ULVOMXF_OPEN_SCAN_FIRST_FRAMES = 0x8,
  /* Reads the flags of every partition at open, not only of the first three. */
  ULVOMXF_OPEN_ALL_PARTITION_FLAGS = 0x10
};

enum {
  ULVOMXF_LAYOUT_SINGLE_HEADER = 1,
  ULVOMXF_LAYOUT_SINGLE_BODY = 2,
  ULVOMXF_LAYOUT_SEGMENTED = 3,
  ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED = 4,
  ULVOMXF_LAYOUT_TRIADS = 5
};

enum {
  ULVOMXF_PICTURE_ULVORAW = 1,
  ULVOMXF_PICTURE_ULVORAW_VRX = 2,
  ULVOMXF_PICTURE_MPEG = 3,
  ULVOMXF_SOUND_AES3 = 4,
  ULVOMXF_PICTURE_PRORES = 5,
  ULVOMXF_PICTURE_ULVOCORE_CBE = 7,
  ULVOMXF_PICTURE_ULVOCORE_VBE = 8
};

enum { ULVOMXF_ESSENCE_CBE = 1, ULVOMXF_ESSENCE_VBE = 2 };

/* AES3 sound essence descriptor of one stream. */
typedef struct ulvomxf_sound_essence_descriptor {
  uint8_t descriptor_ul[16];
  uint32_t linked_track_id;
  uint8_t essence_container[16];
  ulvomxf_rational_t sample_rate;
  uint8_t locked;
  int8_t audio_ref_level;
  uint32_t quantization_bits;
  uint16_t block_align;
  uint32_t average_bytes_per_second;
  uint8_t channel_status_mode;
  uint8_t fixed_channel_status_data[24];
} ulvomxf_sound_essence_descriptor_t;

typedef struct ulvomxf_data_stream_subdescriptor {
  uint8_t key[16];
  ulvomxf_utf16_string_t data_stream_scheme_uri;
  uint8_t linked_data_stream_id[16];
  uint8_t data_stream_sample_rate_present;
  ulvomxf_rational_t data_stream_sample_rate;
  ulvomxf_utf16_string_t device_creator_name;
  ulvomxf_utf16_string_t device_product_name;
  ulvomxf_utf16_string_t device_version;
  ulvomxf_utf16_string_t device_instance_identifier;
} ulvomxf_data_stream_subdescriptor_t;

/* Data essence descriptor of one data stream. */
typedef struct ulvomxf_data_essence_descriptor {
  uint8_t descriptor_ul[16];
  uint32_t linked_track_id;
  uint8_t essence_container[16];
  ulvomxf_rational_t sample_rate;
  ulvomxf_data_stream_subdescriptor_t subdescriptor;
} ulvomxf_data_essence_descriptor_t;

enum { ULVOMXF_MAX_DATA_STREAMS = 8 };

/* Reads data essence descriptor `index` (0) and its data stream sub-descriptors. */
ulvomxf_status_t ulvomxf_parse_data_essence_descriptor(ulvomxf_file_t* file, uint32_t index);
ulvomxf_status_t ulvomxf_data_essence_descriptor_get(ulvomxf_file_t* file, uint32_t index,
                                                     const ulvomxf_data_essence_descriptor_t** descriptor);

/* Opens a file: status 0 healthy, 1 recovery needed (only with ULVOMXF_OPEN_ALLOW_RECOVERY), negative
 * failure (then null is returned and nothing stays allocated). Needs `read` (-1 without); without `get_file_size`
 * the footer is not found, so the file opens only in recovery mode (with ULVOMXF_OPEN_ALLOW_RECOVERY,
 * else it fails), where recovery fails with -1; `alloc` needs `release`. The record is copied, so it may go after the call. */
ulvomxf_file_t* ulvomxf_open(const ulvomxf_callbacks_t* callbacks, uint32_t options, ulvomxf_status_t* status);
/* Reads through the callback; returns the bytes gathered (may be fewer at the end of the file) or -4. */
int64_t ulvomxf_file_read(ulvomxf_file_t* file, ulvomxf_media_buffer_t* buffer, uint64_t buffer_offset,
                          int64_t position, uint64_t length);

ulvomxf_status_t ulvomxf_get_essence_types(ulvomxf_file_t* file, uint32_t* picture, uint32_t* sound);
ulvomxf_status_t ulvomxf_get_file_layout(ulvomxf_file_t* file, uint32_t* layout);
ulvomxf_status_t ulvomxf_get_framerate(ulvomxf_file_t* file, ulvomxf_rational_t* edit_rate, uint8_t* frame_layout,
                                       uint8_t* drop_frame);
ulvomxf_status_t ulvomxf_get_start_timecode(ulvomxf_file_t* file, uint64_t* frames);
ulvomxf_status_t ulvomxf_get_clip_duration(ulvomxf_file_t* file, uint64_t* frames);
ulvomxf_status_t ulvomxf_get_rounded_timecode_base(ulvomxf_file_t* file, uint16_t* base);
ulvomxf_status_t ulvomxf_get_clip_umid(ulvomxf_file_t* file, uint8_t umid[32]);
ulvomxf_status_t ulvomxf_get_creation_date(ulvomxf_file_t* file, uint64_t* timestamp);
ulvomxf_status_t ulvomxf_get_last_modified_time(ulvomxf_file_t* file, uint64_t* timestamp);
ulvomxf_status_t ulvomxf_get_number_of_identifications(ulvomxf_file_t* file, uint32_t* count);
ulvomxf_status_t ulvomxf_get_metadata_variant(ulvomxf_file_t* file, uint32_t* variant);
ulvomxf_status_t ulvomxf_get_stream_counts(ulvomxf_file_t* file, uint32_t* video, uint32_t* audio, uint32_t* data);
/* Primer-pack labels the known-key list does not hold; -12 when more than `capacity`. */
ulvomxf_status_t ulvomxf_unknown_primer_pack_entries(ulvomxf_file_t* file, uint8_t (*labels)[16], uint32_t capacity,
                                                     uint32_t* count);
/* The record of the open file; valid until the handle is closed. */
ulvomxf_status_t ulvomxf_picture_essence_descriptor_get(ulvomxf_file_t* file,
                                                        const ulvomxf_picture_essence_descriptor** descriptor);
ulvomxf_status_t ulvomxf_sound_essence_descriptor_get(ulvomxf_file_t* file, uint32_t stream,
                                                      ulvomxf_sound_essence_descriptor_t* descriptor);
/* Partition table (body partitions from the random index pack) and the footer offset. */
ulvomxf_status_t ulvomxf_get_partitions(ulvomxf_file_t* file, const uint64_t** offsets, uint32_t* count,
                                        uint64_t* footer_offset);

/* The structure behind the clip values, for dump tools: header metadata and primer-pack value as read
 * (views into the handle, valid until it is closed; the primer is empty when there is none), the header
 * partition's offset, the essence format and the pack flags of each body partition of ulvomxf_get_partitions. */
typedef struct ulvomxf_file_structure {
  ulvomxf_region_t header_metadata;
  ulvomxf_region_t primer;
  uint64_t header_partition_offset;
  uint32_t essence_format;
  const uint32_t* partition_flags;
} ulvomxf_file_structure_t;
ulvomxf_status_t ulvomxf_get_file_structure(ulvomxf_file_t* file, ulvomxf_file_structure_t* structure);

int ulvomxf_layout_is_segmented(uint32_t layout);
int ulvomxf_layout_has_index_repetition(uint32_t layout);

/* Frame access; frames count from 0 up to the clip duration (-2 beyond it, -10 while the handle still
 * needs recovery). Offsets are absolute file offsets. */
/* File offset of the frame's content package (its system item key). */
ulvomxf_status_t ulvomxf_get_cp_offset(ulvomxf_file_t* file, uint64_t frame, uint64_t* offset);
/* Bytes of the content package including its trailing fill: the edit unit size for constant sizes,
 * else up to the next package or partition, whichever comes first. */
ulvomxf_status_t ulvomxf_get_cp_length(ulvomxf_file_t* file, uint64_t frame, uint32_t* length);
ulvomxf_status_t ulvomxf_get_video_relative_offset(ulvomxf_file_t* file, uint64_t frame, uint32_t* offset);
/* The picture bytes alone: file offset of the picture item's value (past its key, length and image
 * start offset) and their count. */
ulvomxf_status_t ulvomxf_get_video_frame_span(ulvomxf_file_t* file, uint64_t frame, uint64_t* offset, uint32_t* length);
ulvomxf_status_t ulvomxf_get_audio_relative_offset(ulvomxf_file_t* file, uint64_t frame, uint32_t stream,
                                                   uint32_t* offset);
/* The sample bytes of one sound stream in the frame: file offset of the AES3 item's value and its length. */
ulvomxf_status_t ulvomxf_get_audio_frame_span(ulvomxf_file_t* file, uint64_t frame, uint32_t stream, uint64_t* offset,
                                              uint32_t* length);
/* Checks the key and length of that AES3 item: ULVOMXF_ERR_INVALID_DATA unless it is a sound item whose
 * value holds the span and lies inside the frame's content package. With cp_data, in those bytes of the
 * package as read (cp_size of them, from its start); without, read from the file. */
ulvomxf_status_t ulvomxf_check_audio_frame_item(ulvomxf_file_t* file, uint64_t frame, uint32_t stream,
                                                const uint8_t* cp_data, uint64_t cp_size);
/* Counts the frames from 0 whose picture span can be had, stopping at the first that cannot; returns
 * that frame's status (0 when every frame of the duration was counted). */
ulvomxf_status_t ulvomxf_count_frames(ulvomxf_file_t* file, uint64_t* count);
/* The largest ulvomxf_get_cp_length of the clip. */
ulvomxf_status_t ulvomxf_max_cp_size(ulvomxf_file_t* file, uint32_t* size);

typedef struct ulvomxf_index_data {
  uint64_t cp_offset;
  uint32_t cp_length;
  uint32_t slice_offset;
  uint32_t audio_delta;
  uint8_t flags;
  uint8_t temporal_offset;
  uint8_t key_frame_offset;
  uint32_t data_delta;
} ulvomxf_index_data_t;
ulvomxf_status_t ulvomxf_get_index_data(ulvomxf_file_t* file, uint64_t frame, ulvomxf_index_data_t* data);

/* A content package in memory split into its items. The caller sets cp (host data) and cp_length. */
typedef struct ulvomxf_cp_data {
  ulvomxf_media_buffer_t cp;
  ulvomxf_media_buffer_t picture;
  uint32_t picture_length;
  ulvomxf_media_buffer_t sound;
  uint32_t samples_per_frame;
  uint32_t sound_item_stride;
  uint32_t sound_offset;
  ulvomxf_media_buffer_t data;
  uint32_t data_length;
  uint32_t cp_length;
  uint8_t temporal_offset;
  uint8_t key_frame_offset;
  uint8_t flags;
} ulvomxf_cp_data_t;
ulvomxf_status_t ulvomxf_get_cp_data(ulvomxf_file_t* file, uint64_t frame, ulvomxf_cp_data_t* data);

/* PTP timestamp of the package metadata set in a content package held in memory. */
ulvomxf_status_t ulvomxf_read_ptp_timestamp(ulvomxf_file_t* file, const ulvomxf_region_t* cp, uint8_t* valid,
                                            uint32_t* seconds, uint32_t* nanoseconds);
/* Continuity count of the system item in a content package held in memory against the frame number. */
ulvomxf_status_t ulvomxf_check_smp_cont_count(ulvomxf_file_t* file, uint64_t frame, const ulvomxf_region_t* cp);

typedef struct ulvomxf_footer_index_segment {
  uint32_t edit_rate_numerator;
  uint32_t edit_rate_denominator;
  uint64_t start_position;
  uint64_t duration;
  uint32_t edit_unit_byte_count;
  uint32_t index_sid;
  uint32_t body_sid;
  uint8_t slice_count;
} ulvomxf_footer_index_segment_t;
ulvomxf_status_t ulvomxf_get_footer_index_segment_count(ulvomxf_file_t* file, uint32_t* count);
ulvomxf_status_t ulvomxf_get_footer_index_segment(ulvomxf_file_t* file, uint32_t index,
                                                  ulvomxf_footer_index_segment_t* segment);

#ifdef __cplusplus
}
#endif

#endif
