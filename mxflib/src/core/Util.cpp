/*
 * Helpers for labels, ASCII and UTF-16 text, rounding, time codes, frame rates, JSON escaping,
 * byte search and audio sample counts, plus the write stack kept in a file handle. Apart from that
 * stack and the UUID read from the kernel, they work on their arguments alone. Functions that fill
 * a caller's C string take its size with the terminator included and return a status when the room
 * runs out. Several rate functions first reduce a fraction to whole thousandths by truncating
 * division, so 30000/1001 becomes 29970, and then compare or round that number.
 */
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "ulvomxf/util.h"

using namespace ulvomxf;

namespace {

// Tens go to the high four bits and units to the low ones, so 59 becomes 0x59. v must stay below
// 100.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes one escaped or unescaped piece; false when the room (terminator kept) runs out.
struct Out {
  char* dst;
  size_t size;
  // Characters written so far. While put succeeds, n stays below size, which leaves dst[n] free
  // for the terminator.
  size_t n = 0;
  bool put(char c) {
    // Written as n + 1 because size - 1 would wrap for a size of 0. A size of 4 takes three
    // characters.
    if (n + 1 >= size) return false;
    dst[n++] = c;
    return true;
  }
};

}  // namespace

extern "C" {

void ulvomxf_ul_copy(uint8_t destination[16], const uint8_t source[16]) {
  if (!destination || !source) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "invalid call to %s", __func__);
    return;
  }
  // memmove, so the two labels may overlap.
  memmove(destination, source, 16);
}

int ulvomxf_ul_identity_check(const uint8_t a[16], const uint8_t b[16]) {
  if (!a || !b) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "invalid call to %s", __func__);
    return 0;
  }
  return memcmp(a, b, 16) == 0 ? 1 : 0;
}

// The result lasts until the next call on the same thread, so one log line can't show two labels.
// 32 hex digits, three dots and the terminator fill the 36 bytes exactly.
const char* ulvomxf_ul_pretty_format(const uint8_t ul[16]) {
  // One buffer per thread: clip handles on several threads format labels in log lines.
  thread_local char text[36];
  if (!ul) return "invalid";
  snprintf(text, sizeof text, "%02x%02x%02x%02x.%02x%02x%02x%02x.%02x%02x%02x%02x.%02x%02x%02x%02x", ul[0], ul[1],
           ul[2], ul[3], ul[4], ul[5], ul[6], ul[7], ul[8], ul[9], ul[10], ul[11], ul[12], ul[13], ul[14], ul[15]);
  return text;
}

void ulvomxf_utf16_string_clear(ulvomxf_utf16_string_t* string) {
  if (!string) return;
  memset(string, 0, sizeof *string);
}

// Stores big-endian code units without a terminator, with length in bytes: "AB" becomes 00 41 00
// 42 and length 4. After an error, length covers the characters converted so far.
ulvomxf_status_t ulvomxf_cstr_ascii_to_utf16(const char* text, ulvomxf_utf16_string_t* string) {
  ULVOMXF_CHECK_ARGS(text && string);
  uint32_t i = 0;
  for (; text[i]; ++i) {
    // The string holds 128 units. A text of exactly 128 characters ends the loop before this test,
    // so only a 129th one gets here.
    if (i == 128) {
      string->length = 256;
      return ULVOMXF_ERR_NO_SPACE;
    }
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c >= 0x80) {
      string->length = 2 * i;
      return ULVOMXF_ERR_INVALID_DATA;
    }
    string->data[2 * i] = 0;
    string->data[2 * i + 1] = c;
  }
  string->length = 2 * i;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_metadata_convert_cstr_to_utf16(const char* text, ulvomxf_utf16_string_t* string) {
  return ulvomxf_cstr_ascii_to_utf16(text, string);
}

