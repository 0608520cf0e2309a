// The metadata history of a source clip carried into a new file: its identification sets and the colour
// processing metadata of each generation, rewritten to the new file's local tags.
#include <cstring>
#include <new>

#include "core/Bytes.h"
#include "core/Guarded.h"
#include "write/WriterInternal.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/setwriter.h"

using namespace ulvomxf;
using namespace ulvomxf::writer;

namespace {

// Fixed four-byte BER length. The set writers below refuse lengths above 0xFFFFFF first, since
// their upper bits would be lost here.
void putBer4(uint8_t* p, uint64_t length) {
  p[0] = 0x83;
  p[1] = static_cast<uint8_t>(length >> 16);
  p[2] = static_cast<uint8_t>(length >> 8);
  p[3] = static_cast<uint8_t>(length);
}

uint16_t tagOf(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// This file's tag for an item tag of the source: through the source primer's label; a static tag the
// source primer does not list stays as it is.
ulvomxf_status_t mapTag(ulvomxf_file_t* f, const std::vector<uint8_t>& sourcePrimer, const uint8_t tag[2], uint8_t out[2]) {
  const ulvomxf_region_t primer{const_cast<uint8_t*>(sourcePrimer.data()), sourcePrimer.size()};
  const uint8_t* ul = nullptr;
  if (sourcePrimer.empty() || ulvomxf_find_tag_in_primerpack(&ul, tag, &primer) != ULVOMXF_OK) {
    // Tags below 0x8000 are static and mean the same in every file. A dynamic tag has a meaning
    // only through its primer, so without an entry there it cannot be carried over and ends in the
    // error below.
    if (tagOf(tag) < 0x8000) {
      memcpy(out, tag, 2);
      return ULVOMXF_OK;
    }
  } else {
    ulvomxf_key_t k{};
    memcpy(k.ul, ul, 16);
    memset(k.mask, 0xFF, 16);
    // A label known to the library lends its own tag to the lookup key; for any other label that
    // tag stays 00 00.
    if (const ulvomxf_key_t* known = ulvomxf_key_from_ul_get(ul)) memcpy(k.local_tag, known->local_tag, 2);
    // A lookup that succeeds with tag 00 00 counts as not found.
    if (ulvomxf_get_local_tag(f, out, &k, 1) == ULVOMXF_OK && (out[0] || out[1])) return ULVOMXF_OK;
  }
  ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: Local tag for old metadata is missing in primer pack. This is an internal error.",
              "ulvomxf_prev_md_block_write");
  return ULVOMXF_ERR_NO_MATCHING_KEY;
}

// One item of a copied set: tag, length (`lengthSize` bytes, 0 for BER) and value, inside the region.
struct Item {
  // Tag and value point into the set's bytes, so that vector must not be resized or destroyed
  // while the item is in use.
  const uint8_t* tag;
  const uint8_t* value;
  uint64_t length;
  // Tag, length field and value together, which is the step to the next item.
  uint64_t total;
};

// at must not exceed the set's size, or left would wrap; the callers loop while it is smaller.
// With two-byte lengths a 16-byte value gives a total of 20. The item is filled in on success
// alone.
ulvomxf_status_t itemAt(const std::vector<uint8_t>& set, uint64_t at, uint8_t lengthSize, Item* item) {
  const uint64_t left = set.size() - at;
  uint64_t len = 0;
  uint8_t fs = lengthSize;
  // Three bytes are the least an item can have: two for the tag and one for the length. fs goes in
  // as the expected size of the length field and is used afterwards as the size found.
  if (left < 3 || ulvomxf_parse_length(set.data() + at + 2, left - 2, &len, &fs)) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t total = 0;
  // The checked sum keeps a huge BER length from wrapping round to a small total that would pass
  // the comparison with left.
  if (!addChecked(2 + uint64_t{fs}, len, &total) || total > left) return ULVOMXF_ERR_INVALID_DATA;
  *item = {set.data() + at, set.data() + at + 2 + fs, len, total};
  return ULVOMXF_OK;
}

}  // namespace

