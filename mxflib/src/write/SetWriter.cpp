/*
 * Encodes the structural parts of an MXF file, from partition packs and primer to metadata sets,
 * index segments and system items, into a caller's buffer. A metadata set goes through
 * ulvomxf_write_generic_structure, which writes label and instance UID, lets the key's writer add
 * the items and then writes the children that the writer queued on the file's write stack. A
 * reference and its target agree because both derive the UID from the same offset in
 * ulvomxf_write_uid. The primer, which lists the local tags, belongs before the sets. Writers
 * return the bytes written or a negative status.
 */
#include <cinttypes>
#include <cstring>

#include "core/Bytes.h"
#include "write/SetWriterItems.h"
#include "core/FileInternal.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/setwriter.h"
#include "ulvomxf/partition_writer.h"
#include "ulvomxf/primer_writer.h"
#include "ulvomxf/system_item_writer.h"

using namespace ulvomxf;

namespace {

// Logs and returns the error in one expression, so a check can return it directly. The caller
// passes its own __LINE__, because here it would name this function's line.
int64_t noRoom(const char* fn, int line, uint64_t need, uint64_t current, uint64_t max) {
  ulvomxf_log(ULVOMXF_LOG_ERROR, "%s:%d entry of len %lu does not fit, current: %lu, max: %lu", fn, line,
              static_cast<unsigned long>(need), static_cast<unsigned long>(current), static_cast<unsigned long>(max));
  return ULVOMXF_ERR_NO_SPACE;
}

// Makes no check of its own; callers have to prove that n bytes fit first.
void advance(ulvomxf_wbuffer_t* b, uint64_t n) {
  b->data += n;
  b->remaining -= n;
}

// Fixed four-byte BER length: 57 becomes 83 00 00 39. The fixed size lets a set leave the field
// open and fill it in when its length is known. Lengths above 0xFFFFFF do not fit.
void putBer4(uint8_t* p, uint64_t length) {
  p[0] = 0x83;
  p[1] = static_cast<uint8_t>(length >> 16);
  p[2] = static_cast<uint8_t>(length >> 8);
  p[3] = static_cast<uint8_t>(length);
}

}  // namespace

extern "C" {

// Offset -1 asks the callback for a fresh UUID. Offsets 0 to 1023 derive one from the second half
// of the clip UMID, so the same offset gives the same UID again as long as that UMID stays
// unchanged. Writers use this to refer to a set before it exists.
ulvomxf_status_t ulvomxf_write_uid(ulvomxf_file_t* file, uint8_t uid[16], int64_t offset) {
  ULVOMXF_CHECK_WRITE_FILE(file, uid);
  if (offset == -1) {
    if (!file->callbacks.generate_uuid) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no uuid callback set", __func__);
      return ULVOMXF_ERR_BAD_PARAMETER;
    }
    file->callbacks.generate_uuid(uid);
    return ULVOMXF_OK;
  }
  // Ten bits of offset are all that the two changed bytes can hold: six in byte 7 and four in byte
  // 0.
  if (offset < 0 || offset > 1023) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle offset %lu", "ulvomxf_write_transformed_umid",
                static_cast<unsigned long>(offset));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  const uint8_t* m = file->wr.clip_umid + 16;
  const uint32_t o = static_cast<uint32_t>(offset);
  // Offset 130 adds 130 / 64 = 2 to the low four bits here and 130 % 64 = 2 to the low six bits of
  // byte 7. Both sums wrap inside their bits, so the 1024 offsets give 1024 different UIDs.
  uid[0] = static_cast<uint8_t>((m[0] & 0xF0) | ((m[0] + o / 64) & 0x0F));
  memcpy(uid + 1, m + 1, 5);
  // The upper half of this byte holds the UUID version and is set to 1.
  uid[6] = static_cast<uint8_t>(0x10 | (m[6] & 0x0F));
  uid[7] = static_cast<uint8_t>((m[7] & 0xC0) | ((m[7] + o) & 0x3F));
  // The last eight bytes are taken over with the final two moved to the front: 14, 15, then 8 to
  // 13.
  uid[8] = m[14];
  uid[9] = m[15];
  memcpy(uid + 10, m + 8, 6);
  return ULVOMXF_OK;
}

// Type 0 is the clip UMID as it stands, used for the material package. Type 1 adds one to byte 16,
// which gives the file package its own identity. Type 2 is type 1 for the system item.
ulvomxf_status_t ulvomxf_write_umid(ulvomxf_file_t* file, uint8_t umid[32], uint32_t type) {
  ULVOMXF_CHECK_WRITE_FILE(file, umid);
  if (type > 2) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called invalid type %lu", __func__, static_cast<unsigned long>(type));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  memcpy(umid, file->wr.clip_umid, 32);
  if (type >= 1) umid[16] = static_cast<uint8_t>(umid[16] + 1);
  // Byte 12 of a UMID is its length byte. 0x33 is 51, the number of bytes that follow it in the
  // 64-byte extended form.
  if (type == 2 && file->wr.extended_umid) umid[12] = 0x33;
  return ULVOMXF_OK;
}

// Encodes a value held in host form in the size and byte order of the key. value must point to a
// variable of at least key->length bytes and out must have room for as many, since neither size is
// passed in. Integers are copied to a local first, so value needs no alignment.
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
      // Numerator and denominator are converted one by one. Treated as a single 64-bit number they
      // would change places on a little-endian host.
      if (key->flags & ULVOMXF_KEY_FLAG_RATIONAL) {
        ulvomxf_rational_t r;
        memcpy(&r, value, 8);
        putBe32(out, r.numerator);
        putBe32(out + 4, r.denominator);
      } else if (key->flags & ULVOMXF_KEY_FLAG_TIMESTAMP) {
        // Timestamps are kept as bytes in file order, so they must not be swapped.
        memcpy(out, value, 8);
      } else {
        uint64_t v;
        memcpy(&v, value, 8);
        putBe64(out, v);
      }
      return 8;
    case 16:
    case 32:
      memcpy(out, value, static_cast<size_t>(key->length));
      return key->length;
    // A variable-length key, with length -1, ends here as well.
    default:
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle length %ld for key %s", __func__, static_cast<long>(key->length),
                  key->item_name);
      return ULVOMXF_ERR_INVALID_DATA;
  }
}

// Writes the bare values. Batch header and room check are the caller's part, as in
// ulvomxf_write_universal_set_array.
int64_t ulvomxf_write_simple_array_items(uint8_t* out, const ulvomxf_key_t* key, const uint32_t* values, uint32_t count) {
  if (!out || !key || (!values && count)) return ULVOMXF_ERR_BAD_PARAMETER;
  if (key->length != -1) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: key has no variable length", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  for (uint32_t i = 0; i < count; ++i) putBe32(out + 4 * i, values[i]);
  return int64_t{count} * 4;
}

// Writes the tag and length alone but checks and returns the size of the whole item, value
// included. A 16-byte value gives 20, or 22 with a BER length. The caller puts the value at out +
// 4 or out + 6 and moves the cursor itself.
int64_t ulvomxf_add_local_tag_header(ulvomxf_file_t* file, uint8_t* out, const ulvomxf_key_t* key, int ber,
                                     uint64_t value_length, uint64_t room) {
  ULVOMXF_CHECK_WRITE_FILE(file, out && key);
  uint8_t tag[2];
  ulvomxf_status_t st = ulvomxf_get_local_tag(file, tag, key, 1);
  // The lookup can succeed and still give 00 00, which stands for no tag; writing it would make
  // the item unreadable.
  if (st == ULVOMXF_OK && tag[0] == 0 && tag[1] == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no local tag for key \"%s\" found", __func__, key->item_name);
    st = ULVOMXF_ERR_NOT_AVAILABLE;
  }
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: adding local tag for key \"%s\" failed", __func__, key->item_name);
    return st;
  }
  const uint64_t header = ber ? 6 : 4;
  // The plain form has two length bytes, the BER form three.
  if ((!ber && value_length > 0xFFFF) || (ber && value_length > 0xFFFFFF)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: value of %s too long (%lu)", __func__, key->item_name,
                static_cast<unsigned long>(value_length));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  // Checked before the first byte is written, so a failure leaves out untouched.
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

// The value has to be in file byte order already. On failure the buffer and its cursor stay as
// they were.
int64_t ulvomxf_add_local_tag_bin(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key, int ber,
                                  const void* value, uint64_t length) {
  ULVOMXF_CHECK_WRITE_FILE(file, buffer && buffer->data && key && (value || length == 0));
  const int64_t total = ulvomxf_add_local_tag_header(file, buffer->data, key, ber, length, buffer->remaining);
  if (total < 0) return total;
  if (length) memcpy(buffer->data + (ber ? 6 : 4), value, length);
  advance(buffer, static_cast<uint64_t>(total));
  return total;
}