// The buffer is kept terminated after each character, so an error still leaves the valid start of
// the text in it.
ulvomxf_status_t ulvomxf_utf16_to_cstr_ascii(const ulvomxf_utf16_string_t* string, char* buffer, uint32_t size) {
  ULVOMXF_CHECK_ARGS(string && buffer);
  if (size == 0) return ULVOMXF_ERR_NO_SPACE;
  buffer[0] = '\0';
  if (string->length % 2) return ULVOMXF_ERR_INVALID_DATA;
  // A length beyond the 256 bytes of storage is clamped so the loop can't read past the data; the
  // last return then reports it.
  const uint32_t units = (string->length > 256 ? 256 : string->length) / 2;
  for (uint32_t i = 0; i < units; ++i) {
    if (i + 1 >= size) {
      buffer[i] = '\0';
      return ULVOMXF_ERR_NO_SPACE;
    }
    const uint8_t hi = string->data[2 * i], lo = string->data[2 * i + 1];
    // A zero code unit ends the text (writers such as ffmpeg store a terminator).
    if (hi == 0 && lo == 0) return ULVOMXF_OK;
    // A nonzero high byte or a low byte above 127 is outside ASCII.
    if (hi != 0 || lo > 127) {
      buffer[i] = '\0';
      return ULVOMXF_ERR_INVALID_DATA;
    }
    buffer[i] = static_cast<char>(lo);
    buffer[i + 1] = '\0';
  }
  return string->length > 256 ? ULVOMXF_ERR_INVALID_DATA : ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_metadata_convert_utf16_to_cstr(const ulvomxf_utf16_string_t* string, char* buffer,
                                                        uint32_t size) {
  return ulvomxf_utf16_to_cstr_ascii(string, buffer, size);
}

// Gives equality as a status, not an order. Lengths count in full, so a text stored with a
// terminator differs from the same text without one. The limit of 256 is tested before memcmp,
// which would otherwise read past the data.
ulvomxf_status_t ulvomxf_utf16_strcmp(const ulvomxf_utf16_string_t* a, const ulvomxf_utf16_string_t* b) {
  ULVOMXF_CHECK_ARGS(a && b);
  if (a->length != b->length || a->length > 256 || memcmp(a->data, b->data, a->length) != 0)
    return ULVOMXF_ERR_NO_MATCHING_KEY;
  return ULVOMXF_OK;
}

// Rounds down and reports what was cut off: 1000 with alignment 512 gives 512 and remainder 488.
// The alignment need not be a power of two.
void ulvomxf_align_offset64(uint64_t* value, uint32_t alignment, uint32_t* remainder) {
  if (!value) return;
  if (remainder) *remainder = 0;
  if (alignment == 0) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "Warning: invalid alignment, probable internal error");
    return;
  }
  const uint64_t r = *value % alignment;
  *value -= r;
  if (remainder) *remainder = static_cast<uint32_t>(r);
}

void ulvomxf_align_offset32(uint32_t* value, uint32_t alignment, uint32_t* remainder) {
  if (!value) return;
  uint64_t v = *value;
  ulvomxf_align_offset64(&v, alignment, remainder);
  *value = static_cast<uint32_t>(v);
}

// Rounds up so that at least gap bytes are added, unless the value is aligned already and stays as
// it is. With alignment 512 and gap 20, 1000 becomes 1024, but 1010 becomes 1536, since 1024 would
// add only 14. The value is unchanged on overflow.
ulvomxf_status_t ulvomxf_align_size64(uint64_t* value, uint32_t alignment, uint32_t gap) {
  if (!value) return ULVOMXF_ERR_BAD_PARAMETER;
  if (alignment == 0) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "Warning: invalid alignment, probable internal error");
    return ULVOMXF_OK;
  }
  if (*value % alignment == 0) return ULVOMXF_OK;
  uint64_t least = 0;
  if (!addChecked(*value, gap, &least)) return ULVOMXF_ERR_OUT_OF_RANGE;
  const uint64_t r = least % alignment;
  uint64_t result = least;
  if (r && !addChecked(least, alignment - r, &result)) return ULVOMXF_ERR_OUT_OF_RANGE;
  *value = result;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_align_size32(uint32_t* value, uint32_t alignment, uint32_t gap) {
  if (!value) return ULVOMXF_ERR_BAD_PARAMETER;
  uint64_t v = *value;
  ulvomxf_status_t st = ulvomxf_align_size64(&v, alignment, gap);
  if (st) return st;
  // Rounding up near the top of the range can pass 32 bits, so the result is checked before it is
  // narrowed.
  if (v > UINT32_MAX) return ULVOMXF_ERR_OUT_OF_RANGE;
  *value = static_cast<uint32_t>(v);
  return ULVOMXF_OK;
}

