/*
 * Serialises the KLV-coded parts of an MXF file into memory buffers: metadata sets, index table
 * segments, partition packs, fill items and the random index pack. Functions taking a
 * ulvomxf_wbuffer_t write at its data pointer and, on success, move it past what they wrote; they
 * return a byte count, or a negative code on failure. ulvomxf_write_generic_structure builds a set
 * by running the key's writer callback over the item helpers, then drains the write stack so that
 * child sets follow their parent. Index state is shared through file->wr: entries are queued there
 * and cleared once ulvomxf_write_index_segment has succeeded.
 */
#include <cinttypes>
#include <cstring>

#include "Bytes.h"
#include "FileInternal.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/setwriter.h"

using namespace ulvomxf;

namespace {

// Returns from the calling function, so it has to stand before any state is changed. The condition
// is variadic so that an expression with commas still reaches the test whole. Because file is
// tested first, the condition may dereference it. Functions returning int64_t use the macro too,
// and their callers detect failure with n < 0, so the error codes have to stay negative.
#define CHECK_WRITE_FILE(file, ...)                                          \
  do {                                                                       \
    if (!(file) || !(__VA_ARGS__)) {                                         \
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", __func__); \
      return ULVOMXF_ERR_BAD_PARAMETER;                                      \
    }                                                                        \
    if (!((file)->state_flags & ULVOMXF_STATE_WRITE_FILE)) {                 \
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no write file", __func__); \
      return ULVOMXF_ERR_WRONG_FILE_MODE;                                    \
    }                                                                        \
  } while (0)

// Returns the error code so that a caller can log and leave in one statement. The casts match the
// %lu format; where long has 32 bits, larger values are cut in the log text but not in the checks.
int64_t noRoom(const char* fn, int line, uint64_t need, uint64_t current, uint64_t max) {
  ulvomxf_log(ULVOMXF_LOG_ERROR, "%s:%d entry of len %lu does not fit, current: %lu, max: %lu", fn, line,
              static_cast<unsigned long>(need), static_cast<unsigned long>(current), static_cast<unsigned long>(max));
  return ULVOMXF_ERR_NO_SPACE;
}

// Does no check of its own: n must be at most b->remaining, or the unsigned subtraction wraps and
// later room checks pass wrongly.
void advance(ulvomxf_wbuffer_t* b, uint64_t n) {
  b->data += n;
  b->remaining -= n;
}

// Long-form BER length: 0x83 announces three length bytes. The fixed size of four bytes lets a set
// reserve the field first and fill it in once its length is known. Bits above the lowest 24 are
// dropped, so length must not exceed 0xFFFFFF. Example: 300 becomes 83 00 01 2C.
void putBer4(uint8_t* p, uint64_t length) {
  p[0] = 0x83;
  p[1] = static_cast<uint8_t>(length >> 16);
  p[2] = static_cast<uint8_t>(length >> 8);
  p[3] = static_cast<uint8_t>(length);
}

}  // namespace