namespace ulvomxf::writer {

void historyIdentificationUids(const ulvomxf_builder_config& c, ulvomxf_writer_state* w) {
  // The count is not capped although the copy below is, so code that reads history_uids has to
  // apply the same limit, as ulvomxf_write_ps does.
  w->history_count = static_cast<uint32_t>(c.history.size());
  for (uint32_t i = 0; i < w->history_count && i < ULVOMXF_MAX_IDENTIFICATION_LIST; ++i)
    memcpy(w->history_uids[i], c.history[i].instance_uid, 16);
}

// Appends the source's labels to the primer pack just written, so that mapTag can find tags for
// copied items. It has to run before anything else follows the primer in m and before the history
// sets are written. Without a source primer, or when m no longer stands at the primer's end, it
// does nothing and reports success.
ulvomxf_status_t adoptPrimerEntries(ulvomxf_file_t* f, ulvomxf_wbuffer_t* m) {
  const std::vector<uint8_t>& src = f->ws->cfg.history_primer;
  if (src.size() < 8 || f->primer.data + f->primer.length != m->data || f->primer.length < 8) return ULVOMXF_OK;
  uint8_t* value = f->primer.data;
  uint32_t count = be32(value);
  // The next dynamic tag follows the highest one in use.
  uint16_t next = 0x8000;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t t = tagOf(value + 8 + uint64_t{i} * 18);
    // Dynamic tags lie in 0x8000 to 0xDFFF. If the highest one in use is 0x8004, the first new one
    // is 0x8005.
    if (t >= 0x8000 && t < 0xE000 && t >= next) next = static_cast<uint16_t>(t + 1);
  }
  const uint32_t sourceCount = be32(src.data());
  for (uint32_t i = 0; i < sourceCount; ++i) {
    const uint8_t* e = src.data() + 8 + uint64_t{i} * 18;
    bool listed = false, tagUsed = false;
    // Entries appended in this run are compared too, as count grows with them, so a label listed
    // twice in the source is added once. The search stops at an equal label, where tagUsed no
    // longer matters.
    for (uint32_t j = 0; j < count && !listed; ++j) {
      const uint8_t* mine = value + 8 + uint64_t{j} * 18;
      listed = memcmp(mine + 2, e + 2, 16) == 0;
      tagUsed = tagUsed || memcmp(mine, e, 2) == 0;
    }
    if (listed) continue;
    uint16_t tag = tagOf(e);
    // A tag of the source that this primer gives to another label takes a new dynamic tag too.
    if ((tag >= 0x8000 && tag < 0xE000) || tagUsed || tag == 0) {
      if (next > 0xDFFF) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: too many local tags for primer pack", "ulvomxf_add_primer_pack_entry");
        return ULVOMXF_ERR_NO_SPACE;
      }
      tag = next++;
    }
    if (m->remaining < 18) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s:%d entry of len %lu does not fit, current: %lu, max: %lu", "ulvomxf_add_primer_pack_list",
                  __LINE__, 18ul, 0ul, static_cast<unsigned long>(m->remaining));
      return ULVOMXF_ERR_NO_SPACE;
    }
    putBe16(m->data, tag);
    memcpy(m->data + 2, e + 2, 16);
    m->data += 18;
    m->remaining -= 18;
    ++count;
    f->primer.length += 18;
  }
  // The entry count and the BER length in front of it are brought up to date once, after all
  // entries are in place.
  putBe32(value, count);
  putBer4(value - 4, f->primer.length);
  return ULVOMXF_OK;
}

int64_t writeHistoryIdentifications(ulvomxf_file_t* f, ulvomxf_wbuffer_t* m) {
  const ulvomxf_builder_config& c = f->ws->cfg;
  int64_t total = 0;
  for (const ulvomxf_adopted_generation& g : c.history) {
    // A copy, since the tags are rewritten in place and the configuration is const. New tags are
    // two bytes like the old ones, so no length changes.
    std::vector<uint8_t> set = g.identification;
    for (uint64_t at = 0; at < set.size();) {
      Item it{};
      // Identification sets have two-byte item lengths, unlike the metadata sets below.
      if (itemAt(set, at, 2, &it)) return ULVOMXF_ERR_INVALID_DATA;
      uint8_t tag[2];
      ulvomxf_status_t st = mapTag(f, c.history_primer, it.tag, tag);
      if (st) return st;
      memcpy(set.data() + at, tag, 2);
      at += it.total;
    }
    if (set.size() > 0xFFFFFF) {  // 4-byte BER length
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: old generation id of %lu bytes too long", "ulvomxf_write_header",
                  static_cast<unsigned long>(set.size()));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    if (m->remaining < 20 + set.size()) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: old generation id does not fit!", "ulvomxf_write_header");
      return ULVOMXF_ERR_NO_SPACE;
    }
    memcpy(m->data, ulvomxf_key_identification_set.ul, 16);
    putBer4(m->data + 16, set.size());
    memcpy(m->data + 20, set.data(), set.size());
    m->data += 20 + set.size();
    m->remaining -= 20 + set.size();
    total += static_cast<int64_t>(20 + set.size());
  }
  return total;
}

}  // namespace ulvomxf::writer

