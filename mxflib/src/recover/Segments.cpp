/*
 * Copies an index segment out of the search buffer into memory of its own and finds the entry
 * array inside such a copy. readSegment goes from the partition's index position to the segment
 * and takes its start position and duration; entryArray works on the copied bytes and needs no
 * scan.
 */
#include "recover/Segments.h"

#include "core/Bytes.h"
#include "core/SetItems.h"
#include "ulvomxf/klv.h"

namespace ulvomxf::recovery {

namespace {

ulvomxf_status_t segmentValue(ulvomxf_file_t* file, const ulvomxf_region_t& set, const ulvomxf_key_t& key, uint64_t* out) {
  ulvomxf_region_t v{};
  const ulvomxf_status_t st = setItem(file, set, key, {nullptr, 8, ItemNeed::Quiet}, &v);
  if (st) return st;
  *out = be64(v.data);
  return ULVOMXF_OK;
}

}  // namespace

// Success with *found false means the partition has no index bytes, so a caller must test both
// results.
ulvomxf_status_t readSegment(Scan& s, const Pack& pack, bool* found, Segment* seg) {
  const char* fn = "ulvomxf_parse_and_copy_index_table";
  *found = false;
  if (!pack.indexBytes) return ULVOMXF_OK;
  uint64_t at = pack.indexAt;
  Klv k;
  ulvomxf_status_t st = klvAt(s, at, &k);
  if (st == ULVOMXF_OK && isFillKey(k.key) && inside(s, at, k)) {
    at += k.total;
    st = klvAt(s, at, &k);
  }
  if (st || !isKey(k.key, ulvomxf_key_index_table)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index item check error %ld(%s)", fn, static_cast<long>(st ? st : -6),
                ulvomxf_strerror(st ? st : -6));
    return st ? st : ULVOMXF_ERR_NO_MATCHING_KEY;
  }
  if (!inside(s, at, k)) return ULVOMXF_ERR_CP_INCOMPLETE;
  if (k.total > s.size - s.mio || k.total > pack.indexBytes) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index length parse error %ld(%s)", fn, -9l, ulvomxf_strerror(-9));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The first call asked only for key and length. This one loads the whole KLV and may move the
  // buffer's contents, so k is filled again.
  if ((st = klvAt(s, at, &k, k.total))) return st;
  if (!k.value) return ULVOMXF_ERR_INVALID_DATA;
  // The copy outlives the search buffer, which the next load may overwrite; the items below are
  // read from it.
  seg->bytes.assign(k.key, k.key + k.total);
  const ulvomxf_region_t set{seg->bytes.data() + k.valueOffset, k.length};
  if (segmentValue(s.file, set, ulvomxf_key_index_start_position, &seg->startPosition)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index start position error: %ld (%s)", fn, -9l, ulvomxf_strerror(-9));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // A segment that covers no frames is refused like one without a duration.
  if (segmentValue(s.file, set, ulvomxf_key_index_duration, &seg->duration) || seg->duration == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index duration error: %ld (%s)", fn, -9l, ulvomxf_strerror(-9));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *found = true;
  return ULVOMXF_OK;
}

ulvomxf_status_t entryArray(ulvomxf_file_t* file, const Bytes& seg, uint64_t* offset, uint32_t* count, uint32_t* size) {
  const ulvomxf_region_t all{const_cast<uint8_t*>(seg.data()), seg.size()};
  uint64_t len = 0;
  uint8_t fs = 0;
  if (seg.size() < 17 || ulvomxf_parse_length(seg.data() + 16, seg.size() - 16, &len, &fs)) return ULVOMXF_ERR_INVALID_DATA;
  const ulvomxf_region_t set{all.data + 16 + fs, len};
  ulvomxf_region_t v{};
  uint8_t ls = 2;
  ulvomxf_status_t st = ulvomxf_find_local_tag_via_key(file, &v, &set, &ulvomxf_key_index_entry_array, &ls, 1);
  if (st) return st;
  // The array opens with an 8-byte batch header, count then element size. *offset points at that
  // header, so the first entry lies 8 bytes further on.
  if (v.length < 8) return ULVOMXF_ERR_INVALID_DATA;
  *size = be32(v.data + 4);
  if (*size < 11 || *size > 4096) return ULVOMXF_ERR_INVALID_DATA;
  if (ulvomxf_batch_check(&v, *size, count)) return ULVOMXF_ERR_INVALID_DATA;
  *offset = static_cast<uint64_t>(v.data - all.data);
  return ULVOMXF_OK;
}

}  // namespace ulvomxf::recovery