extern "C" {

// Gives either a fresh id from the callback (offset -1) or one derived from the second half of the
// clip UMID. The derived form is repeatable: the same clip UMID and offset give the same id, which
// lets sets refer to each other by offset.
ulvomxf_status_t ulvomxf_write_uid(ulvomxf_file_t* file, uint8_t uid[16], int64_t offset) {
  CHECK_WRITE_FILE(file, uid);
  if (offset == -1) {
    if (!file->callbacks.generate_uuid) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no uuid callback set", __func__);
      return ULVOMXF_ERR_BAD_PARAMETER;
    }
    file->callbacks.generate_uuid(uid);
    return ULVOMXF_OK;
  }
  // The offset is spread over 4 bits of byte 0 and 6 bits of byte 7, which gives 1024 distinct
  // values. From 1024 on, the ids would repeat.
  if (offset < 0 || offset > 1023) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle offset %lu", "ulvomxf_write_transformed_umid",
                static_cast<unsigned long>(offset));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  const uint8_t* m = file->wr.clip_umid + 16;
  const uint32_t o = static_cast<uint32_t>(offset);
  // The upper part of the offset is added modulo 16 to the low nibble, and the lower part modulo
  // 64 to the low six bits of byte 7. Offset 130 adds 2 to the nibble (130 / 64) and 2 to the six
  // bits (130 & 0x3F). The masks keep carries out of the neighbouring bits.
  uid[0] = static_cast<uint8_t>((m[0] & 0xF0) | ((m[0] + o / 64) & 0x0F));
  memcpy(uid + 1, m + 1, 5);
  // Sets the high nibble to 1, the version field of a UUID, and keeps the low nibble of the
  // source.
  uid[6] = static_cast<uint8_t>(0x10 | (m[6] & 0x0F));
  uid[7] = static_cast<uint8_t>((m[7] & 0xC0) | ((m[7] + o) & 0x3F));
  // The last eight bytes are rotated: source bytes 14 and 15 come first, then 8 to 13.
  uid[8] = m[14];
  uid[9] = m[15];
  memcpy(uid + 10, m + 8, 6);
  return ULVOMXF_OK;
}

// Types 1 and 2 are variants of the clip UMID, which itself stays unchanged in file->wr, so calls
// may come in any order and be repeated.
ulvomxf_status_t ulvomxf_write_umid(ulvomxf_file_t* file, uint8_t umid[32], uint32_t type) {
  CHECK_WRITE_FILE(file, umid);
  if (type > 2) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called invalid type %lu", __func__, static_cast<unsigned long>(type));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  memcpy(umid, file->wr.clip_umid, 32);
  // Changing the first byte of the second half makes the result differ from the type 0 UMID. The
  // byte wraps from 255 to 0.
  if (type >= 1) umid[16] = static_cast<uint8_t>(umid[16] + 1);
  // Byte 12 is the length byte of a UMID; 0x33 announces the extended form. The 32 bytes written
  // here stay the same in number.
  if (type == 2 && file->wr.extended_umid) umid[12] = 0x33;
  return ULVOMXF_OK;
}

// Converts one value from host order to big-endian, with the width taken from key->length. There
// is no room check, so out needs key->length bytes, and value must point to an object of that
// size. Values are fetched with memcpy, so value need not be aligned.
int64_t ulvomxf_write_item(uint8_t* out, const ulvomxf_key_t* key, const void* value) {
  if (!out || !key || !value) return ULVOMXF_ERR_BAD_PARAMETER;
  switch (key->length) {
    case 1:
      out[0] = *static_cast<const uint8_t*>(value);
      return 1;
    case 2: {
      uint16_t v;
      memcpy(&v, value, 2);
      putBe16(out, v);
      return 2;
    }
    case 4: {
      uint32_t v;
      memcpy(&v, value, 4);
      putBe32(out, v);
      return 4;
    }
    case 8:
      // Eight bytes can mean three things. A rational is two separate 32-bit numbers, so swapping
      // it as one 64-bit integer on a little-endian host would exchange numerator and denominator.
      // A timestamp is copied byte by byte as it is already in file order.
      if (key->flags & ULVOMXF_KEY_FLAG_RATIONAL) {
        ulvomxf_rational_t r;
        memcpy(&r, value, 8);
        putBe32(out, r.numerator);
        putBe32(out + 4, r.denominator);
      } else if (key->flags & ULVOMXF_KEY_FLAG_TIMESTAMP) {
        memcpy(out, value, 8);
      } else {
        uint64_t v;
        memcpy(&v, value, 8);
        putBe64(out, v);
      }
      return 8;
    // Identifiers and UMIDs are byte strings without a byte order, hence the plain copy.
    case 16:
    case 32:
      memcpy(out, value, static_cast<size_t>(key->length));
      return key->length;
    default:
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle length %ld for key %s", __func__, static_cast<long>(key->length),
                  key->item_name);
      return ULVOMXF_ERR_INVALID_DATA;
  }
}