// For numbers in host form with a size fixed by the key; the value is encoded first and then added
// as plain bytes.
int64_t ulvomxf_add_local_tag_inc_var(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key, int ber,
                                      const void* value) {
  ULVOMXF_CHECK_WRITE_FILE(file, buffer && buffer->data && key && value);
  // With a variable length the size behind value would be unknown.
  if (key->length < 1) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle length %ld for key %s", __func__, static_cast<long>(key->length),
                key->item_name);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // 32 bytes is the largest size that ulvomxf_write_item produces.
  uint8_t encoded[32];
  const int64_t n = ulvomxf_write_item(encoded, key, value);
  if (n < 0) return n;
  return ulvomxf_add_local_tag_bin(file, buffer, key, ber, encoded, static_cast<uint64_t>(n));
}

// A batch is a count, an element size and the elements, which must be in file byte order already.
// Three 16-byte UIDs make 8 + 48 = 56 value bytes. An empty batch still has its 8-byte header, and
// elements may then be null.
int64_t ulvomxf_add_local_tag_batch(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key, int ber,
                                    uint32_t count, uint32_t element_size, const void* elements) {
  ULVOMXF_CHECK_WRITE_FILE(file, buffer && buffer->data && key && (elements || count == 0));
  const uint64_t length = 8 + uint64_t{count} * element_size;
  const int64_t total = ulvomxf_add_local_tag_header(file, buffer->data, key, ber, length, buffer->remaining);
  if (total < 0) return total;
  uint8_t* v = buffer->data + (ber ? 6 : 4);
  putBe32(v, count);
  putBe32(v + 4, element_size);
  if (length > 8) memcpy(v + 8, elements, length - 8);
  advance(buffer, static_cast<uint64_t>(total));
  return total;
}

// In a universal set an item carries its full 16-byte label in place of a local tag, so no file
// and no primer are needed. The header is 20 bytes.
int64_t ulvomxf_write_universal_set_item(ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key, const void* value) {
  if (!buffer || !buffer->data || !key || !value) return ULVOMXF_ERR_BAD_PARAMETER;
  const char* fn = __func__;
  if (buffer->remaining < 16) return noRoom(fn, __LINE__, 16, 0, buffer->remaining);
  if (buffer->remaining < 20) return noRoom(fn, __LINE__, 20, 16, buffer->remaining);
  // The test for a length below 1 comes first, because a length of -1 would turn into a huge
  // number in the cast.
  if (key->length < 1 || buffer->remaining < 20 + static_cast<uint64_t>(key->length))
    return noRoom(fn, __LINE__, 20 + static_cast<uint64_t>(key->length > 0 ? key->length : 0), 20, buffer->remaining);
  memcpy(buffer->data, key->ul, 16);
  putBer4(buffer->data + 16, static_cast<uint64_t>(key->length));
  // Can still refuse a size it does not know. Label and length are in the buffer by then, but the
  // cursor has not moved, so the next item overwrites them.
  const int64_t n = ulvomxf_write_item(buffer->data + 20, key, value);
  if (n < 0) return n;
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
  // UL, BER4 length, count, element size, the values.
  const uint64_t total = 28 + uint64_t{count} * 4;
  if (total > buffer->remaining) return noRoom(__func__, __LINE__, total, 0, buffer->remaining);
  memcpy(buffer->data, key->ul, 16);
  // The BER length covers the batch header as well: five values give 28 here and 48 bytes in all.
  putBer4(buffer->data + 16, 8 + uint64_t{count} * 4);
  putBe32(buffer->data + 20, count);
  putBe32(buffer->data + 24, 4);
  ulvomxf_write_simple_array_items(buffer->data + 28, key, values, count);
  advance(buffer, total);
  return static_cast<int64_t>(total);
}

// Writes one set and everything queued below it, and returns the size of the whole tree.
// uid_offset must be the one its parent used for the reference, or -1 for a fresh UID. The context
// goes to the key's writer unchanged.
int64_t ulvomxf_write_generic_structure(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, const ulvomxf_key_t* key,
                                        int64_t uid_offset, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, buffer && buffer->data && key);
  // Byte 5 of a set label tells how its items are coded: 0x13 stands for BER lengths, otherwise
  // they have two bytes here. This makes the instance UID item 22 or 20 bytes long.
  const bool ber = key->ul[5] == 0x13;
  const uint64_t head = 20 + (ber ? 22 : 20);
  if (buffer->remaining < head) return noRoom(__func__, __LINE__, head, 0, buffer->remaining);
  uint8_t* start = buffer->data;
  memcpy(start, key->ul, 16);
  // The items go through a cursor of their own, so the caller's cursor moves when the set is
  // complete and not before.
  ulvomxf_wbuffer_t items{start + 20, buffer->remaining - 20};
  uint8_t uid[16];
  ulvomxf_status_t st = ulvomxf_write_uid(file, uid, uid_offset);
  if (st) return st;
  int64_t n = ulvomxf_add_local_tag_bin(file, &items, &ulvomxf_key_instance_uid, ber, uid, 16);
  if (n < 0) return n;
  // A key without a writer gives a set that holds just its instance UID.
  if (key->writer) {
    n = key->writer(file, &items, context);
    if (n < 0) return n;
  }
  const uint64_t length = static_cast<uint64_t>(items.data - start) - 20;
  if (length > 0xFFFFFF) return ULVOMXF_ERR_OUT_OF_RANGE;
  putBer4(start + 16, length);
  const uint64_t total = 20 + length;
  advance(buffer, total);
  // Child sets queued by the set writer follow their parent.
  int64_t written = static_cast<int64_t>(total);
  // The child comes back into this function and empties the stack itself, so one level of
  // recursion is added for each queued set, and the first child's return value already contains
  // the sets that came after it.
  while (file->write_stack_count > 0) {
    const int64_t child = ulvomxf_write_stack_process(file, buffer);
    if (child < 0) return child;
    written += child;
  }
  return written;
}

// Takes one entry from the stack and writes it; an empty stack gives 0. The context handed on lies
// in the local entry, so a writer has to copy what it wants to keep.
int64_t ulvomxf_write_stack_process(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer) {
  ULVOMXF_CHECK_WRITE_FILE(file, buffer);
  ulvomxf_write_stack_entry_t e{};
  if (ulvomxf_write_stack_pop(file, &e) != ULVOMXF_OK) return 0;
  // push stored the offset as an unsigned number; the cast brings a negative one such as -1 back.
  return ulvomxf_write_generic_structure(file, buffer, e.key, static_cast<int64_t>(e.instance_selector), e.item_context);
}

// Queues an index entry in its file layout: three single bytes, the 8-byte stream offset and the
// 4-byte slice offset, 15 bytes in all. ulvomxf_write_index_segment empties the queue, and a full
// queue refuses further entries until then.
ulvomxf_status_t ulvomxf_add_pending_index_entry(ulvomxf_file_t* file, int8_t temporal_offset, int8_t key_frame_offset,
                                                 uint8_t flags, uint64_t stream_offset, uint32_t slice_offset) {
  ULVOMXF_CHECK_WRITE_FILE(file);
  if (file->wr.pending_count >= ULVOMXF_MAX_PENDING_INDEX_ENTRIES) return ULVOMXF_ERR_NO_SPACE;
  uint8_t* e = file->wr.pending[file->wr.pending_count++];
  e[0] = static_cast<uint8_t>(temporal_offset);
  e[1] = static_cast<uint8_t>(key_frame_offset);
  e[2] = flags;
  putBe64(e + 3, stream_offset);
  putBe32(e + 11, slice_offset);
  return ULVOMXF_OK;
}