// Writes UTC as a two-byte big-endian year, then month, day, hour, minute and second. On failure
// the eight bytes are left untouched.
void ulvomxf_unixtime_to_timestamp(uint8_t timestamp[8], int64_t unix_time) {
  if (!timestamp) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", __func__);
    return;
  }
  const time_t t = static_cast<time_t>(unix_time);
  struct tm tm {};
  // The year has to fit the two bytes written below. tm_year counts from 1900 and tm_mon from 0,
  // hence the additions.
  if (!gmtime_r(&t, &tm) || tm.tm_year + 1900 < 0 || tm.tm_year + 1900 > 65535) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "Error: %s time conversion failed", __func__);
    return;
  }
  putBe16(timestamp, static_cast<uint16_t>(tm.tm_year + 1900));
  timestamp[2] = static_cast<uint8_t>(tm.tm_mon + 1);
  timestamp[3] = static_cast<uint8_t>(tm.tm_mday);
  timestamp[4] = static_cast<uint8_t>(tm.tm_hour);
  timestamp[5] = static_cast<uint8_t>(tm.tm_min);
  timestamp[6] = static_cast<uint8_t>(tm.tm_sec);
  timestamp[7] = 0;
}

// Packs the time code as BCD bytes with the hours on top, so 01:02:03:04 is 0x01020304. A rate
// that rounds down to 0 gives 0.
uint32_t ulvomxf_tc_from_frames(uint32_t rate_milli, int drop_frame, uint64_t frames) {
  // Brings fractional rates to their nominal value: 29970 gives 29971 * 1001 / 1000000 = 30, and
  // 25000 gives 25. The + 1 makes up for the truncated thousandths; without it 29970 would come
  // out as 29.
  const uint64_t fps = (uint64_t{rate_milli} + 1) * 1001 / 1000000;
  if (fps == 0) return 0;
  uint64_t n = frames;
  uint64_t hours = 0;
  if (drop_frame) {
    // Frame numbers skipped at the start of each minute except every tenth: 2 per 30 nominal frames.
    const uint64_t drop = fps % 30 == 0 ? fps / 15 : 2;
    // At 30 nominal frames drop is 2, so a minute has 1798 frames, ten minutes 17982 and an hour
    // 107892.
    const uint64_t perMinute = 60 * fps - drop;
    const uint64_t perTenMinutes = 600 * fps - 9 * drop;
    const uint64_t perHour = 6 * perTenMinutes;
    hours = n / perHour;
    const uint64_t r = n % perHour;
    const uint64_t tens = r / perTenMinutes;
    const uint64_t rest = r % perTenMinutes;
    // Adds the skipped numbers to the frame count, so the plain division below yields the right
    // label. The first minute of each ten skips none, hence rest - drop. Frame 1799 skips 0 and
    // reads 00:00:59:29; frame 1800 gives 1798 / 1798 = 1, becomes 1802 and reads 00:01:00:02.
    uint64_t skipped = 9 * drop * tens;
    if (rest >= drop) skipped += drop * ((rest - drop) / perMinute);
    n = r + skipped;
  } else {
    hours = n / (3600 * fps);
    n %= 3600 * fps;
  }
  const uint64_t minutes = n / (60 * fps);
  n %= 60 * fps;
  const uint64_t seconds = n / fps;
  const uint64_t f = n % fps;
  // Hours wrap at 24 and frame numbers keep their last two digits, so each part fits bcd.
  return uint32_t{bcd(static_cast<uint32_t>(hours % 24))} << 24 | uint32_t{bcd(static_cast<uint32_t>(minutes))} << 16 |
         uint32_t{bcd(static_cast<uint32_t>(seconds))} << 8 | bcd(static_cast<uint32_t>(f % 100));
}