// Writes the bare elements without a count or size header. The caller provides 4 * count bytes at
// out. A count of 0 writes nothing and returns 0, and values may then be null.
int64_t ulvomxf_write_simple_array_items(uint8_t* out, const ulvomxf_key_t* key, const uint32_t* values, uint32_t count) {
  if (!out || !key || (!values && count)) return ULVOMXF_ERR_BAD_PARAMETER;
  if (key->length != -1) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: key has no variable length", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  for (uint32_t i = 0; i < count; ++i) putBe32(out + 4 * i, values[i]);
  return int64_t{count} * 4;
}

// Writes the tag and length in front of a value but not the value. The result already includes the
// value length, and the buffer cursor is not touched: the caller has to fill in the value and then
// advance by the returned total. Checks come before the first byte is written, so out is unchanged
// on failure.
int64_t ulvomxf_add_local_tag_header(ulvomxf_file_t* file, uint8_t* out, const ulvomxf_key_t* key, int ber,
                                     uint64_t value_length, uint64_t room) {
  CHECK_WRITE_FILE(file, out && key);
  uint8_t tag[2];
  ulvomxf_status_t st = ulvomxf_get_local_tag(file, tag, key, 1);
  // A lookup can succeed and still deliver tag 00 00, which is treated here as no tag assigned.
  if (st == ULVOMXF_OK && tag[0] == 0 && tag[1] == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no local tag for key \"%s\" found", __func__, key->item_name);
    st = ULVOMXF_ERR_NOT_AVAILABLE;
  }
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: adding local tag for key \"%s\" failed", __func__, key->item_name);
    return st;
  }
  // Two tag bytes plus either a four-byte BER length or a two-byte plain length. This decides
  // where the value begins, and the callers repeat the same 6 or 4 as their value offset.
  const uint64_t header = ber ? 6 : 4;
  // The limits follow from the length fields: 16 bits in the plain form, 24 bits in the form
  // written by putBer4. A longer value would be stored with a truncated length and make the rest
  // of the set unreadable.
  if ((!ber && value_length > 0xFFFF) || (ber && value_length > 0xFFFFFF)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: value of %s too long (%lu)", __func__, key->item_name,
                static_cast<unsigned long>(value_length));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  if (header + value_length > room) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: tag %02x%02x total length %lu > available length %lu", __func__, tag[0], tag[1],
                static_cast<unsigned long>(header + value_length), static_cast<unsigned long>(room));
    return ULVOMXF_ERR_NO_SPACE;
  }
  out[0] = tag[0];
  out[1] = tag[1];
  if (ber)
    putBer4(out + 2, value_length);
  else
    putBe16(out + 2, static_cast<uint16_t>(value_length));
  return static_cast<int64_t>(header + value_length);
}

// Copies the value as it stands, so it must already be in file byte order. With length 0 the item
// consists of its header, and value may be null.
int64_t ulvomxf_add_local_tag_bin(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key, int ber,
                                  const void* value, uint64_t length) {
  CHECK_WRITE_FILE(file, buffer && buffer->data && key && (value || length == 0));
  const int64_t total = ulvomxf_add_local_tag_header(file, buffer->data, key, ber, length, buffer->remaining);
  if (total < 0) return total;
  if (length) memcpy(buffer->data + (ber ? 6 : 4), value, length);
  advance(buffer, static_cast<uint64_t>(total));
  return total;
}