// Items of an index table segment: position and duration, stream IDs, the delta entries for the
// parts of a frame and, where frames are listed one by one, the queued index entries. The state is
// left unchanged; ulvomxf_write_index_segment moves it on.
int64_t ulvomxf_write_its(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer, void*) {
  ULVOMXF_CHECK_WRITE_FILE(file, buffer);
  ulvomxf_writer_state& w = file->wr;
  const uint8_t* before = buffer->data;
  int64_t n = 0;
  // Queued entries decide the duration. Without any it is the frame count in the final pass and 0
  // before that. ulvomxf_write_index_segment repeats this expression to move the start position,
  // so the two must stay equal.
  const uint64_t duration = w.pending_count ? w.pending_count : (w.finalising ? w.frame_count : 0);
  // ulvomxf_write_ecd writes the same two numbers; they link index and essence.
  const uint32_t bodySid = 1, indexSid = 2;
  if ((n = ulvomxf_add_local_tag_inc_var(file, buffer, &ulvomxf_key_index_edit_rate, 0, &w.edit_rate)) < 0) return n;
  if ((n = ulvomxf_add_local_tag_inc_var(file, buffer, &ulvomxf_key_index_start_position, 0, &w.index_start_position)) < 0) return n;
  if ((n = ulvomxf_add_local_tag_inc_var(file, buffer, &ulvomxf_key_index_duration, 0, &duration)) < 0) return n;
  // A total of 0 says that frames differ in size. The delta entries below depend on the same
  // distinction.
  if ((n = ulvomxf_add_local_tag_inc_var(file, buffer, &ulvomxf_key_edit_unit_byte_count, 0, &w.sizes.total)) < 0) return n;
  if ((n = ulvomxf_add_local_tag_inc_var(file, buffer, &ulvomxf_key_body_sid, 0, &bodySid)) < 0) return n;
  if ((n = ulvomxf_add_local_tag_inc_var(file, buffer, &ulvomxf_key_index_sid, 0, &indexSid)) < 0) return n;
  if ((n = ulvomxf_add_local_tag_inc_var(file, buffer, &ulvomxf_key_slice_count, 0, &w.slice_count)) < 0) return n;
  // Delta entries: system item, picture, sound streams, data stream.
  uint8_t deltas[ULVOMXF_MAX_DELTA_ENTRIES][6] = {};
  uint32_t count = 0;
  uint8_t slice = 0;
  // Each entry is a position byte, a slice number and a 4-byte distance from the start of that
  // slice. Returns false when the table is full.
  auto add = [&](int8_t pos, uint8_t s, uint32_t delta) {
    if (count >= ULVOMXF_MAX_DELTA_ENTRIES) return false;
    deltas[count][0] = static_cast<uint8_t>(pos);
    deltas[count][1] = s;
    putBe32(deltas[count] + 2, delta);
    ++count;
    return true;
  };
  if (w.system_item) add(0, 0, 0);
  // The position -1 marks an element that is subject to temporal reordering, which applies to MPEG
  // pictures.
  add(static_cast<int8_t>(w.mpeg_picture ? -1 : 0), slice, w.sizes.header_len);
  // With varying picture sizes nothing behind the picture has a fixed distance from the frame
  // start, so the following elements count from a new slice.
  if (w.sizes.total == 0) ++slice;
  // With constant frames the sound streams lie at audio_offset, audio_offset + audio_item_size and
  // so on. In a slice of their own they start at 0: with items of 6000 bytes the deltas are 0,
  // 6000 and 12000.
  uint32_t sound = w.sizes.total ? w.sizes.audio_offset : 0;
  for (uint32_t i = 0; i < w.audio_streams; ++i) {
    if (!add(0, slice, sound)) return ULVOMXF_ERR_NO_SPACE;
    sound += w.sizes.audio_item_size;
  }
  if (w.data_streams) {
    // Data follows the last sound item. Without sound it sits at the end of a constant frame,
    // total - data_size, or at the start of its slice when frames vary.
    const uint32_t delta = w.audio_streams ? (w.sizes.total ? w.sizes.audio_offset : 0) + w.sizes.audio_total
                                           : (w.sizes.total ? w.sizes.total - w.sizes.data_size : 0);
    if (!add(0, slice, delta)) return ULVOMXF_ERR_NO_SPACE;
  }
  if ((n = ulvomxf_add_local_tag_batch(file, buffer, &ulvomxf_key_delta_entry_array, 0, count, 6, deltas)) < 0) return n;
  if (w.per_frame_entries && w.pending_count) {
    // The slice offset is stored last in a queued entry, so copying 11 of the 15 bytes leaves it
    // out when there are no slices.
    const uint32_t size = w.slice_count ? 15 : 11;
    uint8_t* entries = nullptr;
    const uint64_t length = 8 + uint64_t{w.pending_count} * size;
    // The two-byte length of this item limits the segment: at 15 bytes per entry 4368 fit, and one
    // more is refused here.
    const int64_t total = ulvomxf_add_local_tag_header(file, buffer->data, &ulvomxf_key_index_entry_array, 0, length, buffer->remaining);
    if (total < 0) return total;
    entries = buffer->data + 4;
    putBe32(entries, w.pending_count);
    putBe32(entries + 4, size);
    for (uint32_t i = 0; i < w.pending_count; ++i) memcpy(entries + 8 + uint64_t{i} * size, w.pending[i], size);
    // The returned total already includes the entries copied above, although the call wrote just
    // the header.
    buffer->data += total;
    buffer->remaining -= static_cast<uint64_t>(total);
  }
  return static_cast<int64_t>(buffer->data - before);
}

// Writes one segment and prepares the state for the next one. A failed write returns before the
// state changes, so the queued entries are still there.
int64_t ulvomxf_write_index_segment(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer) {
  ULVOMXF_CHECK_WRITE_FILE(file, buffer);
  // A second picture stream with constant sizes is not handled (one picture stream is written).
  const uint64_t duration = file->wr.pending_count ? file->wr.pending_count : (file->wr.finalising ? file->wr.frame_count : 0);
  // The -1 asks for a fresh UID, since a file can hold several segments and a fixed offset would
  // give all of them the same one. It needs the UUID callback.
  const int64_t n = ulvomxf_write_generic_structure(file, buffer, &ulvomxf_key_index_table, -1, nullptr);
  if (n < 0) return n;
  // After 250 queued entries the next segment starts 250 edit units later.
  file->wr.index_start_position += duration;
  file->wr.pending_count = 0;
  return n;
}

}  // extern "C"

extern "C" {

// Writes a partition pack from finished values. Offsets and byte counts are taken as given, so
// they have to be known by now, or the pack has to be written again later.
int64_t ulvomxf_write_partition_pack(ulvomxf_wbuffer_t* buffer, const ulvomxf_partition_values_t* v) {
  if (!buffer || !buffer->data || !v || (!v->containers && v->container_count)) return ULVOMXF_ERR_BAD_PARAMETER;
  // Kind is 2 for header, 3 for body and 4 for footer; status runs from open and incomplete, 1, to
  // closed and complete, 4.
  if (v->kind < 2 || v->kind > 4 || v->status < 1 || v->status > 4) return ULVOMXF_ERR_OUT_OF_RANGE;
  const uint32_t labels = v->container_count + (v->list_multiple_mappings ? 1 : 0);
  if (labels > 64) return ULVOMXF_ERR_OUT_OF_RANGE;
  // 20 bytes of label and length, 88 of fixed fields and 16 per container label. Two containers
  // with the multiple mappings label give 156 bytes, and the BER length is then 136.
  const uint64_t total = 108 + uint64_t{labels} * 16;
  if (total > buffer->remaining) return noRoom(__func__, __LINE__, total, 0, buffer->remaining);
  uint8_t* p = buffer->data;
  memset(p, 0, total);
  memcpy(p, ulvomxf_key_header_partition_pack.ul, 16);
  // Kind and status are part of the label, so the copied header partition label becomes the one
  // for this partition.
  p[13] = v->kind;
  p[14] = v->status;
  putBer4(p + 16, total - 20);
  // Major and minor version, the same 1 and 3 that ulvomxf_write_ps puts into its version item.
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
  // The operational pattern item in ulvomxf_write_ps holds the same 16 bytes, and the two have to
  // stay equal.
  static constexpr uint8_t kOp1a[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                        0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00};
  memcpy(p + 84, kOp1a, 16);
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

// total is the whole size with the 20-byte header, so a smaller gap cannot be filled this way and
// has to be widened by the caller. A total of 512 leaves 492 zero bytes.
int64_t ulvomxf_write_fill(ulvomxf_wbuffer_t* buffer, uint64_t total) {
  if (!buffer || !buffer->data) return ULVOMXF_ERR_BAD_PARAMETER;
  if (total < 20 || total - 20 > 0xFFFFFF) return ULVOMXF_ERR_OUT_OF_RANGE;
  if (total > buffer->remaining) return noRoom(__func__, __LINE__, total, 0, buffer->remaining);
  // Asks for a four-byte length field, which the total - 20 below counts on.
  uint8_t fs = 4;
  const int64_t head = ulvomxf_write_filler_header(buffer->data, total - 20, &fs);
  if (head < 0) return head;
  // Fill values are zero: no stale bytes reach the file.
  memset(buffer->data + head, 0, total - static_cast<uint64_t>(head));
  advance(buffer, total);
  return static_cast<int64_t>(total);
}

// Lists stream ID and byte offset of each partition in the order given. Three entries take 20 + 36
// + 4 = 60 bytes.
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
  // The pack ends with its own full size, so a reader can find its start from the end of the file.
  putBe32(p + total - 4, static_cast<uint32_t>(total));
  advance(buffer, total);
  return static_cast<int64_t>(total);
}

}  // extern "C"

#include "write/PrimerLists.h"