// Copies each generation's metadata set item by item with this file's tags and fresh alignment.
// before is the number of bytes between the start of the partition and m->data on entry. m moves
// after each complete set, so an error leaves the sets finished earlier in place.
extern "C" int64_t ulvomxf_prev_md_block_write(ulvomxf_file_t* f, ulvomxf_wbuffer_t* m, uint64_t before) try {
  const char* fn = __func__;
  ULVOMXF_CHECK_ARGS(f && m && m->data && f->ws);
  const ulvomxf_builder_config& c = f->ws->cfg;
  uint8_t fillTag[2];
  ulvomxf_get_local_tag(f, fillTag, &ulvomxf_key_fill_item, 1);
  int64_t total = 0;
  for (const ulvomxf_adopted_generation& g : c.history) {
    if (g.metadata.empty()) continue;
    if (m->remaining < 20) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: old generation md does not fit!", fn);
      return ULVOMXF_ERR_NO_SPACE;
    }
    uint8_t* start = m->data;
    memcpy(start, ulvomxf_key_ulvo_color_processing_metadata_set.ul, 16);
    ulvomxf_wbuffer_t in{start + 20, m->remaining - 20};
    for (uint64_t at = 0; at < g.metadata.size();) {
      Item it{};
      if (itemAt(g.metadata, at, 0, &it)) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: copying old generation md failed (%ld)", fn, static_cast<long>(ULVOMXF_ERR_INVALID_DATA));
        return ULVOMXF_ERR_NO_SPACE;
      }
      // Moved on before the fill test, so that its continue cannot visit the same item again.
      at += it.total;
      uint8_t tag[2];
      if (memcmp(it.tag, fillTag, 2) == 0) continue;  // fills are made anew for this file's alignment
      ulvomxf_status_t st = mapTag(f, c.history_primer, it.tag, tag);
      if (st) return st;
      // Each length is written anew in the four-byte form whatever size it had in the source: 10
      // becomes 83 00 00 10.
      if (it.length > 0xFFFFFF) return ULVOMXF_ERR_INVALID_DATA;
      // The value starts on a 4-byte boundary counted from the start of the partition.
      const uint64_t pos = before + static_cast<uint64_t>(in.data - m->data) + total + 6;
      // At pos 102 the gap is 2 and grows to 6, a fill without value bytes, and the value starts
      // at 108. At pos 103 it goes from 1 over 5 to 9, and the value starts at 112.
      uint64_t gap = pos % 4 ? 4 - pos % 4 : 0;
      while (gap && gap < 6) gap += 4;  // a fill item needs at least its 6-byte header
      const uint64_t need = gap + 6 + it.length;
      if (need > in.remaining) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: old generation md does not fit!", fn);
        return ULVOMXF_ERR_NO_SPACE;
      }
      if (gap) {
        memcpy(in.data, fillTag, 2);
        putBer4(in.data + 2, gap - 6);
        memset(in.data + 6, 0, gap - 6);
        in.data += gap;
        in.remaining -= gap;
      }
      memcpy(in.data, tag, 2);
      putBer4(in.data + 2, it.length);
      memcpy(in.data + 6, it.value, it.length);
      in.data += 6 + it.length;
      in.remaining -= 6 + it.length;
    }
    const uint64_t length = static_cast<uint64_t>(in.data - start) - 20;
    if (length > 0xFFFFFF) return ULVOMXF_ERR_INVALID_DATA;  // 4-byte BER length
    putBer4(start + 16, length);
    m->data = in.data;
    m->remaining = in.remaining;
    total += static_cast<int64_t>(20 + length);
  }
  return total;
} ULVOMXF_GUARDED