int64_t ulvomxf_add_local_tag_inc_var(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key, int ber,
                                      const void* value) {
  CHECK_WRITE_FILE(file, buffer && buffer->data && key && value);
  if (key->length < 1) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle length %ld for key %s", __func__, static_cast<long>(key->length),
                key->item_name);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // Big enough for the longest item ulvomxf_write_item accepts, 32 bytes; other lengths are
  // rejected there before anything is copied. Encoding into a local array first means a bad value
  // leaves the buffer untouched.
  uint8_t encoded[32];
  const int64_t n = ulvomxf_write_item(encoded, key, value);
  if (n < 0) return n;
  return ulvomxf_add_local_tag_bin(file, buffer, key, ber, encoded, static_cast<uint64_t>(n));
}

// Writes an MXF batch: element count, element size, then the elements, which must lie back to back
// and already be big-endian. Ten elements of 6 bytes give a value of 8 + 60 = 68 bytes, and 72
// bytes in total with a plain header.
int64_t ulvomxf_add_local_tag_batch(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key, int ber,
                                    uint32_t count, uint32_t element_size, const void* elements) {
  CHECK_WRITE_FILE(file, buffer && buffer->data && key && (elements || count == 0));
  // Widened before multiplying, since a product of two 32-bit values could wrap and slip past the
  // length check.
  const uint64_t length = 8 + uint64_t{count} * element_size;
  const int64_t total = ulvomxf_add_local_tag_header(file, buffer->data, key, ber, length, buffer->remaining);
  if (total < 0) return total;
  uint8_t* v = buffer->data + (ber ? 6 : 4);
  putBe32(v, count);
  putBe32(v + 4, element_size);
  // An empty batch still carries its 8-byte header, with no copy from elements, which may be null.
  if (length > 8) memcpy(v + 8, elements, length - 8);
  advance(buffer, static_cast<uint64_t>(total));
  return total;
}

// Universal sets carry the full 16-byte key in front of each item instead of a two-byte local tag,
// so no file and no tag lookup are needed. A 4-byte item takes 16 + 4 + 4 = 24 bytes.
int64_t ulvomxf_write_universal_set_item(ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key, const void* value) {
  if (!buffer || !buffer->data || !key || !value) return ULVOMXF_ERR_BAD_PARAMETER;
  const char* fn = __func__;
  if (buffer->remaining < 16) return noRoom(fn, __LINE__, 16, 0, buffer->remaining);
  if (buffer->remaining < 20) return noRoom(fn, __LINE__, 20, 16, buffer->remaining);
  // Lengths below 1 are caught first, because a cast of -1 to unsigned would spoil the comparison.
  if (key->length < 1 || buffer->remaining < 20 + static_cast<uint64_t>(key->length))
    return noRoom(fn, __LINE__, 20 + static_cast<uint64_t>(key->length > 0 ? key->length : 0), 20, buffer->remaining);
  memcpy(buffer->data, key->ul, 16);
  putBer4(buffer->data + 16, static_cast<uint64_t>(key->length));
  const int64_t n = ulvomxf_write_item(buffer->data + 20, key, value);
  if (n < 0) return n;
  // The cursor moves after the value has been encoded. If the item writer rejects the length, the
  // key and BER bytes already stored lie beyond the cursor and are overwritten by the next item.
  advance(buffer, 20 + static_cast<uint64_t>(n));
  return 20 + n;
}

int64_t ulvomxf_write_universal_set_array(ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key, const uint32_t* values,
                                          uint32_t count) {
  if (!buffer || !buffer->data || !key || (!values && count)) return ULVOMXF_ERR_BAD_PARAMETER;
  if (key->length != -1) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: key has no variable length", "ulvomxf_write_simple_array_items");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint64_t total = 24 + uint64_t{count} * 4;
  if (total > buffer->remaining) return noRoom(__func__, __LINE__, total, 0, buffer->remaining);
  memcpy(buffer->data, key->ul, 16);
  putBer4(buffer->data + 16, 8 + uint64_t{count} * 4);
  putBe32(buffer->data + 20, count);
  putBe32(buffer->data + 24, 4);
  ulvomxf_write_simple_array_items(buffer->data + 28, key, values, count);
  advance(buffer, total);
  return static_cast<int64_t>(total);
}