namespace {

// Collects the entries of a primer pack behind its header, which is written once the final count
// is known.
struct PrimerWriter {
  uint8_t* entries;
  uint64_t room;  // entries that fit
  // Entries written so far; it gives the place of the next entry and later the count in the pack.
  uint32_t count = 0;
  // Dynamic tags are handed out in the order of the calls, so the order of the lists decides their
  // numbers.
  uint32_t next_dynamic = 0x8000;
  ulvomxf_status_t add(const uint8_t ul[16], const uint8_t tag[2]) {
    if (count >= room) return noRoom("ulvomxf_add_primer_pack_list", __LINE__, 18, uint64_t{count} * 18, room * 18);
    uint16_t t = static_cast<uint16_t>(tag[0] << 8 | tag[1]);
    // A key without a tag, or with one in the upper half of the range, gets the next dynamic tag.
    // Lower tags are static and kept as they are.
    if (t == 0 || tag[0] >= 0x80) {
      // The dynamic range ends at 0xDFFF; the counter is wider than a tag and can stand one past
      // it.
      if (next_dynamic > 0xDFFF) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: too many local tags for primer pack", "ulvomxf_add_primer_pack_entry");
        return ULVOMXF_ERR_NO_SPACE;
      }
      t = static_cast<uint16_t>(next_dynamic++);
    }
    uint8_t* e = entries + uint64_t{count} * 18;
    putBe16(e, t);
    memcpy(e + 2, ul, 16);
    ++count;
    return ULVOMXF_OK;
  }
  template <size_t N>
  ulvomxf_status_t list(const ulvomxf_key_t* const (&keys)[N]) {
    // Stops at the first entry that fails. The entries before it stay in the buffer, but the whole
    // pack is given up then.
    for (const ulvomxf_key_t* k : keys) {
      ulvomxf_status_t st = add(k->ul, k->local_tag);
      if (st) return st;
    }
    return ULVOMXF_OK;
  }
};

}  // namespace

// Writes the tag table for the sets the configuration will need and notes its place in
// file->primer. A label whose item is written later has to be in one of these lists or in the
// file's adopted entries.
extern "C" int64_t ulvomxf_write_primer_pack(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer,
                                             const ulvomxf_primer_config_t* c) {
  ULVOMXF_CHECK_WRITE_FILE(file, buffer && buffer->data && c);
  if (buffer->remaining < 28) return noRoom(__func__, __LINE__, 28, 0, buffer->remaining);
  uint8_t* start = buffer->data;
  memcpy(start, ulvomxf_key_primer_pack.ul, 16);
  // The entries start behind label, length and batch header. The division leaves out a rest too
  // small for one more entry.
  PrimerWriter w{start + 28, (buffer->remaining - 28) / 18};
  // From here on st carries the first error past all later steps to the single return below.
  ulvomxf_status_t st = w.list(kPrimerBaseHead);
  if (!st && c->has_picture) st = w.list(kPrimerPictureDescriptor);
  if (!st) st = w.list(kPrimerBaseTail);
  if (!st && c->has_picture) st = w.list(kPrimerPictureSubDescriptors);
  const uint32_t type = c->picture_container_type;
  if (!st && (type == 1 || type == 2)) st = c->static_variant == 3 ? w.list(kPrimerUlvorawRdd55) : w.list(kPrimerUlvorawLegacy);
  if (!st && type == 3) st = w.list(kPrimerMpeg);
  if (!st && type == 5) st = w.list(kPrimerProRes);
  if (!st && (type == 7 || type == 8)) st = w.list(kPrimerUlvocore);
  if (!st && c->static_variant == 1) st = w.list(kPrimerLegacy);
  if (!st && (type == 1 || type == 2 || type == 5 || type == 7 || type == 8)) {
    if (c->static_variant == 3) {
      st = w.list(kPrimerClipMetadata);
    } else {
      uint8_t ul[16];
      memcpy(ul, ulvomxf_key_ulvo_look_3d_lut_data.ul, 16);
      // One entry for each of the four LUT types, with the type in the last label byte. The legacy
      // metadata writer forms its LUT labels the same way.
      for (uint8_t i = 0; i < 4 && !st; ++i) {
        ul[15] = i;
        st = w.add(ul, ulvomxf_key_ulvo_look_3d_lut_data.local_tag);
      }
      if (!st) st = w.list(kPrimerLegacy);
    }
  }
  if (!st && c->streaming) {
    static const ulvomxf_key_t* const kLive[] = {&ulvomxf_key_mxf_live_segment_of_interest_flag,
                                                 &ulvomxf_key_mxf_live_stream_generation_index,
                                                 &ulvomxf_key_mxf_live_primary_stream_flag, &ulvomxf_key_mxf_live_streaming_mode,
                                                 &ulvomxf_key_descriptive_metadata_framework};
    st = w.list(kLive);
  }
  if (!st && file->wr.any_label) {
    static const ulvomxf_key_t* const kLabels[] = {&ulvomxf_key_mca_link_id, &ulvomxf_key_mca_tag_symbol,
                                                   &ulvomxf_key_mca_tag_name, &ulvomxf_key_mca_channel_id};
    st = w.list(kLabels);
  }
  if (st) return st;
  const uint64_t value = 8 + uint64_t{w.count} * 18;
  // 100 entries make a value of 1808 bytes and 1828 bytes in the file.
  putBer4(start + 16, value);
  putBe32(start + 20, w.count);
  putBe32(start + 24, 18);
  // The region begins at the entry count, behind label and length, and ends where the cursor
  // stands next. adoptPrimerEntries depends on both when it appends entries.
  file->primer = {start + 20, value};
  advance(buffer, 20 + value);
  return static_cast<int64_t>(20 + value);
}

namespace {

// Writes a reference to another set. The target must be written with the same offset, or the
// reference leads nowhere.
int64_t uidItem(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, int64_t offset) {
  uint8_t uid[16];
  ulvomxf_status_t st = ulvomxf_write_uid(file, uid, offset);
  if (st) return st;
  return ulvomxf_add_local_tag_bin(file, b, &key, 0, uid, 16);
}

// The same for a list of references, at most 16 because of the local array.
int64_t uidBatchItem(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, const int64_t* offsets,
                     uint32_t count) {
  uint8_t uids[16][16];
  if (count > 16) return ULVOMXF_ERR_OUT_OF_RANGE;
  for (uint32_t i = 0; i < count; ++i) {
    ulvomxf_status_t st = ulvomxf_write_uid(file, uids[i], offsets[i]);
    if (st) return st;
  }
  return ulvomxf_add_local_tag_batch(file, b, &key, 0, count, 16, uids);
}

// Five 16-bit numbers in big-endian order, 10 bytes without a batch header.
int64_t version5(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, const ulvomxf_product_version_t& v) {
  uint8_t bytes[10];
  const uint16_t n[5] = {v.major, v.minor, v.patch, v.build, v.release};
  for (int i = 0; i < 5; ++i) putBe16(bytes + 2 * i, n[i]);
  return ulvomxf_add_local_tag_bin(file, b, &key, 0, bytes, 10);
}

// Leaves the calling function on an error and drops the byte count otherwise. Writers that use it
// get their result from the distance the cursor has moved.
#define WRITE(expr)           \
  do {                        \
    const int64_t r_ = (expr); \
    if (r_ < 0) return r_;    \
  } while (0)

}  // namespace

extern "C" {

// Items of the top set: dates and version, references to the identification sets and the content
// storage, then the labels of the essence and of the metadata schemes in the file.
int64_t ulvomxf_write_ps(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void*) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  const ulvomxf_writer_state& w = file->wr;
  const uint8_t* before = b->data;
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_last_modified_date, 0, w.modified_date));
  const uint16_t version = 0x0103;
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_version, 0, &version));
  // The item is left out altogether when no random index pack will follow.
  if (!w.no_rip) {
    const uint8_t one = 1;
    WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_is_rip_present, 0, &one, 1));
  }
  // The adopted history's identification sets, the adopted identification records, then the current one.
  uint8_t ids[2 * ULVOMXF_MAX_IDENTIFICATION_LIST + 1][16];
  uint32_t idCount = 0;
  for (uint32_t i = 0; i < w.history_count && i < ULVOMXF_MAX_IDENTIFICATION_LIST; ++i) memcpy(ids[idCount++], w.history_uids[i], 16);
  // At most ten adopted records are listed, so that the current one still has its place behind
  // them.
  const uint32_t n = w.adopted_identifications < 10 ? w.adopted_identifications : 10;
  // Instance UIDs of identifications have the odd offsets 7, 9, 11 and so on, and the generation
  // UIDs lie between them. The last round takes the full adopted count and not i: with two adopted
  // records the offsets are 7, 9 and 11, the last being the current one.
  for (uint32_t i = 0; i <= n; ++i) {
    ulvomxf_status_t st = ulvomxf_write_uid(file, ids[idCount++], 7 + 2 * int64_t{i == n ? w.adopted_identifications : i});
    if (st) return st;
  }
  WRITE(ulvomxf_add_local_tag_batch(file, b, &ulvomxf_key_identifications, 0, idCount, 16, ids));
  // Offset 2 is reserved for the content storage set, which has to be written with it.
  WRITE(uidItem(file, b, ulvomxf_key_content_storage, 2));
  static constexpr uint8_t kOp1a[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                        0x0D, 0x01, 0x02, 0x01, 0x01, 0x01, 0x09, 0x00};
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_operational_pattern, 0, kOp1a, 16));
  uint8_t labels[9][16];
  uint32_t count = 0;
  // The multiple mappings label comes first and the real containers after it, as in the partition
  // pack. Nine places hold it and eight containers.
  if (w.multiple_mappings) memcpy(labels[count++], ulvomxf_key_smpte_generic_essence_multiple_mappings_container.ul, 16);
  for (uint32_t i = 0; i < w.container_count && i < 8; ++i) memcpy(labels[count++], w.containers[i], 16);
  WRITE(ulvomxf_add_local_tag_batch(file, b, &ulvomxf_key_essence_containers, 0, count, 16, labels));
  uint8_t schemes[2][16];
  uint32_t s = 0;
  if (w.static_variant == 3) memcpy(schemes[s++], ulvomxf_key_clip_descriptive_metadata_scheme.ul, 16);
  if (w.mxf_live) memcpy(schemes[s++], ulvomxf_key_mxf_live_descriptive_metadata_framework_label.ul, 16);
  // Written even when no scheme applies, as a batch of zero elements.
  WRITE(ulvomxf_add_local_tag_batch(file, b, &ulvomxf_key_dm_schemes, 0, s, 16, schemes));
  return static_cast<int64_t>(b->data - before);
}