uint32_t ulvomxf_get_st0326_rate(const ulvomxf_rational_t* edit_rate) {
  if (!edit_rate) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "Error: %s called with zero pointer", __func__);
    return 0;
  }
  if (edit_rate->denominator == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "Error: %s called with invalid denominator", __func__);
    return 0;
  }
  // Truncation makes both forms of a rate match the table exactly: 24000/1001 becomes 23976. A
  // return of 0 means failure, and no table entry uses it.
  const uint64_t r = uint64_t{edit_rate->numerator} * 1000 / edit_rate->denominator;
  struct Code {
    uint64_t rate;
    uint32_t code;
  };
  static constexpr Code kCodes[] = {{24000, 2}, {23976, 3}, {25000, 4}, {30000, 6}, {29970, 7},
                                    {48000, 8}, {50000, 10}, {60000, 12}, {59940, 13}};
  for (const Code& c : kCodes)
    if (c.rate == r) return c.code;
  ulvomxf_log(ULVOMXF_LOG_ERROR, "Error: %s called with unknown rate %lu", __func__, static_cast<unsigned long>(r));
  return 0;
}

// Euclid's method: 48 and 18 go through 18, 12 and 6, 0 to the result 6. If one argument is 0 the
// other is returned, so only two zeros give 0, which a caller must not divide by.
uint32_t ulvomxf_gcd(uint32_t a, uint32_t b) {
  while (b) {
    const uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

ulvomxf_status_t ulvomxf_compare_package_umid_with_file_umid(const uint8_t package_umid[32],
                                                             const uint8_t file_umid[32]) {
  ULVOMXF_CHECK_ARGS(package_umid && file_umid);
  for (int i = 0; i < 32; ++i) {
    if (package_umid[i] == file_umid[i]) continue;
    // Byte 16 may also be one higher in the file. The cast lets the step wrap, so 0xFF in the
    // package matches 0x00.
    if (i == 16 && file_umid[i] == static_cast<uint8_t>(package_umid[i] + 1)) continue;
    return ULVOMXF_ERR_NO_MATCHING_KEY;
  }
  return ULVOMXF_OK;
}

// Failures show only in the log. If the open or read fails, uuid is untouched; if parsing fails,
// its leading bytes may already be written.
void ulvomxf_get_uuid_linux(uint8_t uuid[16]) {
  if (!uuid) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", __func__);
    return;
  }
  FILE* f = fopen("/proc/sys/kernel/random/uuid", "rb");
  if (!f) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "Error: %s device open failed", __func__);
    return;
  }
  // The kernel's text is 36 characters and a newline. It is not terminated, so the parser checks
  // pos against the array size.
  char text[37];
  const size_t n = fread(text, 1, sizeof text, f);
  fclose(f);
  if (n < sizeof text) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "Error: %s device read failed", __func__);
    return;
  }
  size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    if (pos < sizeof text && text[pos] == '-') ++pos;
    const int hi = pos + 1 < sizeof text ? hexValue(text[pos]) : -1;
    const int lo = pos + 1 < sizeof text ? hexValue(text[pos + 1]) : -1;
    if (hi < 0 || lo < 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "Error: %s parsing uuid failed at %d", __func__, static_cast<int>(pos));
      return;
    }
    uuid[i] = static_cast<uint8_t>(hi << 4 | lo);
    pos += 2;
  }
  uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x10);
}

// Returns the first match, and an empty pattern matches at the start of the buffer. The loop bound
// keeps memcmp inside the buffer, and the first-byte test avoids most calls to it.
const void* ulvomxf_memmem(const void* buffer, size_t buffer_length, const void* pattern, size_t pattern_length) {
  if (!buffer || !pattern || pattern_length > buffer_length) return nullptr;
  if (pattern_length == 0) return buffer;
  const auto* b = static_cast<const uint8_t*>(buffer);
  const auto* p = static_cast<const uint8_t*>(pattern);
  for (size_t i = 0; i + pattern_length <= buffer_length; ++i) {
    if (b[i] == p[0] && memcmp(b + i, p, pattern_length) == 0) return b + i;
  }
  return nullptr;
}

