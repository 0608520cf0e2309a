// Item helpers of the descriptor and sub-descriptor set writers: typed local items, strong references
// to child sets queued on the write stack.
#pragma once

#include <cstring>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "ulvomxf/setwriter.h"

namespace ulvomxf::items {

#define ULVOMXF_WRITE_ITEM(expr)  \
  do {                            \
    const int64_t r_ = (expr);    \
    if (r_ < 0) return r_;        \
  } while (0)


inline ulvomxf_set_context_t contextOf(const void* context) {
  static_assert(sizeof(ulvomxf_set_context_t) == ULVOMXF_ITEM_CONTEXT_SIZE);
  ulvomxf_set_context_t c{};
  if (context) memcpy(&c, context, sizeof c);
  return c;
}

inline int64_t u8(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, int ber, uint8_t v) {
  return ulvomxf_add_local_tag_inc_var(f, b, &key, ber, &v);
}
inline int64_t u16(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, int ber, uint16_t v) {
  return ulvomxf_add_local_tag_inc_var(f, b, &key, ber, &v);
}
inline int64_t u32(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, int ber, uint32_t v) {
  return ulvomxf_add_local_tag_inc_var(f, b, &key, ber, &v);
}
inline int64_t f32(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, int ber, float v) {
  return u32(f, b, key, ber, bitsFromFloat(v));
}
inline int64_t ul(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, int ber, const uint8_t v[16]) {
  return ulvomxf_add_local_tag_bin(f, b, &key, ber, v, 16);
}

// A UTF-16 text item with its stored length (at most the record's 256 bytes).
inline int64_t text(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, int ber, const ulvomxf_utf16_string_t& t) {
  if (t.length > sizeof t.data) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: text of %u bytes for %s exceeds %u", "ulvomxf_add_local_tag_bin", t.length,
                key.item_name, static_cast<unsigned>(sizeof t.data));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  return ulvomxf_add_local_tag_bin(f, b, &key, ber, t.data, t.length);
}

// A data block item; a block with a length but no bytes is refused.
inline int64_t block(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, int ber, const ulvomxf_data_block_t& d,
                     const char* fn) {
  if (d.length && !d.data) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %s has %u bytes but no data", fn, key.item_name, d.length);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  return ulvomxf_add_local_tag_bin(f, b, &key, ber, d.data, d.length);
}

// An array item of float32 values (count, element size 4, the values big-endian).
inline int64_t floats(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& key, int ber, const float* v, uint32_t n) {
  uint8_t bytes[16 * 4];
  if (n > 16) return ULVOMXF_ERR_OUT_OF_RANGE;
  for (uint32_t i = 0; i < n; ++i) putBe32(bytes + 4 * i, bitsFromFloat(v[i]));
  return ulvomxf_add_local_tag_batch(f, b, &key, ber, n, 4, bytes);
}

// Takes the handle's next instance number for a child set and writes its instance UID.
inline ulvomxf_status_t nextUid(ulvomxf_file_t* f, uint8_t uid[16], int64_t* offset) {
  *offset = f->wr.uid_counter++;
  return ulvomxf_write_uid(f, uid, *offset);
}

// Queues a child set to be written after the current one.
inline ulvomxf_status_t push(ulvomxf_file_t* f, const ulvomxf_key_t& key, int64_t offset, const void* context) {
  ulvomxf_write_stack_entry_t e{};
  e.key = &key;
  e.instance_selector = static_cast<uint64_t>(offset);
  if (context) memcpy(e.item_context, context, sizeof e.item_context);
  return ulvomxf_write_stack_push(f, &e);
}

// A strong reference item to a child set that is queued with `context`.
inline int64_t reference(ulvomxf_file_t* f, ulvomxf_wbuffer_t* b, const ulvomxf_key_t& item, int ber, const ulvomxf_key_t& child,
                         const void* context) {
  uint8_t uid[16];
  int64_t offset = 0;
  ulvomxf_status_t st = nextUid(f, uid, &offset);
  if (st) return st;
  const int64_t n = ulvomxf_add_local_tag_bin(f, b, &item, ber, uid, 16);
  if (n < 0) return n;
  st = push(f, child, offset, context);
  return st ? st : n;
}

}  // namespace ulvomxf::items