// Items of the current identification set. It has to be filled in beforehand; a file without it is
// refused.
int64_t ulvomxf_write_id(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void*) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  const ulvomxf_writer_state& w = file->wr;
  if (!w.has_identification) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: identification data is unset", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const ulvomxf_identification_t& id = w.identification;
  const uint8_t* before = b->data;
  // The legacy metadata set carries a generation UID from the same offset, which is how the two
  // belong together. With no adopted records it is 8.
  WRITE(uidItem(file, b, ulvomxf_key_this_generation_uid, 8 + 2 * int64_t{w.adopted_identifications}));
  // Names are cut at 256 bytes without a message.
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_company_name, 0, id.company_name.data,
                                  id.company_name.length > 256 ? 256 : id.company_name.length));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_application_name, 0, id.product_name.data,
                                  id.product_name.length > 256 ? 256 : id.product_name.length));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_application_version_string, 0, id.version_string.data,
                                  id.version_string.length > 256 ? 256 : id.version_string.length));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_product_uid, 0, id.product_uid, 16));
  if (id.product_version_present) WRITE(version5(file, b, ulvomxf_key_application_version_number, id.product_version));
  if (id.toolkit_version_present) WRITE(version5(file, b, ulvomxf_key_toolkit_version, id.toolkit_version));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_modification_date, 0, id.modification_date, 8));
  return static_cast<int64_t>(b->data - before);
}

// Refers to the two packages and the essence container data by fixed offsets. 4 and 5 are the ones
// the two package tree writers pass on; 6 is kept for the essence container data.
int64_t ulvomxf_write_cs(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void*) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  const uint8_t* before = b->data;
  const int64_t packages[2] = {4, 5};
  WRITE(uidBatchItem(file, b, ulvomxf_key_packages, packages, 2));
  const int64_t ecd[1] = {6};
  WRITE(uidBatchItem(file, b, ulvomxf_key_essence_container_data, ecd, 1));
  return static_cast<int64_t>(b->data - before);
}

int64_t ulvomxf_write_ecd(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void*) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  const uint8_t* before = b->data;
  uint8_t umid[32];
  // Type 1 is the UMID that the file package writes as its own, so the link leads to that package.
  ulvomxf_status_t st = ulvomxf_write_umid(file, umid, 1);
  if (st) return st;
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_linked_package_uid, 0, umid, 32));
  const uint32_t body = 1, index = 2;
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_body_sid, 0, &body));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_index_sid, 0, &index));
  return static_cast<int64_t>(b->data - before);
}

}  // extern "C"

namespace {

// Maps a track kind to its data definition: 0 timecode, 1 picture, 2 sound, the two descriptive
// metadata kinds to one label, and anything else, such as 3, to data.
const ulvomxf_key_t* dataDefinition(uint8_t kind) {
  switch (kind) {
    case 0: return &ulvomxf_key_smpte_12m_timecode_inactive_user;
    case 1: return &ulvomxf_key_picture_essence_track;
    case 2: return &ulvomxf_key_sound_essence_track;
    case ULVOMXF_TRACK_KIND_DM:
    case ULVOMXF_TRACK_KIND_LIVE_DM: return &ulvomxf_key_descriptive_metadata_track_data_definition_label;
    default: return &ulvomxf_key_data_essence_track;
  }
}

// Queues a child set. The context is copied into the entry, so the caller's may be a local
// variable, while the key is kept as a pointer and has to outlive the stack entry.
ulvomxf_status_t push(ulvomxf_file_t* file, const ulvomxf_key_t& key, int64_t offset, const ulvomxf_track_context_t& ctx) {
  // The copy below fills the entry's context exactly; a changed context type has to fail here and
  // not at run time.
  static_assert(sizeof(ulvomxf_track_context_t) == ULVOMXF_ITEM_CONTEXT_SIZE);
  ulvomxf_write_stack_entry_t e{};
  e.key = &key;
  e.instance_selector = static_cast<uint64_t>(offset);
  memcpy(e.item_context, &ctx, sizeof ctx);
  return ulvomxf_write_stack_push(file, &e);
}

// Until the final pass the length is unknown, which is written as all ones, that is -1.
uint64_t durationValue(const ulvomxf_writer_state& w) { return w.finalising ? w.frames_written : UINT64_MAX; }

// Package UID, dates and the track batch; pushes the tracks (last first, so they follow in order).
int64_t package(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, bool filePackage) {
  ulvomxf_writer_state& w = file->wr;
  uint8_t umid[32];
  // The UMID type separates the two packages. It has to match the references in the essence
  // container data and the source clips, which use type 1.
  ulvomxf_status_t st = ulvomxf_write_umid(file, umid, filePackage ? 1 : 0);
  if (st) return st;
  const uint8_t* before = b->data;
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_package_uid, 0, umid, 32));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_package_creation_date, 0, w.creation_date, 8));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_package_modified_date, 0, w.modified_date, 8));
  ulvomxf_track_context_t tracks[12] = {};
  uint32_t n = 0;
  // The order fixes the track IDs: timecode 1, picture 2, sound from 3 on, then data.
  // ulvomxf_write_multiple_descriptor and ulvomxf_write_ased count on these numbers.
  tracks[n++].kind = 0;
  tracks[n++].kind = 1;
  // Two tracks are there already, so the limit of 10 allows eight sound tracks.
  for (uint32_t i = 0; i < w.audio_streams && n < 10; ++i) tracks[n++].kind = 2;
  for (uint32_t i = 0; i < w.data_streams && n < 11; ++i) tracks[n++].kind = 3;
  // The clip metadata sets hang from a static DM track of the material package.
  if (!filePackage && w.static_variant == 3) tracks[n++].kind = ULVOMXF_TRACK_KIND_DM;
  if (!filePackage && w.mxf_live && n < 12) tracks[n++].kind = ULVOMXF_TRACK_KIND_LIVE_DM;
  uint32_t soundIndex = 0, dataIndex = 0;
  for (uint32_t i = 0; i < n; ++i) {
    ulvomxf_track_context_t& t = tracks[i];
    t.track_id = i + 1;
    if (!filePackage) {
      t.track_number = 0;
      // A material track refers to the track with the same ID in the file package. The timecode
      // track has no source, hence 0.
      t.source_track_id = t.kind == 0 ? 0 : t.track_id;
    } else if (t.kind == 1 && w.picture_element) {
      const uint8_t* k = w.picture_element->ul;
      // The track number repeats the last four bytes of the essence element's key: item type,
      // number of elements, element type and element number. There is one picture element, with
      // number 0.
      t.track_number = uint32_t{k[12]} << 24 | 1u << 16 | uint32_t{k[14]} << 8;
    } else if (t.kind == 2) {
      const uint8_t* k = ulvomxf_key_aes_audio_frame_wrapping.ul;
      // With four sound streams the second byte is 4 in all of them and the last byte runs from 0
      // to 3, which tells the streams apart.
      t.track_number = uint32_t{k[12]} << 24 | w.audio_streams << 16 | uint32_t{k[14]} << 8 | soundIndex++;
    } else if (t.kind == 3) {
      const uint8_t* k = ulvomxf_key_supplemental_data_element.ul;
      t.track_number = uint32_t{k[12]} << 24 | w.data_streams << 16 | uint32_t{k[14]} << 8 | dataIndex++;
    }
  }
  uint8_t uids[12][16];
  int64_t offsets[12];
  for (uint32_t i = 0; i < n; ++i) {
    // Each child takes the next free offset. It goes into the reference here and into the queued
    // entry below, which is what links the two.
    offsets[i] = w.uid_counter++;
    if ((st = ulvomxf_write_uid(file, uids[i], offsets[i]))) return st;
  }
  WRITE(ulvomxf_add_local_tag_batch(file, b, &ulvomxf_key_package_tracks, 0, n, 16, uids));
  // Only the file package has a descriptor. It is not queued here; whoever writes it has to use
  // descriptor_uid_offset.
  if (filePackage) {
    uint8_t ref[16];
    if ((st = ulvomxf_write_uid(file, ref, w.descriptor_uid_offset))) return st;
    WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_source_package_descriptor, 0, ref, 16));
  }
  // The track pushed last is written first. A track queues its sequence while it is written, so
  // sequence and component come out before the next track.
  for (uint32_t i = n; i-- > 0;)
    if ((st = push(file, tracks[i].kind >= ULVOMXF_TRACK_KIND_DM ? ulvomxf_key_static_track_dm : ulvomxf_key_timeline_track,
                   offsets[i], tracks[i])))
      return st;
  return static_cast<int64_t>(b->data - before);
}

