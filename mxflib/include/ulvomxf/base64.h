/* Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of the MXF library. */
#ifndef ULVOMXF_BASE64_H
#define ULVOMXF_BASE64_H

#include <stddef.h>
#include <stdint.h>

#include "ulvomxf/status.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Encodes length bytes into output (no terminator). *output_length is in/out: on entry the room in
 * output, on return the characters written, 4 * ceil(length / 3). Returns 0, -1 for null pointers,
 * -12 (nothing written) when the room is too small. */
ulvomxf_status_t ulvomxf_encode_base64(const uint8_t* bytes, size_t length, char* output, size_t* output_length);

/* Decodes text_length characters; characters outside the alphabet (blanks, line breaks, "=") are
 * skipped and the leftover bits of an incomplete group are dropped. *output_length is in/out: on
 * entry the room in output, on return the bytes produced. Returns 0, -1 for null pointers, -12 when
 * the room is too small (nothing beyond the room is written). */
ulvomxf_status_t ulvomxf_decode_base64(const char* text, size_t text_length, uint8_t* output, size_t* output_length);

/* Most bytes that decoding text_length characters can produce. */
size_t ulvomxf_base64_decoded_size_max(size_t text_length);

/* Streaming coder. The block functions may be called repeatedly; the caller provides the room:
 * encode_block writes at most 4 * ((length + 2) / 3) characters, encode_blockend at most 4, and
 * decode_block at most (length * 3) / 4 + 1 bytes. Each returns the count it wrote. */
typedef struct ulvomxf_base64_encodestate {
  uint32_t step;     /* bytes of the current 3-byte group already taken, 0 to 2 */
  uint32_t leftover; /* bits of the current group not yet written */
  uint64_t count;    /* characters written so far */
} ulvomxf_base64_encodestate;

typedef struct ulvomxf_base64_decodestate {
  uint32_t step;     /* characters of the current 4-character group already taken, 0 to 3 */
  uint32_t leftover; /* bits carried to the next byte */
  uint64_t count;    /* bytes written so far */
} ulvomxf_base64_decodestate;

void ulvomxf_base64_init_encodestate(ulvomxf_base64_encodestate* state);
size_t ulvomxf_base64_encode_block(const uint8_t* bytes, size_t length, char* output, ulvomxf_base64_encodestate* state);
/* Writes the last partial group with its "=" padding (two after one leftover byte, one after two). */
size_t ulvomxf_base64_encode_blockend(char* output, ulvomxf_base64_encodestate* state);
/* The character for a 6-bit value (only the low six bits are used). */
char ulvomxf_base64_encode_value(uint8_t value);

void ulvomxf_base64_init_decodestate(ulvomxf_base64_decodestate* state);
size_t ulvomxf_base64_decode_block(const char* text, size_t length, uint8_t* output, ulvomxf_base64_decodestate* state);
/* The 6-bit value of a character, or -1 for a character outside the alphabet. */
int ulvomxf_base64_decode_value(char c);

#ifdef __cplusplus
}
#endif

#endif
