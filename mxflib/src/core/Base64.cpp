/*
 * Base64 encoding and decoding, as resumable block functions and as one-shot calls. The block
 * functions keep the position within a group and the unused bits in a state object, so input may
 * be cut at any byte. Encoding runs init, any number of blocks, then blockend, which writes the
 * padding; decoding has no closing step. The block functions do not know the output size, whereas
 * ulvomxf_encode_base64 and ulvomxf_decode_base64 check the room before writing.
 */
#include "ulvomxf/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

extern "C" {

char ulvomxf_base64_encode_value(uint8_t value) { return kAlphabet[value & 0x3F]; }

// Returns -1 for padding, line breaks and other characters outside the alphabet, which the decoder
// takes as a sign to skip them.
int ulvomxf_base64_decode_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

void ulvomxf_base64_init_encodestate(ulvomxf_base64_encodestate* state) {
  if (!state) return;
  state->step = 0;
  state->leftover = 0;
  state->count = 0;
}

// Each step emits the bits that are complete and keeps the rest, already shifted into place for
// the next character. The bytes of "Man" give T with leftover 16, W with leftover 4, then F and u.
// At step 2 a single byte yields two characters. No terminating zero is written.
size_t ulvomxf_base64_encode_block(const uint8_t* bytes, size_t length, char* output,
                                   ulvomxf_base64_encodestate* state) {
  if (!bytes || !output || !state) return 0;
  size_t written = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint32_t b = bytes[i];
    switch (state->step) {
      case 0:
        output[written++] = kAlphabet[b >> 2];
        state->leftover = (b & 0x03) << 4;
        state->step = 1;
        break;
      case 1:
        output[written++] = kAlphabet[state->leftover | (b >> 4)];
        state->leftover = (b & 0x0F) << 2;
        state->step = 2;
        break;
      default:
        output[written++] = kAlphabet[state->leftover | (b >> 6)];
        output[written++] = kAlphabet[b & 0x3F];
        state->leftover = 0;
        state->step = 0;
        break;
    }
  }
  state->count += written;
  return written;
}

// Flushes an incomplete group: three characters after one spare byte, two after two, none at a
// group boundary. The byte "M" alone ends up as TQ==. Step and leftover are reset, while count
// keeps the running total.
size_t ulvomxf_base64_encode_blockend(char* output, ulvomxf_base64_encodestate* state) {
  if (!output || !state) return 0;
  size_t written = 0;
  if (state->step == 1) {
    output[written++] = kAlphabet[state->leftover];
    output[written++] = '=';
    output[written++] = '=';
  } else if (state->step == 2) {
    output[written++] = kAlphabet[state->leftover];
    output[written++] = '=';
  }
  state->step = 0;
  state->leftover = 0;
  state->count += written;
  return written;
}

void ulvomxf_base64_init_decodestate(ulvomxf_base64_decodestate* state) {
  if (!state) return;
  state->step = 0;
  state->leftover = 0;
  state->count = 0;
}

// Reverses the encoder: "TWFu" gives 76 as leftover, then the bytes 77, 97 and 110. Bits left at
// the end are kept in the state and not written. Padding is skipped without resetting the step, so
// the state must be initialised again before another text.
size_t ulvomxf_base64_decode_block(const char* text, size_t length, uint8_t* output,
                                   ulvomxf_base64_decodestate* state) {
  if (!text || !output || !state) return 0;
  size_t written = 0;
  for (size_t i = 0; i < length; ++i) {
    const int v = ulvomxf_base64_decode_value(text[i]);
    if (v < 0) continue;
    const uint32_t u = static_cast<uint32_t>(v);
    switch (state->step) {
      case 0:
        state->leftover = u << 2;
        state->step = 1;
        break;
      case 1:
        output[written++] = static_cast<uint8_t>(state->leftover | (u >> 4));
        state->leftover = (u & 0x0F) << 4;
        state->step = 2;
        break;
      case 2:
        output[written++] = static_cast<uint8_t>(state->leftover | (u >> 2));
        state->leftover = (u & 0x03) << 6;
        state->step = 3;
        break;
      default:
        output[written++] = static_cast<uint8_t>(state->leftover | u);
        state->leftover = 0;
        state->step = 0;
        break;
    }
  }
  state->count += written;
  return written;
}

// An upper bound: 10 characters give 6 + 2 = 8, though they hold at most 7 bytes. Dividing first
// keeps the calculation from overflowing.
size_t ulvomxf_base64_decoded_size_max(size_t text_length) { return text_length / 4 * 3 + (text_length % 4); }

// On entry output_length holds the capacity, on success the number of characters written without a
// terminating zero. It is left alone on failure.
ulvomxf_status_t ulvomxf_encode_base64(const uint8_t* bytes, size_t length, char* output, size_t* output_length) {
  if (!output || !output_length || (!bytes && length != 0)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  // Keeps the size below from wrapping: at this limit the rounded-up result is still no more than
  // SIZE_MAX.
  if (length > (SIZE_MAX / 4) * 3 - 2) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid length %zu", __func__, length);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  // Rounds up to whole groups, so 4 bytes need 6 / 3 * 4 = 8 characters.
  const size_t needed = (length + 2) / 3 * 4;
  if (needed > *output_length) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: not enough space (%zu of %zu)", __func__, *output_length, needed);
    return ULVOMXF_ERR_NO_SPACE;
  }
  ulvomxf_base64_encodestate state;
  ulvomxf_base64_init_encodestate(&state);
  size_t n = length ? ulvomxf_base64_encode_block(bytes, length, output, &state) : 0;
  n += ulvomxf_base64_encode_blockend(output + n, &state);
  *output_length = n;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_decode_base64(const char* text, size_t text_length, uint8_t* output, size_t* output_length) {
  if (!output_length || (!text && text_length != 0) || (!output && *output_length != 0)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  // Count the bytes first so that nothing is written beyond the room.
  size_t symbols = 0;
  for (size_t i = 0; i < text_length; ++i)
    if (ulvomxf_base64_decode_value(text[i]) >= 0) ++symbols;
  // Two symbols left over hold one byte and three hold two; a single one holds no full byte. Seven
  // symbols give 3 + 2 = 5 bytes.
  const size_t produced = symbols / 4 * 3 + (symbols % 4 == 0 ? 0 : symbols % 4 - 1);
  if (produced > *output_length) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: not enough space (%zu of %zu)", __func__, *output_length, produced);
    return ULVOMXF_ERR_NO_SPACE;
  }
  ulvomxf_base64_decodestate state;
  ulvomxf_base64_init_decodestate(&state);
  *output_length = produced ? ulvomxf_base64_decode_block(text, text_length, output, &state) : 0;
  return ULVOMXF_OK;
}

}  // extern "C"