// Copies the bytes out, so the context needs no particular alignment. Null gives a context of
// zeros, which means kind 0 and track ID 0.
ulvomxf_track_context_t contextOf(const void* context) {
  ulvomxf_track_context_t c{};
  if (context) memcpy(&c, context, sizeof c);
  return c;
}

}  // namespace

extern "C" {

int64_t ulvomxf_write_material_package(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void*) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  return package(file, b, false);
}

int64_t ulvomxf_write_smspd(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void*) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  return package(file, b, true);
}

// First link of the chain from track to sequence to component. Each writer queues the next with
// the same context, so kind and track IDs reach the component.
int64_t ulvomxf_write_timeline_track(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && context);
  const ulvomxf_track_context_t c = contextOf(context);
  const uint8_t* before = b->data;
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_generic_track_id, 0, &c.track_id));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_generic_track_number, 0, &c.track_number));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_timeline_edit_rate, 0, &file->wr.edit_rate));
  const uint64_t origin = 0;
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_timeline_origin, 0, &origin));
  // Taken from the counter once and used twice, for the reference and for the queued sequence; a
  // second increment would break the link.
  const int64_t offset = file->wr.uid_counter++;
  WRITE(uidItem(file, b, ulvomxf_key_generic_track_sequence, offset));
  ulvomxf_status_t st = push(file, ulvomxf_key_generic_sequence, offset, c);
  if (st) return st;
  return static_cast<int64_t>(b->data - before);
}

int64_t ulvomxf_write_smgs(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && context);
  const ulvomxf_track_context_t c = contextOf(context);
  const uint8_t* before = b->data;
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_structural_component_data_definition, 0, dataDefinition(c.kind)->ul, 16));
  const uint64_t duration = durationValue(file->wr);
  // Descriptive metadata hangs from a static track, which has no time line and so no duration.
  if (c.kind < ULVOMXF_TRACK_KIND_DM)
    WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_structural_component_duration, 0, &duration));
  const int64_t offset = file->wr.uid_counter++;
  const int64_t offsets[1] = {offset};
  WRITE(uidBatchItem(file, b, ulvomxf_key_structural_components, offsets, 1));
  // The kind picks the one component of the sequence: timecode, metadata segment, or a source clip
  // for picture, sound and data.
  const ulvomxf_key_t& component = c.kind == 0                        ? ulvomxf_key_structural_metadata_timecode_component
                                   : c.kind >= ULVOMXF_TRACK_KIND_DM ? ulvomxf_key_structural_metadata_dm_segment
                                                                      : ulvomxf_key_source_clip;
  ulvomxf_status_t st = push(file, component, offset, c);
  if (st) return st;
  return static_cast<int64_t>(b->data - before);
}

int64_t ulvomxf_write_smtc(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  const ulvomxf_writer_state& w = file->wr;
  const ulvomxf_track_context_t c = contextOf(context);
  const uint8_t* before = b->data;
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_structural_component_data_definition, 0, dataDefinition(c.kind)->ul, 16));
  const uint64_t duration = durationValue(w);
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_structural_component_duration, 0, &duration));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_timecode_component_rounded_timecode_base, 0, &w.rounded_timecode_base));
  // Header copies of later partitions hold the timecode of the frame they precede.
  const bool running = !w.finalising && w.running_timecode;
  const uint64_t start = w.start_timecode + (running ? w.frame_count : 0);
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_timecode_component_start_timecode, 0, &start));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_timecode_component_drop_frame_flag, 0, &w.drop_frame));
  return static_cast<int64_t>(b->data - before);
}

int64_t ulvomxf_write_source_clip(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  const ulvomxf_track_context_t c = contextOf(context);
  const uint8_t* before = b->data;
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_structural_component_data_definition, 0, dataDefinition(c.kind)->ul, 16));
  const uint64_t start = 0, duration = durationValue(file->wr);
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_source_clip_start_position, 0, &start));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_structural_component_duration, 0, &duration));
  // Tracks of the file package have no source track ID, so their clips get a zero package ID and a
  // zero track ID, which ends the reference chain. Clips of the material package name the file
  // package.
  uint8_t umid[32] = {};
  if (c.source_track_id) {
    ulvomxf_status_t st = ulvomxf_write_umid(file, umid, 1);
    if (st) return st;
  }
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_source_clip_source_package_id, 0, umid, 32));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_source_clip_source_track_id, 0, &c.source_track_id));
  return static_cast<int64_t>(b->data - before);
}

// Writes the package with its tracks, sequences and components, and returns the size of them all.
// 4 is the offset under which ulvomxf_write_cs refers to it.
int64_t ulvomxf_write_material_package_tree(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer) {
  ULVOMXF_CHECK_WRITE_FILE(file, buffer);
  return ulvomxf_write_generic_structure(file, buffer, &ulvomxf_key_material_package, 4, nullptr);
}

int64_t ulvomxf_write_source_package_tree(ulvomxf_file_t* file, ulvomxf_wbuffer_t* buffer) {
  ULVOMXF_CHECK_WRITE_FILE(file, buffer);
  // Offset 5 matches the second package reference in ulvomxf_write_cs.
  return ulvomxf_write_generic_structure(file, buffer, &ulvomxf_key_structural_metadata_source_package_descriptor, 5, nullptr);
}

}  // extern "C"

namespace {

// The three items that file descriptors begin with. The rate is the edit rate for pictures and the
// sample rate for sound.
int64_t essenceDescriptorCommon(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, uint32_t track_id, const ulvomxf_rational_t& rate,
                                const uint8_t container[16]) {
  const uint8_t* before = b->data;
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_file_descriptor_linked_track_id, 0, &track_id));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_file_descriptor_sample_rate, 0, &rate));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_file_descriptor_essence_container, 0, container, 16));
  return static_cast<int64_t>(b->data - before);
}

// For keys of four bytes: the encoder reads as many bytes from v as the key says, so a longer key
// would read past it.
int64_t u32(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, uint32_t v) {
  return ulvomxf_add_local_tag_inc_var(file, b, &key, 0, &v);
}

// Picture geometry taken from the handle's descriptor record. Required items are written whatever
// their value; optional ones need present to be exactly 1.
int64_t pictureCommon(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, uint32_t track_id) {
  const ulvomxf_writer_state& w = file->wr;
  const ulvomxf_picture_essence_descriptor& d = w.picture;
  const uint8_t* before = b->data;
  static const uint8_t kZero[16] = {};
  // The container item is written even when no container is set, then with 16 zero bytes.
  WRITE(essenceDescriptorCommon(file, b, track_id, w.edit_rate, w.picture_container ? w.picture_container->ul : kZero));
  WRITE(u32(file, b, ulvomxf_key_picture_essence_stored_width, d.stored_width));
  WRITE(u32(file, b, ulvomxf_key_picture_essence_stored_height, d.stored_height));
  if (d.stored_f2_offset.present == 1) WRITE(u32(file, b, ulvomxf_key_picture_essence_stored_f2_offset, static_cast<uint32_t>(d.stored_f2_offset.value)));
  WRITE(u32(file, b, ulvomxf_key_picture_essence_sampled_width, d.sampled_width));
  WRITE(u32(file, b, ulvomxf_key_picture_essence_sampled_height, d.sampled_height));
  // Signed offsets keep their two's complement bits through the cast: -1 is written as FF FF FF
  // FF.
  WRITE(u32(file, b, ulvomxf_key_picture_essence_sampled_x_offset, static_cast<uint32_t>(d.sampled_x_offset)));
  WRITE(u32(file, b, ulvomxf_key_picture_essence_sampled_y_offset, static_cast<uint32_t>(d.sampled_y_offset)));
  WRITE(u32(file, b, ulvomxf_key_picture_essence_display_height, d.display_height));
  WRITE(u32(file, b, ulvomxf_key_picture_essence_display_width, d.display_width));
  WRITE(u32(file, b, ulvomxf_key_picture_essence_display_x_offset, static_cast<uint32_t>(d.display_x_offset)));
  WRITE(u32(file, b, ulvomxf_key_picture_essence_display_y_offset, static_cast<uint32_t>(d.display_y_offset)));
  if (d.display_f2_offset.present == 1) WRITE(u32(file, b, ulvomxf_key_picture_essence_display_f2_offset, static_cast<uint32_t>(d.display_f2_offset.value)));
  const ulvomxf_rational_t aspect{static_cast<uint32_t>(d.aspect_ratio.numerator), static_cast<uint32_t>(d.aspect_ratio.denominator)};
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_picture_essence_aspect_ratio, 0, &aspect));
  if (d.image_start_offset.present == 1) WRITE(u32(file, b, ulvomxf_key_picture_essence_image_start_offset, d.image_start_offset.value));
  if (d.image_end_offset.present == 1) WRITE(u32(file, b, ulvomxf_key_picture_essence_image_end_offset, d.image_end_offset.value));
  return static_cast<int64_t>(b->data - before);
}

}  // namespace