// Writes one set and then the sets queued behind it. The instance uid comes first, made from
// uid_offset as in ulvomxf_write_uid; the key's writer adds the remaining items. The return value
// counts parent and children together. If a child fails, the parent has already been added to the
// buffer.
int64_t ulvomxf_write_generic_structure(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key,
                                        int64_t uid_offset, void* context) {
  CHECK_WRITE_FILE(file, buffer && buffer->data && key);
  // Byte 5 of the key tells how items inside the set are coded; 0x13 selects four-byte BER
  // lengths, other values the two-byte form.
  const bool ber = key->ul[5] == 0x13;
  // Set key and length take 20 bytes, and the instance uid item takes 6 + 16 or 4 + 16. This check
  // also keeps the subtraction of 20 below from wrapping.
  const uint64_t head = 20 + (ber ? 22 : 20);
  if (buffer->remaining < head) return noRoom(__func__, __LINE__, head, 0, buffer->remaining);
  uint8_t* start = buffer->data;
  memcpy(start, key->ul, 16);
  // A second cursor behind the space kept for key and length. The real buffer stays where it is
  // until the set is complete, so a failing writer leaves it unmoved.
  ulvomxf_wbuffer_t items{start + 20, buffer->remaining - 20};
  uint8_t uid[16];
  ulvomxf_status_t st = ulvomxf_write_uid(file, uid, uid_offset);
  if (st) return st;
  int64_t n = ulvomxf_add_local_tag_bin(file, &items, &ulvomxf_key_instance_uid, ber, uid, 16);
  if (n < 0) return n;
  if (key->writer) {
    n = key->writer(file, &items, context);
    if (n < 0) return n;
  }
  // Measured from the cursor, not from the writer's return value, so a writer must advance items
  // for its output to count.
  const uint64_t length = static_cast<uint64_t>(items.data - start) - 20;
  if (length > 0xFFFFFF) return ULVOMXF_ERR_OUT_OF_RANGE;
  putBer4(start + 16, length);
  const uint64_t total = 20 + length;
  advance(buffer, total);
  // Child sets queued by the set writer follow their parent.
  int64_t written = static_cast<int64_t>(total);
  // The writer callbacks may push further sets, and each child drains the stack in its own call,
  // so descendants are normally written by nested calls before this loop tests the count again.
  while (file->write_stack_count > 0) {
    const int64_t child = ulvomxf_write_stack_process(file, buffer);
    if (child < 0) return child;
    written += child;
  }
  return written;
}

// Returns 0 when nothing could be popped, which a caller adds to its total without harm. The
// entry's selector serves as the uid offset, so the child gets the id that its parent can compute
// for a reference.
int64_t ulvomxf_write_stack_process(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer) {
  CHECK_WRITE_FILE(file, buffer);
  ulvomxf_write_stack_entry_t e{};
  if (ulvomxf_write_stack_pop(file, &e) != ULVOMXF_OK) return 0;
  return ulvomxf_write_generic_structure(file, buffer, e.key, static_cast<int64_t>(e.instance_selector), e.item_context);
}

// Stores the entry already in file layout: three single bytes, an 8-byte stream offset at 3 and a
// 4-byte slice offset at 11, 15 bytes in total. The slice offset comes last so that
// ulvomxf_write_its can drop it by copying 11 bytes. A full queue is an error; a segment has to be
// written to empty it.
ulvomxf_status_t ulvomxf_add_pending_index_entry(ulvomxf_file_t* file, int8_t temporal_offset, int8_t key_frame_offset,
                                                 uint8_t flags, uint64_t stream_offset, uint32_t slice_offset) {
  CHECK_WRITE_FILE(file, true);
  if (file->wr.pending_count >= ULVOMXF_MAX_PENDING_INDEX_ENTRIES) return ULVOMXF_ERR_NO_SPACE;
  uint8_t* e = file->wr.pending[file->wr.pending_count++];
  e[0] = static_cast<uint8_t>(temporal_offset);
  e[1] = static_cast<uint8_t>(key_frame_offset);
  e[2] = flags;
  putBe64(e + 3, stream_offset);
  putBe32(e + 11, slice_offset);
  return ULVOMXF_OK;
}