// Returns the length without the terminator. If the room runs out, the destination becomes an
// empty string rather than a cut text.
int64_t ulvomxf_str_to_json(char* destination, const char* source, size_t size) {
  ULVOMXF_CHECK_ARGS(destination && source);
  Out out{destination, size};
  for (const char* s = source; *s; ++s) {
    char esc = 0;
    switch (*s) {
      case '"': esc = '"'; break;
      case '/': esc = '/'; break;
      case '\\': esc = '\\'; break;
      case '\b': esc = 'b'; break;
      case '\t': esc = 't'; break;
      case '\n': esc = 'n'; break;
      case '\f': esc = 'f'; break;
      case '\r': esc = 'r'; break;
      default: break;
    }
    // Both characters of an escape must fit before the first is written. A quote at n = 0 needs a
    // size of 3: backslash, quote and terminator.
    const bool ok = esc ? (out.n + 2 < size && out.put('\\') && out.put(esc)) : out.put(*s);
    if (!ok) {
      if (size) destination[0] = '\0';
      return ULVOMXF_ERR_NO_SPACE;
    }
  }
  // Reached with size 0 only for an empty source, since put would have failed on a first
  // character.
  if (size == 0) return ULVOMXF_ERR_NO_SPACE;
  destination[out.n] = '\0';
  return static_cast<int64_t>(out.n);
}

// source needs no terminator; reading stops at source_length or at a zero byte, whichever comes
// first.
int64_t ulvomxf_json_to_str_n(char* destination, size_t size, const char* source, size_t source_length) {
  ULVOMXF_CHECK_ARGS(destination && source);
  Out out{destination, size};
  for (size_t i = 0; i < source_length && source[i]; ++i) {
    char c = source[i];
    // A backslash at the very end has nothing to escape and is copied as it stands. Quote, slash
    // and backslash pass through the switch unchanged.
    if (c == '\\' && i + 1 < source_length && source[i + 1]) {
      c = source[++i];
      switch (c) {
        case 'b': c = '\b'; break;
        case 't': c = '\t'; break;
        case 'n': c = '\n'; break;
        case 'f': c = '\f'; break;
        case 'r': c = '\r'; break;
        default: break;
      }
    }
    if (!out.put(c)) {
      if (size) destination[0] = '\0';
      return ULVOMXF_ERR_NO_SPACE;
    }
  }
  if (size == 0) return ULVOMXF_ERR_NO_SPACE;
  destination[out.n] = '\0';
  return static_cast<int64_t>(out.n);
}

int64_t ulvomxf_json_to_str(char* destination, const char* source, size_t size) {
  ULVOMXF_CHECK_ARGS(destination && source);
  return ulvomxf_json_to_str_n(destination, size, source, strlen(source));
}

ulvomxf_status_t ulvomxf_write_stack_push(ulvomxf_file_t* file, const ulvomxf_write_stack_entry_t* entry) {
  ULVOMXF_CHECK_ARGS(file && entry);
  if (file->write_stack_count >= ULVOMXF_WRITE_STACK_DEPTH) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no space left in stack", __func__);
    return ULVOMXF_ERR_NO_SPACE;
  }
  file->write_stack[file->write_stack_count++] = *entry;
  return ULVOMXF_OK;
}

// Takes the entry pushed last. An empty stack is logged at debug level only and leaves entry
// untouched, so a caller can pop until ULVOMXF_ERR_NOT_AVAILABLE.
ulvomxf_status_t ulvomxf_write_stack_pop(ulvomxf_file_t* file, ulvomxf_write_stack_entry_t* entry) {
  ULVOMXF_CHECK_ARGS(file && entry);
  if (file->write_stack_count == 0) {
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: no element in stack", __func__);
    return ULVOMXF_ERR_NOT_AVAILABLE;
  }
  *entry = file->write_stack[--file->write_stack_count];
  return ULVOMXF_OK;
}

