/* Small shared functions: labels, UTF-16 text, alignment, time and rates, UMIDs, JSON text escaping,
 * the write stack, segment durations and audio cadences. */
#ifndef ULVOMXF_UTIL_H
#define ULVOMXF_UTIL_H

#include "ulvomxf/keys.h"

#ifdef __cplusplus
extern "C" {
#endif

void ulvomxf_ul_copy(uint8_t destination[16], const uint8_t source[16]);
/* 1 when all 16 bytes are equal (no mask), else 0. */
int ulvomxf_ul_identity_check(const uint8_t a[16], const uint8_t b[16]);
/* The label as "060e2b34.01010101.01011502.00000000" in a buffer of the calling thread, valid until
 * that thread's next call; "invalid" for null. */
const char* ulvomxf_ul_pretty_format(const uint8_t ul[16]);

void ulvomxf_utf16_string_clear(ulvomxf_utf16_string_t* string);
/* ASCII to big-endian UTF-16: -9 at a byte of 0x80 or above (count of what was converted), -12 after
 * 128 characters (count 256). */
ulvomxf_status_t ulvomxf_cstr_ascii_to_utf16(const char* text, ulvomxf_utf16_string_t* string);
ulvomxf_status_t ulvomxf_metadata_convert_cstr_to_utf16(const char* text, ulvomxf_utf16_string_t* string);
/* UTF-16 to zero-terminated ASCII: -12 when the buffer is too small (size - 1 characters kept), -9 for an
 * odd count or a code unit outside 1 to 127 (terminated where it got to). */
ulvomxf_status_t ulvomxf_utf16_to_cstr_ascii(const ulvomxf_utf16_string_t* string, char* buffer, uint32_t size);
ulvomxf_status_t ulvomxf_metadata_convert_utf16_to_cstr(const ulvomxf_utf16_string_t* string, char* buffer,
                                                        uint32_t size);
/* 0 when counts and bytes are equal, -6 otherwise. */
ulvomxf_status_t ulvomxf_utf16_strcmp(const ulvomxf_utf16_string_t* a, const ulvomxf_utf16_string_t* b);

/* Round down to a multiple of the alignment; *remainder (optional) gets what was cut off. */
void ulvomxf_align_offset64(uint64_t* value, uint32_t alignment, uint32_t* remainder);
void ulvomxf_align_offset32(uint32_t* value, uint32_t alignment, uint32_t* remainder);
/* An unaligned value rises to the smallest multiple of the alignment at least `gap` above it; an aligned
 * value stays. -2 when the result does not fit. */
ulvomxf_status_t ulvomxf_align_size32(uint32_t* value, uint32_t alignment, uint32_t gap);
ulvomxf_status_t ulvomxf_align_size64(uint64_t* value, uint32_t alignment, uint32_t gap);

/* MXF timestamp (UTC, fraction 0) of a Unix time. */
void ulvomxf_unixtime_to_timestamp(uint8_t timestamp[8], int64_t unix_time);
/* Packed BCD timecode of a frame count at a rate in thousandths of frames per second. Drop frame skips
 * 2 frame numbers per minute at 30 fps nominal and 4 at 60, except every tenth minute. */
uint32_t ulvomxf_tc_from_frames(uint32_t rate_milli, int drop_frame, uint64_t frames);
/* Content-package rate code (2 for 24, 3 for 23.976, ...), 0 for an unknown rate. */
uint32_t ulvomxf_get_st0326_rate(const ulvomxf_rational_t* edit_rate);
uint32_t ulvomxf_gcd(uint32_t a, uint32_t b);

/* 0 when the UMIDs are equal, also when byte 16 of the file UMID is one more than the package's. */
ulvomxf_status_t ulvomxf_compare_package_umid_with_file_umid(const uint8_t package_umid[32], const uint8_t file_umid[32]);
/* A UUID from /proc/sys/kernel/random/uuid with version nibble 1. */
void ulvomxf_get_uuid_linux(uint8_t uuid[16]);
/* First occurrence of the pattern, or null; an empty pattern matches at the start. */
const void* ulvomxf_memmem(const void* buffer, size_t buffer_length, const void* pattern, size_t pattern_length);

/* JSON string escaping of a zero-terminated text into `size` bytes (terminator included). Returns the
 * bytes written without the terminator, -12 when it does not fit (the output is then empty), -1 for null. */
int64_t ulvomxf_str_to_json(char* destination, const char* source, size_t size);
/* Undoes the escapes of a zero-terminated JSON string body into `size` bytes; same results. */
int64_t ulvomxf_json_to_str(char* destination, const char* source, size_t size);
/* The same for a source of known length that need not be terminated. */
int64_t ulvomxf_json_to_str_n(char* destination, size_t size, const char* source, size_t source_length);

/* Write stack of a write file (at most 64 entries). */
typedef struct ulvomxf_write_stack_entry {
  const ulvomxf_key_t* key;
  uint64_t instance_selector;
  uint8_t item_context[56];
} ulvomxf_write_stack_entry_t;
ulvomxf_status_t ulvomxf_write_stack_push(ulvomxf_file_t* file, const ulvomxf_write_stack_entry_t* entry);
ulvomxf_status_t ulvomxf_write_stack_pop(ulvomxf_file_t* file, ulvomxf_write_stack_entry_t* entry);

/* Frames per body partition for an edit rate and a partition duration in seconds. */
uint32_t ulvomxf_calc_segment_duration(uint32_t numerator, uint32_t denominator, uint32_t seconds);

typedef struct ulvomxf_audio_sample_sequence {
  uint32_t reserved[2];
  uint32_t base;    /* samples per frame */
  uint32_t length;  /* cadence length in frames, 0 when every frame has `base` */
  uint32_t mask;    /* bit i: frame i of the cadence has one sample more */
} ulvomxf_audio_sample_sequence_t;
/* -1 for null pointers, a zero sampling-rate denominator or zero edit-rate numerator; -2 for an edit
 * rate without a known cadence. */
ulvomxf_status_t ulvomxf_setup_audio_sample_sequence(ulvomxf_audio_sample_sequence_t* sequence,
                                                     uint32_t sampling_numerator, uint32_t sampling_denominator,
                                                     uint32_t edit_numerator, uint32_t edit_denominator);
/* Samples of frame `frame` of the cadence. */
uint32_t ulvomxf_audio_samples_of_frame(const ulvomxf_audio_sample_sequence_t* sequence, uint64_t frame);
/* Bytes of one channel's sound element: 20 bytes of key and length plus the largest frame's samples,
 * raised to the alignment with room for a fill item. 0 for a null record. */
uint32_t ulvomxf_audio_channel_offset(const ulvomxf_audio_sample_sequence_t* sequence, uint32_t bits_per_sample,
                                      uint32_t alignment);

#ifdef __cplusplus
}
#endif

#endif