// Adds the items of one index table segment and has the signature of a set writer callback. It
// reads the state in file->wr without changing it; start position and queue are updated by
// ulvomxf_write_index_segment after success. On an error, items written so far remain before the
// cursor, and the enclosing set discards them.
int64_t ulvomxf_write_its(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void*) {
  CHECK_WRITE_FILE(file, buffer);
  ulvomxf_writer_state& w = file->wr;
  const uint8_t* before = buffer->data;
  int64_t n = 0;
  // With queued entries the segment covers just those frames. Without them the frame count is
  // known to be final only while finalising, so before that the duration is written as 0.
  const uint64_t duration = w.pending_count ? w.pending_count : (w.finalising ? w.frame_count : 0);
  const uint32_t bodySid = 1, indexSid = 2;
  if ((n = ulvomxf_add_local_tag_inc_var(file, buffer, &ulvomxf_key_index_edit_rate, 0, &w.edit_rate)) < 0) return n;
  if ((n = ulvomxf_add_local_tag_inc_var(file, buffer, &ulvomxf_key_index_start_position, 0, &w.index_start_position)) < 0) return n;
  if ((n = ulvomxf_add_local_tag_inc_var(file, buffer, &ulvomxf_key_index_duration, 0, &duration)) < 0) return n;
  if ((n = ulvomxf_add_local_tag_inc_var(file, buffer, &ulvomxf_key_edit_unit_byte_count, 0, &w.sizes.total)) < 0) return n;
  if ((n = ulvomxf_add_local_tag_inc_var(file, buffer, &ulvomxf_key_body_sid, 0, &bodySid)) < 0) return n;
  if ((n = ulvomxf_add_local_tag_inc_var(file, buffer, &ulvomxf_key_index_sid, 0, &indexSid)) < 0) return n;
  if ((n = ulvomxf_add_local_tag_inc_var(file, buffer, &ulvomxf_key_slice_count, 0, &w.slice_count)) < 0) return n;
  // Delta entries: system item, picture, sound streams, data stream.
  uint8_t deltas[ULVOMXF_MAX_DELTA_ENTRIES][6] = {};
  uint32_t count = 0;
  uint8_t slice = 0;
  // Appends one delta entry: position table index, slice number and byte offset inside that slice.
  // It returns false when the table is full.
  auto add = [&](int8_t pos, uint8_t s, uint32_t delta) {
    if (count >= ULVOMXF_MAX_DELTA_ENTRIES) return false;
    deltas[count][0] = static_cast<uint8_t>(pos);
    deltas[count][1] = s;
    putBe32(deltas[count] + 2, delta);
    ++count;
    return true;
  };
  if (w.system_item) add(0, 0, 0);
  // In MXF, a position table index of -1 marks an element whose frames need temporal reordering.
  add(static_cast<int8_t>(w.mpeg_picture ? -1 : 0), slice, w.sizes.header_len);
  // A total of 0 means the edit units vary in size. Whatever follows the picture then has no
  // constant offset from the start of the edit unit, so it moves to slice 1 and its offsets start
  // again at 0.
  if (w.sizes.total == 0) ++slice;
  uint32_t sound = w.sizes.total ? w.sizes.audio_offset : 0;
  // Streams follow each other at equal distances. With an audio offset of 1000 and an item size of
  // 200, two streams get 1000 and 1200 at constant size, or 0 and 200 in their own slice.
  for (uint32_t i = 0; i < w.audio_streams; ++i) {
    if (!add(0, slice, sound)) return ULVOMXF_ERR_NO_SPACE;
    sound += w.sizes.audio_item_size;
  }
  if (w.data_streams) {
    // Data follows the sound, so its offset is the start of the sound plus its total size. Without
    // sound it is found from the end of a constant-size edit unit, or sits at 0 in its slice.
    const uint32_t delta = w.audio_streams ? (w.sizes.total ? w.sizes.audio_offset : 0) + w.sizes.audio_total
                                           : (w.sizes.total ? w.sizes.total - w.sizes.data_size : 0);
    if (!add(0, slice, delta)) return ULVOMXF_ERR_NO_SPACE;
  }
  if ((n = ulvomxf_add_local_tag_batch(file, buffer, &ulvomxf_key_delta_entry_array, 0, count, 6, deltas)) < 0) return n;
  if (w.per_frame_entries && w.pending_count) {
    // Entries are stored with 15 bytes and shortened to 11 when there are no slices. That is why
    // they are copied row by row here instead of going through ulvomxf_add_local_tag_batch, which
    // expects adjacent elements.
    const uint32_t size = w.slice_count ? 15 : 11;
    uint8_t* entries = nullptr;
    // The two-byte length limits one array to 4368 entries of 15 bytes or 5957 of 11; the header
    // call rejects more.
    const uint64_t length = 8 + uint64_t{w.pending_count} * size;
    const int64_t total = ulvomxf_add_local_tag_header(file, buffer->data, &ulvomxf_key_index_entry_array, 0, length, buffer->remaining);
    if (total < 0) return total;
    entries = buffer->data + 4;
    putBe32(entries, w.pending_count);
    putBe32(entries + 4, size);
    for (uint32_t i = 0; i < w.pending_count; ++i) memcpy(entries + 8 + uint64_t{i} * size, w.pending[i], size);
    buffer->data += total;
    buffer->remaining -= static_cast<uint64_t>(total);
  }
  return static_cast<int64_t>(buffer->data - before);
}