// Counts 24 or 30 frames per second times a power of two up to 8. For 50/1 and 10 seconds, d is
// halved to 25 and m is 2, giving 24 * 10 * 2 = 480. A zero denominator is treated as rate 0 and
// counts 24.
uint32_t ulvomxf_calc_segment_duration(uint32_t numerator, uint32_t denominator, uint32_t seconds) {
  const uint64_t r = denominator ? uint64_t{numerator} * 1000 / denominator : 0;
  const uint64_t c = r * 1001 + 1001;
  uint64_t d = c / 1000000;
  uint64_t m = 1;
  // Rates from 31 up are halved until 30 or less is left, with m collecting the factor: 120 goes
  // to 60 and 30 with m = 4. A rate of 480 would reach m = 16 and is limited below.
  if (c >= 31000000) {
    uint64_t before = 0;
    do {
      before = d;
      m *= 2;
      d /= 2;
    } while (before > 61 && m <= 8);
  }
  if (m > 8) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "implausible frame rate %u/%u, limiting multiplier to %u", numerator,
                denominator, 8u);
    m = 8;
  }
  const uint64_t frames = (d < 26 ? 24 : 30) * uint64_t{seconds} * m;
  return frames > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(frames);
}

// Describes how many audio samples belong to each video frame: base for all frames, plus one more
// where the mask has a bit set. Length 0 means that the count is constant.
ulvomxf_status_t ulvomxf_setup_audio_sample_sequence(ulvomxf_audio_sample_sequence_t* sequence,
                                                     uint32_t sampling_numerator, uint32_t sampling_denominator,
                                                     uint32_t edit_numerator, uint32_t edit_denominator) {
  ULVOMXF_CHECK_ARGS(sequence);
  if (sampling_denominator == 0 || edit_numerator == 0 || edit_denominator == 0) return ULVOMXF_ERR_BAD_PARAMETER;
  const uint64_t r = uint64_t{edit_numerator} * 1000 / edit_denominator;
  uint32_t length = 0, mask = 0;
  switch (r) {
    case 23976: case 24000: case 25000: case 30000: case 47952: case 48000: case 50000: case 60000:
      break;
    case 29970:
      // 48000 Hz needs 1601.6 samples per frame here, so five frames share 8008. With base 1601
      // that leaves 3 extra samples, one for each bit set in 21.
      length = 5;
      mask = 21;
      break;
    case 59940:
      // At 48000 Hz the need is 800.8 per frame, or 4004 in five; base 800 leaves 4, matching the
      // four bits set in 27.
      length = 5;
      mask = 27;
      break;
    default:
      ulvomxf_log(ULVOMXF_LOG_ERROR, "Error: %s does not know edit rate %lu/%lu", __func__,
                  static_cast<unsigned long>(edit_numerator), static_cast<unsigned long>(edit_denominator));
      return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  const uint64_t base = uint64_t{sampling_numerator} * edit_denominator /
                        (uint64_t{sampling_denominator} * edit_numerator);
  sequence->base = static_cast<uint32_t>(base > UINT32_MAX ? UINT32_MAX : base);
  sequence->length = length;
  sequence->mask = mask;
  return ULVOMXF_OK;
}

uint32_t ulvomxf_audio_samples_of_frame(const ulvomxf_audio_sample_sequence_t* sequence, uint64_t frame) {
  if (!sequence) return 0;
  if (sequence->length == 0) return sequence->base;
  // The frame's place in the cycle picks a mask bit, lowest first. Mask 21 gives 1602, 1601, 1602,
  // 1601, 1602 for base 1601.
  return sequence->base + ((sequence->mask >> (frame % sequence->length)) & 1u);
}

// Space for one channel's samples of a frame plus 20 bytes, rounded up to the alignment. A result
// of 0 means failure.
uint32_t ulvomxf_audio_channel_offset(const ulvomxf_audio_sample_sequence_t* sequence, uint32_t bits_per_sample,
                                      uint32_t alignment) {
  if (!sequence) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with zero pointer", __func__);
    return 0;
  }
  // Sized for the longest frame of the cycle, so the offset is the same for all frames. Base 1601
  // at 16 bits gives 20 + 1602 * 2 = 3224, and alignment 512 makes it 3584.
  const uint64_t samples = sequence->length ? uint64_t{sequence->base} + 1 : sequence->base;
  const uint64_t bytes = 20 + samples * bits_per_sample / 8;
  if (bytes > UINT32_MAX) return 0;
  uint32_t size = static_cast<uint32_t>(bytes);
  if (ulvomxf_align_size32(&size, alignment, 20)) return 0;
  return size;
}

}  // extern "C"