extern "C" int64_t ulvomxf_write_essence_descriptor_common(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, uint32_t track_id,
                                                           const ulvomxf_rational_t* rate, const uint8_t container[16]) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data && rate && container);
  return essenceDescriptorCommon(file, b, track_id, *rate, container);
}

extern "C" int64_t ulvomxf_write_picture_essence_descriptor_common(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, uint32_t track_id) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  return pictureCommon(file, b, track_id);
}

// Starts with the common picture items and adds component depth, the optional level and range
// items, the coding label and the sub-descriptors. The linked track ID comes from the context that
// ulvomxf_write_multiple_descriptor queued.
extern "C" int64_t ulvomxf_write_cdci_descriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  const ulvomxf_writer_state& w = file->wr;
  const ulvomxf_picture_essence_descriptor& d = w.picture;
  const ulvomxf_track_context_t c = contextOf(context);
  const uint8_t* before = b->data;
  WRITE(pictureCommon(file, b, c.track_id));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_picture_essence_frame_layout, 0, &d.frame_layout));
  uint32_t lines[2] = {static_cast<uint32_t>(d.video_line_map[0]), static_cast<uint32_t>(d.video_line_map[1])};
  // Batch elements are copied as they are, so both line numbers are put into file order first.
  uint8_t map[8];
  putBe32(map, lines[0]);
  putBe32(map + 4, lines[1]);
  WRITE(ulvomxf_add_local_tag_batch(file, b, &ulvomxf_key_picture_essence_video_line_map, 0, 2, 4, map));
  // ProRes pictures also state their colour labels and subsampling.
  if (w.picture_type == 5) {
    const uint8_t standard = 0;
    WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_picture_essence_signal_standard, 0, &standard));
    WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_picture_essence_transfer_characteristic, 0, d.transfer_characteristic, 16));
    WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_picture_essence_color_primaries, 0, d.color_primaries, 16));
    WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_picture_essence_coding_equations, 0, d.coding_equations.value, 16));
    WRITE(u32(file, b, ulvomxf_key_cdci_horizontal_subsampling, d.horizontal_subsampling));
    WRITE(u32(file, b, ulvomxf_key_cdci_vertical_subsampling, d.vertical_subsampling));
  }
  WRITE(u32(file, b, ulvomxf_key_cdci_component_depth, d.component_depth));
  if (d.color_siting.present == 1) WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_cdci_color_siting, 0, &d.color_siting.value));
  if (d.reversed_byte_order.present == 1)
    WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_cdci_reversed_byte_order, 0, &d.reversed_byte_order.value));
  if (d.padding_bits.present == 1) {
    // The encoder reads by the key's size from the given address, so the value is narrowed to a
    // variable of the width that is written and not passed as it is.
    const uint16_t bits = static_cast<uint16_t>(d.padding_bits.value);
    WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_cdci_padding_bits, 0, &bits));
  }
  if (d.black_ref_level.present == 1) WRITE(u32(file, b, ulvomxf_key_cdci_black_ref_level, d.black_ref_level.value));
  if (d.white_ref_level.present == 1) WRITE(u32(file, b, ulvomxf_key_cdci_white_ref_level, d.white_ref_level.value));
  if (d.color_range.present == 1) WRITE(u32(file, b, ulvomxf_key_cdci_color_range, d.color_range.value));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_picture_essence_coding, 0, d.picture_essence_coding, 16));
  WRITE(ulvomxf_write_picture_subdescriptors_item(file, b, context));
  return static_cast<int64_t>(b->data - before);
}

extern "C" {

// One descriptor describes one sound stream, so the channel count below is 1, and the stream
// follows from the track ID in the context.
int64_t ulvomxf_write_ased(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  const ulvomxf_writer_state& w = file->wr;
  if (w.audio_streams == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no audio type set", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const ulvomxf_sound_essence_descriptor_t& s = w.sound;
  const ulvomxf_track_context_t c = contextOf(context);
  const uint8_t* before = b->data;
  WRITE(essenceDescriptorCommon(file, b, c.track_id, s.sample_rate, ulvomxf_key_aes_audio_frame_wrapped_container.ul));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_generic_sound_essence_audio_sampling_rate, 0, &s.sample_rate));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_generic_sound_essence_locked_unlocked_flag, 0, &s.locked));
  // The level is written as a single byte, a negative one in two's complement.
  const uint8_t ref = static_cast<uint8_t>(s.audio_ref_level);
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_generic_sound_essence_audio_ref_level, 0, &ref));
  WRITE(u32(file, b, ulvomxf_key_generic_sound_essence_channel_count, 1));
  WRITE(u32(file, b, ulvomxf_key_generic_sound_essence_quantization_bits, s.quantization_bits));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_wave_audio_essence_sample_block_alignment, 0, &s.block_align));
  WRITE(u32(file, b, ulvomxf_key_wave_audio_essence_average_bytes_per_second, s.average_bytes_per_second));
  WRITE(ulvomxf_add_local_tag_batch(file, b, &ulvomxf_key_aes3_audio_essence_channel_status_mode, 0, 1, 1, &s.channel_status_mode));
  // Batch of a single 24-byte element, while the mode above is a batch of a single byte.
  WRITE(ulvomxf_add_local_tag_batch(file, b, &ulvomxf_key_aes3_audio_essence_fixed_channel_status_data, 0, 1, 24,
                                    s.fixed_channel_status_data));
  // The stream's channel label (sound tracks are 3, 4, ...), in a sub-descriptor queued after this set.
  const uint32_t stream = c.track_id - 3;
  if (c.track_id >= 3 && stream < ULVOMXF_MAX_SOUND_STREAMS && w.label_set[stream]) {
    const int64_t offsets[1] = {file->wr.uid_counter++};
    WRITE(uidBatchItem(file, b, ulvomxf_key_sub_descriptors, offsets, 1));
    ulvomxf_track_context_t label = c;
    // The label writer gets the stream index through track_number, which has no other use in this
    // context.
    label.track_number = stream;
    ulvomxf_status_t st = push(file, ulvomxf_key_sound_channel_label_set, offsets[0], label);
    if (st) return st;
  }
  return static_cast<int64_t>(b->data - before);
}