// Writes the segment and commits the index state. The order matters: the duration is taken before
// the queue is cleared, and both updates wait for success, so the queue survives a failed write.
int64_t ulvomxf_write_index_segment(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer) {
  CHECK_WRITE_FILE(file, buffer);
  // A second picture stream with constant sizes is not handled (one picture stream is written).
  const uint64_t duration = file->wr.pending_count ? file->wr.pending_count : (file->wr.finalising ? file->wr.frame_count : 0);
  const int64_t n = ulvomxf_write_generic_structure(file, buffer, &ulvomxf_key_index_table, -1, nullptr);
  if (n < 0) return n;
  file->wr.index_start_position += duration;
  file->wr.pending_count = 0;
  return n;
}

}  // extern "C"

extern "C" {

// Writes a partition pack with its fields at fixed offsets, followed by the essence container
// labels. The size depends on the label count alone: two containers plus the multiple mappings
// label give 108 + 3 * 16 = 156 bytes, with 136 stored as the BER length.
int64_t ulvomxf_write_partition_pack(ulvomxf_wbuffer_t* buffer, const ulvomxf_partition_values_t* v) {
  if (!buffer || !buffer->data || !v || (!v->containers && v->container_count)) return ULVOMXF_ERR_BAD_PARAMETER;
  // Kind and status become bytes 13 and 14 of the key. Kinds 2, 3 and 4 are header, body and
  // footer partition.
  if (v->kind < 2 || v->kind > 4 || v->status < 1 || v->status > 4) return ULVOMXF_ERR_OUT_OF_RANGE;
  const uint32_t labels = v->container_count + (v->list_multiple_mappings ? 1 : 0);
  if (labels > 64) return ULVOMXF_ERR_OUT_OF_RANGE;
  const uint64_t total = 108 + uint64_t{labels} * 16;
  if (total > buffer->remaining) return noRoom(__func__, __LINE__, total, 0, buffer->remaining);
  uint8_t* p = buffer->data;
  memset(p, 0, total);
  memcpy(p, ulvomxf_key_header_partition_pack.ul, 16);
  p[13] = v->kind;
  p[14] = v->status;
  putBer4(p + 16, total - 20);
  putBe16(p + 20, 1);
  putBe16(p + 22, 3);
  putBe32(p + 24, v->kag_size);
  putBe64(p + 28, v->this_partition);
  putBe64(p + 36, v->previous_partition);
  putBe64(p + 44, v->footer_partition);
  putBe64(p + 52, v->header_byte_count);
  putBe64(p + 60, v->index_byte_count);
  putBe32(p + 68, v->index_sid);
  putBe64(p + 72, v->body_offset);
  putBe32(p + 80, v->body_sid);
  static constexpr uint8_t kOp1a[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                        0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00};
  memcpy(p + 84, kOp1a, 16);
  // The labels form a batch: count, element size 16, then the labels. The count has to include the
  // multiple mappings label, which is written first.
  putBe32(p + 100, labels);
  putBe32(p + 104, 16);
  uint8_t* l = p + 108;
  if (v->list_multiple_mappings) {
    memcpy(l, ulvomxf_key_smpte_generic_essence_multiple_mappings_container.ul, 16);
    l += 16;
  }
  for (uint32_t i = 0; i < v->container_count; ++i, l += 16) memcpy(l, v->containers[i], 16);
  advance(buffer, total);
  return static_cast<int64_t>(total);
}

// Writes a fill item that occupies exactly total bytes, header included. The key and a four-byte
// length need 20 bytes, so a smaller gap cannot be filled; exactly 20 gives a fill item with an
// empty value.
int64_t ulvomxf_write_fill(ulvomxf_wbuffer_t* buffer, uint64_t total) {
  if (!buffer || !buffer->data) return ULVOMXF_ERR_BAD_PARAMETER;
  if (total < 20 || total - 20 > 0xFFFFFF) return ULVOMXF_ERR_OUT_OF_RANGE;
  if (total > buffer->remaining) return noRoom(__func__, __LINE__, total, 0, buffer->remaining);
  uint8_t fs = 4;
  const int64_t head = ulvomxf_write_filler_header(buffer->data, total - 20, &fs);
  if (head < 0) return head;
  // Fill values are zero: no stale bytes reach the file.
  memset(buffer->data + head, 0, total - static_cast<uint64_t>(head));
  advance(buffer, total);
  return static_cast<int64_t>(total);
}

// Lists the partitions in the order given, 12 bytes each. Three entries give 20 + 36 + 4 = 60
// bytes. The upper limit keeps the length within the three bytes of putBer4: a million entries
// need about 12 million bytes.
int64_t ulvomxf_write_random_index_pack(ulvomxf_wbuffer_t* buffer, const ulvomxf_rip_entry_t* entries, uint32_t count) {
  if (!buffer || !buffer->data || (!entries && count)) return ULVOMXF_ERR_BAD_PARAMETER;
  if (count < 2 || count > 1000000) return ULVOMXF_ERR_OUT_OF_RANGE;
  const uint64_t total = 20 + uint64_t{count} * 12 + 4;
  if (total > buffer->remaining) return noRoom(__func__, __LINE__, total, 0, buffer->remaining);
  uint8_t* p = buffer->data;
  memcpy(p, ulvomxf_key_random_index_pack.ul, 16);
  putBer4(p + 16, total - 20);
  for (uint32_t i = 0; i < count; ++i) {
    putBe32(p + 20 + i * 12, entries[i].body_sid);
    putBe64(p + 24 + i * 12, entries[i].byte_offset);
  }
  // The pack ends with its own overall length, key included, so that a reader can take the last
  // four bytes of the file and step back to its start.
  putBe32(p + total - 4, static_cast<uint32_t>(total));
  advance(buffer, total);
  return static_cast<int64_t>(total);
}

}  // extern "C"