extern "C" ulvomxf_status_t ulvomxfb_adopt_metadata_history(ulvomxf_builder_t* builder, ulvomxf_file_t* source) try {
  const char* fn = __func__;
  ULVOMXF_CHECK_ARGS(builder && source && config(builder));
  if (source->state_flags & ULVOMXF_STATE_WRITE_FILE) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no read file", fn);
    return ULVOMXF_ERR_WRONG_FILE_MODE;
  }
  if (ulvomxf_static_mode()) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s metadata history copy not possible in static-alloc mode", fn);
    return ULVOMXF_ERR_NOT_AVAILABLE;
  }
  ulvomxf_builder_config& c = *builder->cfg;
  // An earlier adoption is dropped first and the new one is gathered in locals, so a failure
  // further down leaves the history empty and not half filled.
  c.history.clear();
  c.history_primer.clear();
  uint32_t n = 0;
  // A source without identification sets is no error; there is simply nothing to adopt.
  if (ulvomxf_batch_check(&source->identifications, 16, &n) || n == 0) return ULVOMXF_OK;
  if (n > ULVOMXF_MAX_IDENTIFICATION_LIST) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %lu identification sets, at most %lu are adopted", fn, static_cast<unsigned long>(n),
                static_cast<unsigned long>(ULVOMXF_MAX_IDENTIFICATION_LIST));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  std::vector<ulvomxf_adopted_generation> history;
  std::vector<uint8_t> primer;
  try {
    if (source->primer.data && source->primer.length >= 8) {
      // An entry is a two-byte tag and a 16-byte label; the code that reads the stored primer
      // counts on 18-byte steps.
      if (be32(source->primer.data + 4) != 18) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s detected wrong primer pack element length %lu", fn,
                    static_cast<unsigned long>(be32(source->primer.data + 4)));
        return ULVOMXF_ERR_INVALID_DATA;
      }
      uint32_t entries = 0;
      if (ulvomxf_batch_check(&source->primer, 18, &entries)) return ULVOMXF_ERR_INVALID_DATA;
      // Keeps the 8-byte batch header and the counted entries. Everything is copied, so the
      // history does not point into the source file.
      primer.assign(source->primer.data, source->primer.data + 8 + uint64_t{entries} * 18);
    }
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t generation[16];
      ulvomxf_region_t set{};
      // The generation UID is what leads from an identification set to its metadata set further
      // down.
      ulvomxf_status_t st = ulvomxf_find_generation_uid_by_index(source, generation, &set, i);
      if (st) return st;
      if (set.length == 0) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: identification set [%lu] has zero length!", fn, static_cast<unsigned long>(i));
        return ULVOMXF_ERR_INVALID_DATA;
      }
      ulvomxf_adopted_generation g{};
      uint8_t fs = 2;
      st = ulvomxf_read_local_tag_fixed_len_bin_via_key(source, &set, &ulvomxf_key_instance_uid, &fs, g.instance_uid, 16);
      if (st) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no or invalid instance uid in identification set", fn);
        return st;
      }
      g.identification.assign(set.data, set.data + set.length);
      ulvomxf_region_t md{};
      uint8_t mfs = 0;
      // A generation without metadata is adopted all the same. Its metadata stays empty, and
      // ulvomxf_prev_md_block_write passes over it.
      st = ulvomxf_find_section_of_generation_with_len(source, &md, &mfs, &source->header_region,
                                                       &ulvomxf_key_ulvo_color_processing_metadata_set, generation);
      if (st == ULVOMXF_OK) {
        ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: found metadata generation[%lu] of length %lu", fn, static_cast<unsigned long>(i),
                    static_cast<unsigned long>(md.length));
        g.metadata.assign(md.data, md.data + md.length);
      } else {
        ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: no metadata block found for generation[%lu] (res %ld)", fn,
                    static_cast<unsigned long>(i), static_cast<long>(st));
      }
      history.push_back(std::move(g));
    }
  } catch (const std::bad_alloc&) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: allocation of adopted metadata failed!", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  c.history = std::move(history);
  c.history_primer = std::move(primer);
  return ULVOMXF_OK;
} ULVOMXF_GUARDED