// The top descriptor: it lists one descriptor for the picture, one for each sound stream and one
// for data, and queues them. Its own UID offset is descriptor_uid_offset, which the file package
// refers to.
int64_t ulvomxf_write_multiple_descriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void*) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  ulvomxf_writer_state& w = file->wr;
  const uint8_t* before = b->data;
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_file_descriptor_sample_rate, 0, &w.edit_rate));
  // The system item decides in the same way, so both name the same container for the file.
  const bool multiple = w.container_count > 1 || w.multiple_mappings;
  static const uint8_t kZero[16] = {};
  const uint8_t* container = multiple ? ulvomxf_key_smpte_generic_essence_multiple_mappings_container.ul
                                      : w.picture_container ? w.picture_container->ul : kZero;
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_file_descriptor_essence_container, 0, container, 16));
  // Picture descriptor, one sound descriptor per stream, then the data descriptor (tracks 2, 3, ...).
  const uint32_t sounds = w.audio_streams < 8 ? w.audio_streams : 8;
  const uint32_t n = 1 + sounds + (w.data_streams ? 1 : 0);
  uint8_t uids[10][16];
  int64_t offsets[10];
  ulvomxf_track_context_t contexts[10] = {};
  for (uint32_t i = 0; i < n; ++i) {
    // The picture descriptor has a fixed offset next to the top descriptor's; the others draw from
    // the counter.
    offsets[i] = i == 0 ? w.descriptor_uid_offset + 1 : w.uid_counter++;
    // Must agree with the track order in package: with two sound streams the picture is track 2,
    // sound 3 and 4, data 5.
    contexts[i].track_id = 2 + i;
    contexts[i].kind = static_cast<uint8_t>(i == 0 ? 1 : i <= sounds ? 2 : 3);
    ulvomxf_status_t st = ulvomxf_write_uid(file, uids[i], offsets[i]);
    if (st) return st;
  }
  WRITE(ulvomxf_add_local_tag_batch(file, b, &ulvomxf_key_file_descriptors, 0, n, 16, uids));
  // Queued in list order, so they follow in the reverse order.
  for (uint32_t i = 0; i < n; ++i) {
    // Without a descriptor key of its own the picture is described by the CDCI set.
    const ulvomxf_key_t& key = i == 0       ? (w.picture_descriptor_key ? *w.picture_descriptor_key : ulvomxf_key_cdci_descriptor)
                               : i <= sounds ? ulvomxf_key_aes3_sound_essence_descriptor
                                             : ulvomxf_key_supplemental_data_essence_descriptor;
    ulvomxf_status_t st = push(file, key, offsets[i], contexts[i]);
    if (st) return st;
  }
  // ProRes pictures and the clip metadata sets carry a Container Constraints Sub-Descriptor.
  if (w.picture_type == 5 || w.static_variant == 3) {
    const int64_t constraints[1] = {w.uid_counter++};
    WRITE(uidBatchItem(file, b, ulvomxf_key_sub_descriptors, constraints, 1));
    // Queued last and therefore written right behind this set, before the descriptors. It gets an
    // empty context.
    ulvomxf_status_t st = push(file, ulvomxf_key_container_constraints_sub_descriptor, constraints[0], ulvomxf_track_context_t{});
    if (st) return st;
  }
  return static_cast<int64_t>(b->data - before);
}

}  // extern "C"

// Fills the frame's header space of header_length bytes: the system metadata pack, the package
// metadata set with the UMID, and a fill for the rest. The cursor moves when all three are
// complete.
extern "C" int64_t ulvomxf_write_system_item(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, uint64_t frame,
                                             uint32_t header_length) {
  ULVOMXF_CHECK_WRITE_FILE(file, b && b->data);
  const ulvomxf_writer_state& w = file->wr;
  const uint32_t umidLength = w.extended_umid ? 64 : 32;
  // 77 is the pack with its 20-byte header and 57-byte value, then come 20 for the set header, 3
  // for the item's tag and length, and the UMID: 132 bytes, or 164 with the extended form.
  const uint64_t base = 77 + 20 + 3 + umidLength;
  // Either nothing is left over or at least the 20 bytes of a fill header. With a basic UMID a
  // length of 132 or 152 is accepted, 140 is not, and 512 gives a fill of 380.
  if (header_length < base || (header_length > base && header_length - base < 20)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header length %u leaves no room for the system item and a fill", __func__, header_length);
    return ULVOMXF_ERR_NO_SPACE;
  }
  if (header_length > b->remaining) return noRoom(__func__, __LINE__, header_length, 0, b->remaining);
  uint8_t* p = b->data;
  // Fields that are not set below stay zero, among them the second half of an extended UMID.
  memset(p, 0, header_length);
  memcpy(p, ulvomxf_key_system_metadata_pack.ul, 16);
  putBer4(p + 16, 57);
  uint8_t* v = p + 20;
  // Sound and data each add their own bit, so readers can tell what the frame holds.
  v[0] = static_cast<uint8_t>(0x48 | (w.audio_streams ? 0x04 : 0) | (w.data_streams ? 0x02 : 0));
  v[1] = static_cast<uint8_t>(ulvomxf_get_st0326_rate(&w.edit_rate));
  // A 16-bit counter that wraps: frame 65536 is written as 0.
  putBe16(v + 5, static_cast<uint16_t>(frame));
  const bool multiple = w.container_count > 1 || w.multiple_mappings;
  if (multiple)
    memcpy(v + 7, ulvomxf_key_smpte_generic_essence_multiple_mappings_container.ul, 16);
  else if (w.picture_container)
    memcpy(v + 7, w.picture_container->ul, 16);
  uint8_t* pms = p + 77;
  memcpy(pms, ulvomxf_key_package_metadata_set.ul, 16);
  pms[15] = 1;  // one item
  putBer4(pms + 16, 3 + umidLength);
  // One tag byte and two length bytes, so the UMID starts at offset 23 of the set.
  pms[20] = 0x83;
  putBe16(pms + 21, static_cast<uint16_t>(umidLength));
  uint8_t umid[32];
  // Type 2 is the file package's UMID, with the length byte changed when the extended form is
  // written.
  ulvomxf_status_t st = ulvomxf_write_umid(file, umid, 2);
  if (st) return st;
  memcpy(pms + 23, umid, 32);
  if (header_length > base) {
    ulvomxf_wbuffer_t fill{p + base, header_length - base};
    const int64_t n = ulvomxf_write_fill(&fill, header_length - base);
    if (n < 0) return n;
  }
  advance(b, header_length);
  return header_length;
}

extern "C" {

// Picture descriptor with a Bayer pattern. It depends on the image essence processing
// sub-descriptor for filter layout and flip and flop, and checks all of them before the first item
// is written.
int64_t ulvomxf_write_aped(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  const ulvomxf_picture_essence_descriptor& d = file->wr.picture;
  const ulvomxf_image_essence_processing_subdescriptor_t* proc = d.image_essence_processing_subdescriptor;
  if (!proc) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: image_essence_processing_subdescriptor unset", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (proc->cfa_layout.present != 1) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no bayer pattern set", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (proc->flip.present != 1 || proc->flop.present != 1) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no flip/flop data set", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  uint32_t bayer = 0;
  // The filter layout is turned into the pattern value that is written as the last item; a layout
  // that cannot be converted ends the set.
  if (ulvomxf_metadata_convert_cfa_layout_to_bayer_pattern(proc->cfa_layout.value, &bayer)) return ULVOMXF_ERR_INVALID_DATA;
  const ulvomxf_track_context_t c = contextOf(context);
  const uint8_t* before = b->data;
  WRITE(pictureCommon(file, b, c.track_id));
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_picture_essence_coding, 0, d.picture_essence_coding, 16));
  WRITE(u32(file, b, ulvomxf_key_cdci_component_depth, d.component_depth));
  const uint16_t padding = 0;
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_cdci_padding_bits, 0, &padding));
  // Flip counts 2 and flop 1, so the value is 0 for neither, 1 for flop, 2 for flip and 3 for
  // both.
  const uint8_t scanning = static_cast<uint8_t>(2 * (proc->flip.value == 1) + (proc->flop.value == 1));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_rgba_picture_essence_scanning_direction, 0, &scanning));
  uint8_t pattern[4];
  putBe32(pattern, bayer);
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_ulvoraw_bayer_pattern_descriptor, 0, pattern, 4));
  return static_cast<int64_t>(b->data - before);
}

// Generic counterpart of the CDCI writer, with the same context and the same ProRes items, but
// without component depth, siting, padding and level items. Items common to both have to be
// changed in both places.
int64_t ulvomxf_write_generic_picture_essence_descriptor(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void* context) {
  ULVOMXF_CHECK_WRITE_FILE(file, b);
  const ulvomxf_writer_state& w = file->wr;
  const ulvomxf_picture_essence_descriptor& d = w.picture;
  const ulvomxf_track_context_t c = contextOf(context);
  const uint8_t* before = b->data;
  WRITE(pictureCommon(file, b, c.track_id));
  if (w.picture_type == 5) {
    const uint8_t standard = 0;
    WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_picture_essence_signal_standard, 0, &standard));
    WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_picture_essence_transfer_characteristic, 0, d.transfer_characteristic, 16));
    WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_picture_essence_color_primaries, 0, d.color_primaries, 16));
    WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_picture_essence_coding_equations, 0, d.coding_equations.value, 16));
    WRITE(u32(file, b, ulvomxf_key_cdci_horizontal_subsampling, d.horizontal_subsampling));
    WRITE(u32(file, b, ulvomxf_key_cdci_vertical_subsampling, d.vertical_subsampling));
  }
  WRITE(ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_picture_essence_coding, 0, d.picture_essence_coding, 16));
  WRITE(ulvomxf_add_local_tag_inc_var(file, b, &ulvomxf_key_picture_essence_frame_layout, 0, &d.frame_layout));
  uint8_t map[8];
  putBe32(map, static_cast<uint32_t>(d.video_line_map[0]));
  putBe32(map + 4, static_cast<uint32_t>(d.video_line_map[1]));
  WRITE(ulvomxf_add_local_tag_batch(file, b, &ulvomxf_key_picture_essence_video_line_map, 0, 2, 4, map));
  // Last step, as in the CDCI writer; it gets the same context as this descriptor.
  WRITE(ulvomxf_write_picture_subdescriptors_item(file, b, context));
  return static_cast<int64_t>(b->data - before);
}

}  // extern "C"
