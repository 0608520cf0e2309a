#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "core/SetItems.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/reader.h"

using namespace ulvomxf;

namespace {


// Suppresses repeated structure messages of the CP split until a split succeeds.
std::atomic<bool> g_cpSplitLogged{false};

ulvomxf_region_t regionOf(const uint8_t* data, uint64_t length) { return {const_cast<uint8_t*>(data), length}; }

// The KLV at `p`: total size and value region, all inside `n` bytes; -9 otherwise.
ulvomxf_status_t klvIn(const uint8_t* p, uint64_t n, uint64_t* total, ulvomxf_region_t* value, uint8_t* ber = nullptr) {
  if (n < 17) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t len = 0;
  uint8_t fs = 0;
  if (ulvomxf_parse_length(p + 16, n - 16, &len, &fs)) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t t = 0;
  if (!addChecked(16 + uint64_t{fs}, len, &t) || t > n) return ULVOMXF_ERR_INVALID_DATA;
  *total = t;
  if (value) *value = regionOf(p + 16 + fs, len);
  if (ber) *ber = fs;
  return ULVOMXF_OK;
}

// The KL header (key + length field) of the KLV at p, without requiring its value to be present.
ulvomxf_status_t klHeader(const uint8_t* p, uint64_t n, uint64_t* length, uint8_t* ber) {
  if (n < 17) return ULVOMXF_ERR_INVALID_DATA;
  return ulvomxf_parse_length(p + 16, n - 16, length, ber);
}

bool isFill(const uint8_t* p, uint64_t n) {
  return n >= 16 && memcmp(p, ulvomxf_key_fill_item.ul, 7) == 0 && memcmp(p + 8, ulvomxf_key_fill_item.ul + 8, 8) == 0;
}

// Item headers of a content package in host memory or, through copy_in, in the caller's memory.
struct CpBytes {
  static constexpr uint64_t kPeek = 32;
  ulvomxf_file_t* file;
  const ulvomxf_media_buffer_t* cp;
  uint64_t n;
  // Up to kPeek bytes at `at` (fewer at the end); -4 when copy_in fails.
  ulvomxf_status_t peek(uint64_t at, uint8_t* out, uint64_t* got) const {
    memset(out, 0, kPeek);
    *got = 0;
    if (at >= n) return ULVOMXF_OK;
    const uint64_t k = n - at < kPeek ? n - at : kPeek;
    if (cp->data) {
      memcpy(out, cp->data + at, k);
    } else {
      void* user = cp->user ? cp->user : file->callbacks.user;
      const int r = file->callbacks.copy_in(out, cp, at, static_cast<uint32_t>(k), user);
      if (r < 0) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "error during cpyin: %ld (%s)", static_cast<long>(r), ulvomxf_strerror(r));
        return ULVOMXF_ERR_READ;
      }
    }
    *got = k;
    return ULVOMXF_OK;
  }
  // Total size of the KLV at `at`, which must lie inside the package.
  ulvomxf_status_t klv(uint64_t at, uint8_t* h, uint64_t* total) const {
    uint64_t got = 0, len = 0;
    uint8_t ber = 0;
    if (peek(at, h, &got) || klHeader(h, got, &len, &ber)) return ULVOMXF_ERR_INVALID_DATA;
    uint64_t t = 0;
    if (!addChecked(16 + uint64_t{ber}, len, &t) || t > n - at) return ULVOMXF_ERR_INVALID_DATA;
    *total = t;
    return ULVOMXF_OK;
  }
};

// Item of an index segment (tags through the primer).
ulvomxf_status_t segmentItem(ulvomxf_file_t* file, const ulvomxf_region_t& seg, const ulvomxf_key_t& key,
                             ulvomxf_region_t* v) {
  return setItem(file, seg, key, {"ulvomxf_parse_index_segment", 0, ItemNeed::Quiet}, v);
}

ulvomxf_status_t fixedItem(ulvomxf_file_t* file, const ulvomxf_region_t& seg, const ulvomxf_key_t& key, uint64_t size,
                           const uint8_t** out, const char* missing) {
  ulvomxf_region_t v{};
  const ulvomxf_status_t st = setItem(file, seg, key, {"ulvomxf_parse_index_segment", size, ItemNeed::Quiet}, &v);
  if (st == ULVOMXF_ERR_INVALID_DATA && v.data) return st;  // a wrong length, logged by setItem
  if (st) {
    if (missing) ulvomxf_log(ULVOMXF_LOG_ERROR, "%s", missing);
    return st;
  }
  *out = v.data;
  return ULVOMXF_OK;
}

// Parses the first index segment: `seg` is its value, `klvStart` points at its key.
ulvomxf_status_t parseIndexSegment(ulvomxf_file_t* file, const uint8_t* klvStart, const ulvomxf_region_t& seg) {
  const char* fn = "ulvomxf_parse_index_segment";
  ulvomxf_reader_state& rd = file->rd;
  const uint8_t* p = nullptr;
  ulvomxf_status_t st;
  if ((st = fixedItem(file, seg, ulvomxf_key_edit_unit_byte_count, 4, &p, "ulvomxf_parse_index_segment: error finding edit_unit_byte_count"))) return st;
  rd.edit_unit_byte_count = be32(p);
  if ((st = fixedItem(file, seg, ulvomxf_key_index_sid, 4, &p, "ulvomxf_parse_index_segment: error finding index_sid"))) return st;
  if (rd.index_sid != be32(p)) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: index_sid changed from %u to %u", fn, rd.index_sid, be32(p));
    rd.index_sid = be32(p);
  }
  if ((st = fixedItem(file, seg, ulvomxf_key_body_sid, 4, &p, "ulvomxf_parse_index_segment: error finding body_sid"))) return st;
  if (rd.body_sid != be32(p)) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: body_sid changed from %u to %u", fn, rd.body_sid, be32(p));
    rd.body_sid = be32(p);
  }
  if ((st = fixedItem(file, seg, ulvomxf_key_slice_count, 1, &p, "ulvomxf_parse_index_segment: error finding slice count"))) return st;
  rd.slice_count = p[0];
  ulvomxf_region_t delta{};
  if ((st = segmentItem(file, seg, ulvomxf_key_delta_entry_array, &delta))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error getting delta entry array", fn);
    return st;
  }
  if (delta.length > 8 + ULVOMXF_MAX_DELTA_ENTRIES * 6) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: not enough space for delta entry array (%lu)", fn, static_cast<unsigned long>(delta.length));
    return ULVOMXF_ERR_NO_SPACE;
  }
  uint32_t count = 0;
  if (ulvomxf_batch_check(&delta, 6, &count)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: don't know how to handle delta entry length %lu", fn,
                static_cast<unsigned long>(delta.length >= 8 ? be32(delta.data + 4) : 0));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  rd.delta_count = count;
  for (uint32_t i = 0; i < count; ++i) {
    memcpy(rd.delta[i], delta.data + 8 + i * 6, 6);
    if (i == 0) continue;
    const int growth = int{rd.delta[i][1]} - int{rd.delta[i - 1][1]};
    if (growth == 2) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: accepting invalid slice number %u at index %u", fn, rd.delta[i][1], i);
    } else if (growth < 0 || growth > 2) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid slice number %u at index %u", fn, rd.delta[i][1], i);
      return ULVOMXF_ERR_INVALID_DATA;
    }
  }
  if ((st = fixedItem(file, seg, ulvomxf_key_index_duration, 8, &p, "ulvomxf_parse_index_segment: error getting index duration"))) return st;
  rd.index_duration = be64(p);
  if (rd.index_duration == 0) rd.index_duration = rd.clip_duration;
  ulvomxf_region_t entries{};
  st = segmentItem(file, seg, ulvomxf_key_index_entry_array, &entries);
  if (st == ULVOMXF_OK) {
    if (entries.length < 8) return ULVOMXF_ERR_INVALID_DATA;
    rd.essence_format = ULVOMXF_ESSENCE_VBE;
    file->state_flags |= ULVOMXF_STATE_INDEX_ENTRIES;
    rd.entry_length = be32(entries.data + 4);
    if (rd.entry_length < 11u + (rd.slice_count ? 4u : 0u) || rd.entry_length > 4096) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle index array element length %lu!", fn,
                  static_cast<unsigned long>(rd.entry_length));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    uint32_t n = 0;
    if (ulvomxf_batch_check(&entries, rd.entry_length, &n)) return ULVOMXF_ERR_INVALID_DATA;
    rd.entry_array_offset = static_cast<uint64_t>(entries.data - klvStart);  // from the segment's key
    rd.its_length = static_cast<uint64_t>(seg.data - klvStart) + seg.length;
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: use its_length %lu", fn, static_cast<unsigned long>(rd.its_length));
  } else if (st == ULVOMXF_ERR_NO_MATCHING_KEY) {
    rd.essence_format = ULVOMXF_ESSENCE_CBE;
  } else {
    return st;
  }
  return ULVOMXF_OK;
}

// HeaderByteCount of the partition pack at `offset`; false when no partition pack is there.
bool partitionHeaderBytes(ulvomxf_file_t* file, uint64_t offset, uint64_t* bytes) {
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  if (ulvomxf_read_window(file, offset, 68, &data, &got) || got < 68 ||
      ulvomxf_check_key(data, &ulvomxf_key_generic_partition_pack) != 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no partition pack at %" PRIu64, "ulvomxf_load_index_segment", offset);
    return false;
  }
  *bytes = be64(data + 52);
  return true;
}

// File position of index segment `first`.
uint64_t segmentPosition(ulvomxf_file_t* file, uint64_t first, bool* ok) {
  ulvomxf_reader_state& rd = file->rd;
  *ok = true;
  uint64_t base = 0, step = 0, pos = 0;
  switch (rd.file_layout) {
    case ULVOMXF_LAYOUT_SEGMENTED: {
      // Segment s sits in the partition after its essence; the last one may sit in the footer, as other
      // writers leave it when the last body partition holds essence.
      uint64_t partition = 0;
      if (first + 1 < file->partition_count) {
        partition = file->partition_offsets[first + 1];
      } else if (first + 1 == file->partition_count && rd.footer_offset) {
        partition = rd.footer_offset;
      } else {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index error, %lu >= %lu", "ulvomxf_load_index_segment",
                    static_cast<unsigned long>(first + 1), static_cast<unsigned long>(file->partition_count));
        *ok = false;
        return 0;
      }
      // A streaming file's partition repeats the header metadata before the index segment.
      uint64_t headerBytes = 0, at = 0;
      if (!partitionHeaderBytes(file, partition, &headerBytes) || !addChecked(partition, rd.partition_pack_skip, &at) ||
          !addChecked(at, headerBytes, &at)) {
        *ok = false;
        return 0;
      }
      return at;
    }
    default:
      base = rd.index_segment_offset;
      break;
  }
  if (!mulChecked(first, rd.index_segment_stride, &step) || !addChecked(base, step, &pos)) *ok = false;
  return pos;
}

// Validates loaded segment slot `s` against the first segment's shape. Frames map to segments by the
// first segment's duration: segment s starts at s x that duration and holds as many entries, the last
// one at most as many.
ulvomxf_status_t checkSlot(ulvomxf_file_t* file, const uint8_t* slot, uint64_t s, bool last) {
  ulvomxf_reader_state& rd = file->rd;
  if (ulvomxf_check_key(slot, &ulvomxf_key_index_table) != 0) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t total = 0;
  ulvomxf_region_t v{};
  if (klvIn(slot, rd.its_length, &total, &v)) return ULVOMXF_ERR_INVALID_DATA;
  ulvomxf_region_t entries{};
  if (segmentItem(file, v, ulvomxf_key_index_entry_array, &entries)) return ULVOMXF_ERR_INVALID_DATA;
  if (static_cast<uint64_t>(entries.data - slot) != rd.entry_array_offset || entries.length < 8 ||
      be32(entries.data + 4) != rd.entry_length) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle index array element length %lu!", "ulvomxf_load_index_segment",
                static_cast<unsigned long>(entries.length >= 8 ? be32(entries.data + 4) : 0));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  uint32_t n = 0;
  if (ulvomxf_batch_check(&entries, rd.entry_length, &n)) return ULVOMXF_ERR_INVALID_DATA;
  const uint8_t* p = nullptr;
  if (fixedItem(file, v, ulvomxf_key_index_start_position, 8, &p, nullptr)) return ULVOMXF_ERR_INVALID_DATA;
  const uint64_t start = be64(p);
  if (fixedItem(file, v, ulvomxf_key_index_duration, 8, &p, nullptr)) return ULVOMXF_ERR_INVALID_DATA;
  const uint64_t duration = be64(p);
  uint64_t expected = 0;
  if (!mulChecked(s, rd.index_duration, &expected) || start != expected || duration != n ||
      (last ? duration == 0 || duration > rd.index_duration : duration != rd.index_duration)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: segment %" PRIu64 " covers %" PRIu64 "+%" PRIu64 ", expected %" PRIu64 "+%" PRIu64,
                "ulvomxf_load_index_segment", s, start, duration, expected, rd.index_duration);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  return ULVOMXF_OK;
}

ulvomxf_status_t loadSegments(ulvomxf_file_t* file, uint64_t count) {
  ulvomxf_reader_state& rd = file->rd;
  for (uint64_t s = 0; s < count; ++s) {
    bool ok = true;
    const uint64_t pos = segmentPosition(file, s, &ok);
    if (!ok) return ULVOMXF_ERR_INVALID_DATA;
    const uint8_t* data = nullptr;
    uint64_t got = 0;
    ulvomxf_status_t st = ulvomxf_read_window(file, pos, rd.its_length, &data, &got);
    if (st) return st;
    if (got < 20) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not load index segment %u (%ld)", "ulvomxf_init_index_access",
                  static_cast<unsigned>(s), static_cast<long>(got));
      return ULVOMXF_ERR_READ;
    }
    // Segments after the first may be shorter (a last segment of fewer entries); the rest of the slot
    // stays zero.
    uint64_t own = 0;
    if (ulvomxf_check_key(data, &ulvomxf_key_index_table) != 0 || klvIn(data, got, &own, nullptr) || own > rd.its_length) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index segment %u at %" PRIu64 " does not fit the first segment's %" PRIu64 " bytes",
                  "ulvomxf_load_index_segment", static_cast<unsigned>(s), pos, rd.its_length);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    uint8_t* slot = file->index_buffer + s * rd.its_length;
    memcpy(slot, data, own);
    memset(slot + own, 0, rd.its_length - own);
    if ((st = checkSlot(file, slot, s, s + 1 == count))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not load index segment %u (%ld)", "ulvomxf_init_index_access",
                  static_cast<unsigned>(s), static_cast<long>(st));
      return st;
    }
  }
  rd.loaded_first = 0;
  rd.loaded_count = count;
  return ULVOMXF_OK;
}

// The index entry of a frame; -11 when it cannot be had, -9 when it is malformed.
ulvomxf_status_t indexEntry(ulvomxf_file_t* file, uint64_t frame, const uint8_t** entry) {
  ulvomxf_reader_state& rd = file->rd;
  if (!(file->state_flags & ULVOMXF_STATE_INDEX_ENTRIES)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file has no index entry array", "ulvomxf_get_index_entry");
    return ULVOMXF_ERR_NOT_AVAILABLE;
  }
  if (rd.index_duration == 0) return ULVOMXF_ERR_INVALID_DATA;
  const uint64_t s = frame / rd.index_duration, k = frame % rd.index_duration;
  if (s < rd.loaded_first || s >= rd.loaded_first + rd.loaded_count || !file->index_buffer) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: load of segment %lu failed", "ulvomxf_get_index_entry", static_cast<unsigned long>(s));
    return ULVOMXF_ERR_NOT_AVAILABLE;
  }
  const uint8_t* slot = file->index_buffer + (s - rd.loaded_first) * rd.its_length;
  const uint8_t* batch = slot + rd.entry_array_offset;
  const uint32_t count = be32(batch);
  if (k >= count) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: element count %lu, need index %lu!", "ulvomxf_get_index_entry",
                static_cast<unsigned long>(count), static_cast<unsigned long>(k));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *entry = batch + 8 + k * rd.entry_length;
  return ULVOMXF_OK;
}

ulvomxf_status_t prepare(ulvomxf_file_t* file, uint64_t frame) {
  ulvomxf_reader_state& rd = file->rd;
  if (!rd.index_initialised || (!rd.edit_unit_byte_count && !(file->state_flags & ULVOMXF_STATE_INDEX_ENTRIES))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: not initialized!", "ulvomxf_prepare_index_entry");
    return ULVOMXF_ERR_NOT_INITIALIZED;
  }
  if (!(file->state_flags & ULVOMXF_STATE_RECOVERY_NEEDED) && frame >= rd.clip_duration) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: frame requested %llu, duration %llu", "ulvomxf_prepare_index_entry",
                static_cast<unsigned long long>(frame), static_cast<unsigned long long>(rd.clip_duration));
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  return ULVOMXF_OK;
}

ulvomxf_status_t ensureLayout(ulvomxf_file_t* file) {
  if (file->rd.cp_initialised) return ULVOMXF_OK;
  // A streaming handle learns its layout from the first content package it is fed.
  if (file->state_flags & ULVOMXF_STATE_STREAMING) return ULVOMXF_ERR_NOT_INITIALIZED;
  return ulvomxf_init_cp_internals(file);
}

// Triads layout: the essence partition serving a frame's segment and the bytes of the partitions
// between essence partitions passed before it.
ulvomxf_status_t essencePartition(ulvomxf_file_t* file, uint64_t frame, uint64_t* partition, uint64_t* skipped) {
  const ulvomxf_reader_state& rd = file->rd;
  if (rd.file_layout != ULVOMXF_LAYOUT_TRIADS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: only triads layout supported.", "ulvomxf_get_essence_partition_offset");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (!rd.segment_duration || !file->partition_offsets) return ULVOMXF_ERR_INVALID_DATA;
  const uint32_t phase = rd.essence_format == ULVOMXF_ESSENCE_VBE ? 0 : rd.essence_format == ULVOMXF_ESSENCE_CBE ? 1 : 3;
  if (phase == 3) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid essence format", "ulvomxf_get_essence_partition_offset");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint64_t segment = frame / rd.segment_duration;
  *skipped = 0;
  uint64_t n = 0;
  for (uint32_t i = phase; i < file->partition_count; i += 3, ++n) {
    if (n == segment) {
      *partition = i;
      return ULVOMXF_OK;
    }
    // Bytes from the partition after this essence partition up to the next essence partition.
    if (i + 3 < file->partition_count) {
      if (file->partition_offsets[i + 3] < file->partition_offsets[i + 1]) return ULVOMXF_ERR_INVALID_DATA;
      *skipped += file->partition_offsets[i + 3] - file->partition_offsets[i + 1];
    }
  }
  return ULVOMXF_ERR_NOT_AVAILABLE;
}

ulvomxf_status_t cpOffset(ulvomxf_file_t* file, uint64_t frame, uint64_t* offset) {
  ulvomxf_reader_state& rd = file->rd;
  ulvomxf_status_t st = ensureLayout(file);
  if (st) return st;
  if ((st = prepare(file, frame))) return st;
  uint64_t result = 0, part = 0;
  if (rd.essence_format == ULVOMXF_ESSENCE_VBE) {
    const uint8_t* e = nullptr;
    if ((st = indexEntry(file, frame, &e))) return st;
    uint64_t overhead = 0, skipped = 0, partition = 0;
    if (rd.segment_duration && !mulChecked(frame / rd.segment_duration, rd.segment_overhead, &overhead))
      return ULVOMXF_ERR_INVALID_DATA;
    if (rd.file_layout == ULVOMXF_LAYOUT_TRIADS && (st = essencePartition(file, frame, &partition, &skipped))) return st;
    if (!addChecked(rd.first_cp_offset, be64(e + 3), &part) || !addChecked(part, overhead, &result) ||
        !addChecked(result, skipped, &result))
      return ULVOMXF_ERR_INVALID_DATA;
  } else if (rd.file_layout == ULVOMXF_LAYOUT_TRIADS) {
    uint64_t partition = 0, skipped = 0;
    if ((st = essencePartition(file, frame, &partition, &skipped))) return st;
    if (!mulChecked(frame % rd.segment_duration, rd.edit_unit_byte_count, &part) ||
        !addChecked(file->partition_offsets[partition], rd.segment_overhead, &result) || !addChecked(result, part, &result))
      return ULVOMXF_ERR_INVALID_DATA;
  } else {
    if (!mulChecked(frame, rd.edit_unit_byte_count, &part) || !addChecked(rd.first_cp_offset, part, &result))
      return ULVOMXF_ERR_INVALID_DATA;
  }
  if (file->file_size > 0 && result >= static_cast<uint64_t>(file->file_size)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: offset %" PRIu64 " of frame %" PRIu64 " beyond the file", "ulvomxf_get_cp_offset",
                result, frame);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: index %lu -> offset 0x%08lx", "ulvomxf_get_cp_offset", static_cast<unsigned long>(frame),
              static_cast<unsigned long>(result));
  *offset = result;
  return ULVOMXF_OK;
}

ulvomxf_status_t cpLength(ulvomxf_file_t* file, uint64_t frame, uint64_t* length) {
  ulvomxf_reader_state& rd = file->rd;
  if (rd.essence_format != ULVOMXF_ESSENCE_VBE) {
    ulvomxf_status_t st = ensureLayout(file);
    if (st) return st;
    if ((st = prepare(file, frame))) return st;
    *length = rd.edit_unit_byte_count;
    return ULVOMXF_OK;
  }
  uint64_t offset = 0, end = 0;
  ulvomxf_status_t st = cpOffset(file, frame, &offset);
  if (st) return st;
  const bool lastInSegment = ulvomxf_layout_is_segmented(rd.file_layout) && rd.index_duration &&
                             (frame + 1) % rd.index_duration == 0 && frame + 1 < rd.clip_duration;
  if (lastInSegment) {
    uint64_t partition = frame / rd.index_duration;
    if (rd.file_layout == ULVOMXF_LAYOUT_TRIADS) partition = 3 * partition + (rd.essence_format == ULVOMXF_ESSENCE_CBE ? 1 : 0);
    partition += 1;
    if (partition >= file->partition_count) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: inconsistent partition count for %llu: %llu, %llu", "ulvomxf_get_cp_length",
                  static_cast<unsigned long long>(frame), static_cast<unsigned long long>(partition),
                  static_cast<unsigned long long>(file->partition_count));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    end = file->partition_offsets[partition];
  } else if (frame + 1 < rd.clip_duration) {
    if ((st = cpOffset(file, frame + 1, &end))) return st;
  } else {
    end = rd.footer_offset ? rd.footer_offset : static_cast<uint64_t>(file->file_size > 0 ? file->file_size : 0);
  }
  // A package ends at the next partition at the latest (the closing index partition or header
  // repetition behind the last frame).
  if (file->partition_offsets && file->partition_count) {
    const uint64_t* table = file->partition_offsets;
    const uint64_t* next = std::upper_bound(table, table + file->partition_count, offset);
    if (next != table + file->partition_count && *next < end) end = *next;
  }
  if (end <= offset) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: internal error, frame_id %llu, %llu > %llu", "ulvomxf_get_cp_length",
                static_cast<unsigned long long>(frame), static_cast<unsigned long long>(offset),
                static_cast<unsigned long long>(end));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *length = end - offset;
  return ULVOMXF_OK;
}

// Parses the system metadata pack at p (the CP start) and gives its continuity count and the region
// after the system item.
ulvomxf_status_t systemItem(const uint8_t* p, uint64_t n, uint16_t* continuity, ulvomxf_region_t* package) {
  if (n < 17 || ulvomxf_check_key(p, &ulvomxf_key_system_metadata_pack) != 0) return ULVOMXF_ERR_NO_MATCHING_KEY;
  uint64_t total = 0;
  ulvomxf_region_t v{};
  if (klvIn(p, n, &total, &v) || v.length < 7) return ULVOMXF_ERR_INVALID_DATA;
  *continuity = be16(v.data + 5);
  if (package) {
    uint64_t t2 = 0;
    ulvomxf_region_t pv{};
    if (n - total < 17 || ulvomxf_check_key(p + total, &ulvomxf_key_package_metadata_set) != 0 ||
        klvIn(p + total, n - total, &t2, &pv))
      return ULVOMXF_ERR_NO_MATCHING_KEY;
    *package = pv;
  }
  return ULVOMXF_OK;
}

ulvomxf_status_t umidOf(const ulvomxf_region_t& pms, const uint8_t** umid, uint16_t* length) {
  if (pms.length < 3 || pms.data[0] != 0x83) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: incorrect UMID header", "ulvomxf_umid_get");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint16_t len = be16(pms.data + 1);
  if (len < 32 || uint64_t{len} + 3 > pms.length) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid UMID length", "ulvomxf_umid_get");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *umid = pms.data + 3;
  *length = len;
  return ULVOMXF_OK;
}

}  // namespace

extern "C" {

ulvomxf_status_t ulvomxf_init_index_access(ulvomxf_file_t* file) {
  ULVOMXF_CHECK_READ_FILE(file);
  const char* fn = "ulvomxf_init_index_access";
  ulvomxf_reader_state& rd = file->rd;
  rd.index_initialised = false;
  rd.cp_initialised = false;
  uint64_t pos = 0;
  const bool inHeader = rd.index_byte_count != 0;
  if (inHeader) {
    if (!addChecked(rd.metadata_partition_offset, rd.partition_pack_skip, &pos) ||
        !addChecked(pos, rd.header_byte_count, &pos))
      return ULVOMXF_ERR_INVALID_DATA;
  } else if (file->partition_count > 0) {
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: search first body partition", fn);
    pos = file->partition_offsets[0];
  } else {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index table error (1)", fn);
    return ULVOMXF_ERR_NO_MATCHING_KEY;
  }
  if (file->state_flags & ULVOMXF_STATE_NO_RIP) {
    // A recording cut before its index: frames stay unaddressable (-10) until it is recovered.
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: no index table found, recovery needed", fn);
    file->state_flags |= ULVOMXF_STATE_RECOVERY_NEEDED;
    rd.file_layout = ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED;
    return ULVOMXF_OK;
  }
  const uint64_t windowSize = file->scratch.size - (file->callbacks.min_io > 1 ? file->callbacks.min_io : 0);
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s: read %lu at 0x%llx", fn, static_cast<unsigned long>(windowSize),
              static_cast<unsigned long long>(pos));
  ulvomxf_status_t st = ulvomxf_read_window(file, pos, windowSize, &data, &got);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error during read (1), (%d/%s)", fn, 0, ulvomxf_strerror(st));
    return st;
  }
  ulvomxf_region_t window = regionOf(data, got);
  uint8_t* seg = nullptr;
  // A first body partition without index bytes holds none: searching its window would run through the
  // essence into the next partition's index and take a segmented file for triads.
  if (!inHeader && file->partition_count > 1 && (file->partition_packs[0] & ULVOMXF_PARTITION_VALID) &&
      !(file->partition_packs[0] & ULVOMXF_PARTITION_INDEX))
    st = ULVOMXF_ERR_NO_MATCHING_KEY;
  else
    st = ulvomxf_find_section(file, &seg, &window, &ulvomxf_key_index_table);
  uint64_t windowPos = pos;
  if (st == ULVOMXF_OK) {
    if (inHeader) {
      if (!(file->state_flags & ULVOMXF_STATE_METADATA_FROM_FOOTER))
        rd.file_layout = ULVOMXF_LAYOUT_SINGLE_HEADER;
      else
        rd.file_layout = file->partition_count > 1 && (file->partition_packs[1] & (ULVOMXF_PARTITION_INDEX | ULVOMXF_PARTITION_ESSENCE)) !=
                                                          (ULVOMXF_PARTITION_INDEX | ULVOMXF_PARTITION_ESSENCE)
                             ? ULVOMXF_LAYOUT_TRIADS
                             : ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED;
    } else {
      rd.file_layout = file->partition_count == 1 ? ULVOMXF_LAYOUT_SINGLE_BODY : ULVOMXF_LAYOUT_TRIADS;
      ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s:%d found first index segment", fn, __LINE__);
    }
  } else {
    if (st == ULVOMXF_ERR_INVALID_DATA) return st;
    windowPos = file->partition_count == 1 ? rd.footer_offset : file->partition_offsets[1];
    if (file->partition_count == 1 && rd.footer_offset == 0) return ULVOMXF_ERR_NO_MATCHING_KEY;
    st = ulvomxf_read_window(file, windowPos, windowSize, &data, &got);
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error during read (2), (%d/%s)", fn, 0, ulvomxf_strerror(st));
      return st;
    }
    window = regionOf(data, got);
    st = ulvomxf_find_section(file, &seg, &window, &ulvomxf_key_index_table);
    if (st) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index table error (2)", fn);
      return st;
    }
    rd.file_layout = file->partition_count > 1 ? ULVOMXF_LAYOUT_SEGMENTED : ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED;
  }
  rd.index_segment_offset = windowPos + static_cast<uint64_t>(seg - data);
  uint64_t total = 0;
  ulvomxf_region_t value{};
  if (klvIn(seg, got - static_cast<uint64_t>(seg - data), &total, &value)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index segment exceeds loaded region", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if ((st = parseIndexSegment(file, seg, value))) return st;
  if (rd.essence_format == ULVOMXF_ESSENCE_VBE) {
    if (rd.index_duration == 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index duration 0", fn);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    rd.index_segment_stride = 0;
    if (rd.index_duration < rd.clip_duration && rd.file_layout != ULVOMXF_LAYOUT_SEGMENTED) {
      ulvomxf_region_t rest = regionOf(seg + total, got - static_cast<uint64_t>(seg - data) - total);
      uint8_t* next = nullptr;
      if (ulvomxf_find_section(file, &next, &rest, &ulvomxf_key_index_table)) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index table error (can not handle segment offset)", fn);
        return ULVOMXF_ERR_INVALID_DATA;
      }
      rd.index_segment_stride = static_cast<uint64_t>(next - seg);
    }
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "index load start");
    const uint64_t segments = rd.clip_duration / rd.index_duration + (rd.clip_duration % rd.index_duration ? 1 : 0);
    uint64_t needed = 0;
    // The index cannot be larger than the file: refuse before allocating.
    if (!mulChecked(segments, rd.its_length, &needed) ||
        (file->file_size > 0 && needed > static_cast<uint64_t>(file->file_size)) || needed > (uint64_t{1} << 32)) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "index table buffer too small (%u, %u, %u, %u, %llu, %llu)",
                  static_cast<unsigned>(needed), 0u, static_cast<unsigned>(segments), static_cast<unsigned>(rd.its_length),
                  static_cast<unsigned long long>(rd.clip_duration), static_cast<unsigned long long>(rd.index_duration));
      return ULVOMXF_ERR_NO_SPACE;
    }
    if (file->arena_slot >= 0) {
      if (needed > ULVOMXF_INDEX_BUFFER_SIZE) return ULVOMXF_ERR_NO_SPACE;
    } else {
      free(file->index_buffer);
      file->index_buffer = static_cast<uint8_t*>(calloc(1, needed ? needed : 1));
      if (!file->index_buffer) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not alloc index buffer", "ulvomxf_parse_index_segment");
        return ULVOMXF_ERR_ALLOCATION;
      }
    }
    rd.index_buffer_size = needed;
    if ((st = loadSegments(file, segments))) return st;
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "index load done (%u segments)", static_cast<unsigned>(segments));
  } else if (rd.edit_unit_byte_count == 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index table error: needs index entry array", fn);
    return ULVOMXF_OK;
  }
  if (rd.clip_duration == 0 || rd.clip_duration == UINT64_MAX) file->state_flags |= ULVOMXF_STATE_RECOVERY_NEEDED;
  rd.index_initialised = true;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_init_cp_internals(ulvomxf_file_t* file) {
  ULVOMXF_CHECK_READ_FILE(file);
  const char* fn = "ulvomxf_init_cp_internals";
  ulvomxf_reader_state& rd = file->rd;
  if (!file->header_region.data || !rd.index_initialised) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: not initialized", fn);
    return ULVOMXF_ERR_NOT_INITIALIZED;
  }
  // The first essence partition: the first body partition, else the header partition itself.
  bool body = file->partition_count > 0 && (file->partition_packs[0] & ULVOMXF_PARTITION_ESSENCE);
  uint64_t start = body ? file->partition_offsets[0] : rd.run_in;
  if (rd.file_layout == ULVOMXF_LAYOUT_TRIADS) {
    const uint32_t flags = file->partition_count ? file->partition_packs[0] & 0xa : 0;
    if (flags == ULVOMXF_PARTITION_ESSENCE) {
      rd.essence_format = ULVOMXF_ESSENCE_VBE;
      start = file->partition_offsets[0];
    } else if (flags == ULVOMXF_PARTITION_INDEX && file->partition_count > 1) {
      rd.essence_format = ULVOMXF_ESSENCE_CBE;
      start = file->partition_offsets[1];
    } else {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid file layout", fn);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    body = true;
  }
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  ulvomxf_status_t st = ulvomxf_read_window(file, start, 4096, &data, &got);
  if (st) return st;
  if (got < 17 || (ulvomxf_check_key(data, &ulvomxf_key_generic_partition_pack) != 0 &&
                    ulvomxf_check_key(data, &ulvomxf_key_header_partition_pack) != 0)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no partition pack key found (1)", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  uint64_t packSize = 0;
  ulvomxf_region_t pv{};
  if (klvIn(data, got, &packSize, &pv) || pv.length < 88) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: partition pack size exceeded", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint32_t kag = be32(pv.data + 4);
  const uint64_t hbc = be64(pv.data + 32), ibc = be64(pv.data + 40);
  uint64_t afterPack = packSize;
  uint64_t fillTotal = 0;
  if (isFill(data + packSize, got - packSize) && klvIn(data + packSize, got - packSize, &fillTotal, nullptr) == 0)
    afterPack += fillTotal;
  rd.grid = rd.kag_size > 1 ? rd.kag_size : 1;
  if (kag > rd.grid) rd.grid = kag;
  if (file->callbacks.min_io > rd.grid) rd.grid = file->callbacks.min_io;
  uint64_t first = 0;
  if (!addChecked(start, afterPack, &first) || !addChecked(first, hbc, &first) || !addChecked(first, ibc, &first))
    return ULVOMXF_ERR_INVALID_DATA;
  rd.first_cp_offset = first;

  if ((st = ulvomxf_read_window(file, first, 4096, &data, &got))) return st;
  uint16_t cc = 0;
  ulvomxf_region_t pms{};
  const bool system = systemItem(data, got, &cc, &pms) == ULVOMXF_OK;
  if (system) {
    const uint8_t* umid = nullptr;
    uint16_t len = 0;
    if (umidOf(pms, &umid, &len)) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: ulvomxf_umid_get() failed", fn);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    rd.extended_umid = len == 64;
  }
  const uint32_t d = system ? 1 : 0;
  if (rd.essence_format == ULVOMXF_ESSENCE_VBE || rd.delta_count > d) {
    if (rd.delta_count <= d) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error in delta entry array", fn);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    if (rd.delta[d][1] != 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error in video delta entry", fn);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    rd.picture_item_offset = be32(rd.delta[d] + 2);
    rd.picture_delta_index = d;
  } else {
    rd.picture_delta_index = d;
    // No delta entries: the picture item follows the system item and its fill.
    uint64_t at = 0, t = 0;
    while (at < got && ulvomxf_check_key(data + at, rd.picture_element) != 0 && klvIn(data + at, got - at, &t, nullptr) == 0)
      at += t;
    rd.picture_item_offset = static_cast<uint32_t>(at);
  }
  uint64_t picturePos = 0;
  if (!addChecked(first, rd.picture_item_offset, &picturePos)) return ULVOMXF_ERR_INVALID_DATA;
  if ((st = ulvomxf_read_window(file, picturePos, 32, &data, &got))) return st;
  uint64_t plen = 0;
  uint8_t pber = 0;
  if (got < 17 || ulvomxf_check_key(data, rd.picture_element) != 0 || klHeader(data, got, &plen, &pber)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no picture wrapping key found in frame %lu@0x%08lx", fn, 0ul,
                static_cast<unsigned long>(picturePos));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const ulvomxf_picture_essence_descriptor& pd = rd.picture;
  rd.picture_lead = pd.image_start_offset.present ? pd.image_start_offset.value : 0;
  rd.picture_trail = pd.image_end_offset.present ? pd.image_end_offset.value : 0;
  rd.picture_kl_size = 16 + pber + rd.picture_lead;
  if (rd.essence_format == ULVOMXF_ESSENCE_CBE) {
    if (plen < uint64_t{rd.picture_lead} + rd.picture_trail || plen > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
    rd.picture_length = static_cast<uint32_t>(plen - rd.picture_lead - rd.picture_trail);
  }
  ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: video offset 0x%08lx, hdr 0x%08lx, offset 0x%08lx", fn,
              static_cast<unsigned long>(rd.picture_item_offset), static_cast<unsigned long>(rd.picture_kl_size),
              static_cast<unsigned long>(first));
  // Sound and data items follow the picture item and its fill.
  uint64_t after = 0;
  if (!addChecked(picturePos, 16 + pber, &after) || !addChecked(after, plen, &after)) return ULVOMXF_ERR_INVALID_DATA;
  if (rd.audio_streams > 0 && (file->state_flags & ULVOMXF_STATE_HAS_AUDIO)) {
    if ((st = ulvomxf_read_window(file, after, 4096, &data, &got))) return st;
    // The fill pads the picture part to the alignment and may be longer than the window: it is
    // skipped by its length and the sound item read behind it.
    uint64_t at = 0;
    if (isFill(data, got)) {
      uint64_t flen = 0, soundPos = 0;
      uint8_t fber = 0;
      if (klHeader(data, got, &flen, &fber) == 0 && addChecked(16 + uint64_t{fber}, flen, &at) && at <= UINT32_MAX &&
          addChecked(after, at, &soundPos)) {
        if ((st = ulvomxf_read_window(file, soundPos, 32, &data, &got))) return st;
      } else {
        at = 0;
      }
    }
    uint64_t slen = 0;
    uint8_t sber = 0;
    if (got < 17 || ulvomxf_check_key(data, &ulvomxf_key_aes_audio_frame_wrapping) != 0 ||
        klHeader(data, got, &slen, &sber)) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: error checking for audio: %ld (%s)", fn, -6l, ulvomxf_strerror(-6));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    rd.sound_kl_size = 16 + sber;
    rd.sound_part_size = static_cast<uint32_t>(at);
    const ulvomxf_rational_t sr = rd.sound[0].sample_rate;
    if (ulvomxf_setup_audio_sample_sequence(&rd.audio_sequence, sr.numerator, sr.denominator, rd.edit_rate.numerator,
                                            rd.edit_rate.denominator))
      return ULVOMXF_ERR_INVALID_DATA;
    if (rd.sound[0].quantization_bits == 0) return ULVOMXF_ERR_INVALID_DATA;
  }
  if (rd.dynamic_metadata_variant == 3) {
    // The data item follows the picture and, when there is sound, the sound items with their fills.
    uint64_t dataPos = after;
    for (uint32_t step = 0; step < 2 * ULVOMXF_MAX_SOUND_STREAMS + 2; ++step) {
      if ((st = ulvomxf_read_window(file, dataPos, 64, &data, &got))) return st;
      uint64_t len = 0;
      uint8_t ber = 0;
      if (got < 17 || (!isFill(data, got) && ulvomxf_check_key(data, &ulvomxf_key_aes_audio_frame_wrapping) != 0) ||
          klHeader(data, got, &len, &ber))
        break;
      if (!addChecked(dataPos, 16 + uint64_t{ber}, &dataPos) || !addChecked(dataPos, len, &dataPos))
        return ULVOMXF_ERR_INVALID_DATA;
    }
    if ((st = ulvomxf_read_window(file, dataPos, 8192 + 4096, &data, &got))) return st;
    uint64_t at = 0, t = 0;
    while (at < got && isFill(data + at, got - at) && klvIn(data + at, got - at, &t, nullptr) == 0) at += t;
    uint64_t dt = 0, ft = 0;
    if (got - at < 17 || ulvomxf_check_key(data + at, &ulvomxf_key_supplemental_data_element) != 0 ||
        klvIn(data + at, got - at, &dt, nullptr)) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no data wrapping key found in frame %lu@0x%08lx", fn, 0ul,
                  static_cast<unsigned long>(after));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    if (!isFill(data + at + dt, got - at - dt) || klvIn(data + at + dt, got - at - dt, &ft, nullptr)) {
      ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: fill item after data is missing", fn);
      return ULVOMXF_ERR_NO_SMPTE_KEY;
    }
    rd.data_part_size = static_cast<uint32_t>(dt + ft);
  }
  if (rd.file_layout == ULVOMXF_LAYOUT_TRIADS) {
    // Every essence partition is laid out like the first: pack, fill and index bytes before its CPs.
    rd.segment_overhead = afterPack + hbc + ibc;
  } else if (ulvomxf_layout_is_segmented(rd.file_layout) && file->partition_count > 1) {
    const uint8_t* pd2 = nullptr;
    if ((st = ulvomxf_read_window(file, file->partition_offsets[1], 4096, &pd2, &got))) return st;
    uint64_t ps = 0, fl = 0;
    ulvomxf_region_t v2{};
    if (got < 17 || ulvomxf_check_key(pd2, &ulvomxf_key_generic_partition_pack) != 0 || klvIn(pd2, got, &ps, &v2) ||
        v2.length < 88) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no partition pack key found (2)", fn);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    if (isFill(pd2 + ps, got - ps)) klvIn(pd2 + ps, got - ps, &fl, nullptr);
    // Pack, fill, repeated header metadata (streaming files) and index before each later segment.
    uint64_t overhead = 0;
    if (!addChecked(ps + fl, be64(v2.data + 32), &overhead) || !addChecked(overhead, be64(v2.data + 40), &overhead))
      return ULVOMXF_ERR_INVALID_DATA;
    rd.segment_overhead = overhead;
  }
  rd.cp_initialised = true;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_cp_offset(ulvomxf_file_t* file, uint64_t frame, uint64_t* offset) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!offset) return ULVOMXF_ERR_BAD_PARAMETER;
  return cpOffset(file, frame, offset);
}

ulvomxf_status_t ulvomxf_get_cp_length(ulvomxf_file_t* file, uint64_t frame, uint32_t* length) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!length) return ULVOMXF_ERR_BAD_PARAMETER;
  uint64_t len = 0;
  ulvomxf_status_t st = cpLength(file, frame, &len);
  if (st) return st;
  if (len > UINT32_MAX) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: content package of %" PRIu64 " bytes", __func__, len);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *length = static_cast<uint32_t>(len);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_index_data(ulvomxf_file_t* file, uint64_t frame, ulvomxf_index_data_t* data) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!data) return ULVOMXF_ERR_BAD_PARAMETER;
  memset(data, 0, sizeof *data);
  ulvomxf_status_t st = ulvomxf_get_cp_offset(file, frame, &data->cp_offset);
  if (st) return st;
  if ((st = ulvomxf_get_cp_length(file, frame, &data->cp_length))) return st;
  ulvomxf_reader_state& rd = file->rd;
  if (rd.essence_format == ULVOMXF_ESSENCE_VBE) {
    const uint8_t* e = nullptr;
    if ((st = indexEntry(file, frame, &e))) return st;
    data->temporal_offset = e[0];
    data->key_frame_offset = e[1];
    data->flags = e[2];
    if (rd.slice_count) data->slice_offset = be32(e + 11);
  }
  if (rd.delta_count > 2) {
    if (rd.audio_streams) data->audio_delta = be32(rd.delta[2] + 2);
    if (rd.data_streams && 2 + rd.audio_streams < rd.delta_count) data->data_delta = be32(rd.delta[2 + rd.audio_streams] + 2);
  }
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_video_relative_offset(ulvomxf_file_t* file, uint64_t, uint32_t* offset) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!offset) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_status_t st = ensureLayout(file);
  if (st) return st;
  *offset = file->rd.picture_item_offset + file->rd.picture_kl_size;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_check_smp_cont_count(ulvomxf_file_t* file, uint64_t frame, const ulvomxf_region_t* cp) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!cp || !cp->data) return ULVOMXF_ERR_BAD_PARAMETER;
  uint16_t cc = 0;
  if (systemItem(cp->data, cp->length, &cc, nullptr)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: system metadata pack not found", __func__);
    return ULVOMXF_ERR_NO_MATCHING_KEY;
  }
  if (cc != static_cast<uint16_t>(frame)) {
    ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: cont_count 0x%04x does not match frame_id 0x%016llx", __func__, cc,
                static_cast<unsigned long long>(frame));
    return ULVOMXF_ERR_NO_MATCHING_KEY;
  }
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_read_ptp_timestamp(ulvomxf_file_t* file, const ulvomxf_region_t* cp, uint8_t* valid,
                                            uint32_t* seconds, uint32_t* nanoseconds) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!cp || !cp->data || !valid || !seconds || !nanoseconds) return ULVOMXF_ERR_BAD_PARAMETER;
  *valid = 0;
  uint16_t cc = 0;
  ulvomxf_region_t pms{};
  if (systemItem(cp->data, cp->length, &cc, &pms)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: package metadata set not found", __func__);
    return ULVOMXF_ERR_NO_MATCHING_KEY;
  }
  const uint8_t* umid = nullptr;
  uint16_t len = 0;
  ulvomxf_status_t st = umidOf(pms, &umid, &len);
  if (st) return st;
  const uint64_t next = 3 + uint64_t{len};
  if (pms.length >= next + 3 && pms.data[next] == 0x8A) {
    const uint16_t plen = be16(pms.data + next + 1);
    if (plen < 10 || next + 3 + plen > pms.length) return ULVOMXF_ERR_INVALID_DATA;
    const uint8_t* v = pms.data + next + 3;
    *seconds = be32(v + 2);
    *nanoseconds = be32(v + 6);
    *valid = 1;
  }
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_video_frame_span(ulvomxf_file_t* file, uint64_t frame, uint64_t* offset, uint32_t* length) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!offset || !length) return ULVOMXF_ERR_BAD_PARAMETER;
  uint64_t cp = 0;
  ulvomxf_status_t st = cpOffset(file, frame, &cp);
  if (st) return st;
  ulvomxf_reader_state& rd = file->rd;
  const uint64_t itemPos = cp + rd.picture_item_offset;
  *offset = cp + rd.picture_item_offset + rd.picture_kl_size;
  const bool verify = file->open_flags & ULVOMXF_OPEN_VERIFY_FRAMES;
  if (!verify && rd.essence_format == ULVOMXF_ESSENCE_CBE) {
    *length = rd.picture_length;
    return ULVOMXF_OK;
  }
  // Only the item headers are read, never the essence.
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  const uint64_t headerBytes = verify ? uint64_t{rd.picture_item_offset} + 32 : 32;
  if ((st = ulvomxf_read_window(file, verify ? cp : itemPos, headerBytes, &data, &got))) return st;
  if (verify) {
    const ulvomxf_region_t region = regionOf(data, got);
    if ((st = ulvomxf_check_smp_cont_count(file, frame, &region))) return st;
    data += rd.picture_item_offset;
    got = got > rd.picture_item_offset ? got - rd.picture_item_offset : 0;
  }
  uint64_t plen = 0;
  uint8_t ber = 0;
  if (got < 17 || ulvomxf_check_key(data, rd.picture_element) != 0 || klHeader(data, got, &plen, &ber)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no picture wrapping key found in frame %llu", __func__,
                static_cast<unsigned long long>(frame));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (plen < uint64_t{rd.picture_lead} + rd.picture_trail || plen - rd.picture_lead - rd.picture_trail > UINT32_MAX)
    return ULVOMXF_ERR_INVALID_DATA;
  // The span must lie inside the frame's content package.
  uint64_t cpLen = 0;
  if ((st = cpLength(file, frame, &cpLen))) return st;
  if (uint64_t{rd.picture_item_offset} + 16 + ber + plen > cpLen) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: CP incomplete (%lu, %lu)", __func__,
                static_cast<unsigned long>(rd.picture_item_offset + 16 + ber + plen), static_cast<unsigned long>(cpLen));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *length = static_cast<uint32_t>(plen - rd.picture_lead - rd.picture_trail);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_audio_relative_offset(ulvomxf_file_t* file, uint64_t frame, uint32_t stream,
                                                   uint32_t* offset) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!offset) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_reader_state& rd = file->rd;
  if (!(file->state_flags & ULVOMXF_STATE_HAS_AUDIO) || rd.audio_streams == 0) return ULVOMXF_ERR_NOT_AVAILABLE;
  if (stream >= rd.audio_streams) return ULVOMXF_ERR_OUT_OF_RANGE;
  ulvomxf_status_t st = ensureLayout(file);
  if (st) return st;
  uint32_t slice = 0;
  if (rd.essence_format == ULVOMXF_ESSENCE_VBE) {
    if ((st = prepare(file, frame))) return st;
    const uint8_t* e = nullptr;
    if ((st = indexEntry(file, frame, &e))) return st;
    if (rd.slice_count) slice = be32(e + 11);
  }
  // Sound entries follow the picture's entry (entry 2 when a system item comes first).
  const uint32_t entry = rd.picture_delta_index + 1 + stream;
  if (entry >= rd.delta_count) return ULVOMXF_ERR_INVALID_DATA;
  const uint64_t result = uint64_t{slice} + rd.sound_kl_size + be32(rd.delta[entry] + 2);
  if (result > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
  *offset = static_cast<uint32_t>(result);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_audio_frame_span(ulvomxf_file_t* file, uint64_t frame, uint32_t stream, uint64_t* offset,
                                              uint32_t* length) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!offset || !length) return ULVOMXF_ERR_BAD_PARAMETER;
  uint64_t cp = 0;
  uint32_t rel = 0;
  ulvomxf_status_t st = cpOffset(file, frame, &cp);
  if (st) return st;
  if ((st = ulvomxf_get_audio_relative_offset(file, frame, stream, &rel))) return st;
  const ulvomxf_reader_state& rd = file->rd;
  const uint64_t samples = ulvomxf_audio_samples_of_frame(&rd.audio_sequence, frame);
  const uint64_t bytes = samples * rd.sound[0].quantization_bits / 8;
  if (bytes > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
  *offset = cp + rel;
  *length = static_cast<uint32_t>(bytes);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_get_cp_data(ulvomxf_file_t* file, uint64_t frame, ulvomxf_cp_data_t* d) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!d) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_status_t st = ensureLayout(file);
  if (st) return st;
  ulvomxf_reader_state& rd = file->rd;
  auto failOnce = [&](ulvomxf_status_t status, const char* format, unsigned long a, unsigned long b) {
    if (!g_cpSplitLogged.exchange(true)) ulvomxf_log(ULVOMXF_LOG_ERROR, format, "ulvomxf_get_cp_data", a, b);
    return status;
  };
  const uint64_t n = d->cp_length;
  CpBytes src{file, &d->cp, n};
  if (d->cp.data || file->callbacks.copy_in) {
    uint8_t h[CpBytes::kPeek];
    uint64_t got = 0;
    if (uint64_t{rd.picture_item_offset} + 24 > n)
      return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: CP incomplete (%lu, %lu)", rd.picture_item_offset + 24ul, n);
    uint64_t plen = 0;
    uint8_t ber = 0;
    if ((st = src.peek(rd.picture_item_offset, h, &got))) return st;
    if (ulvomxf_check_key(h, rd.picture_element) != 0 || klHeader(h, got, &plen, &ber))
      return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: structure error: video wrapping key not found (%lu, %lu)", rd.picture_item_offset, n);
    uint64_t soundStart = 0;
    // A content package shorter than its picture item is incomplete, not only worth a warning.
    if (!addChecked(uint64_t{rd.picture_item_offset} + 16 + ber, plen, &soundStart) || soundStart > n ||
        plen < uint64_t{rd.picture_lead} + rd.picture_trail)
      return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: CP incomplete (%lu, %lu)", soundStart, n);
    d->picture = {};
    ulvomxf_media_buffer_offset(&d->picture, &d->cp, rd.picture_item_offset + 16 + ber + rd.picture_lead);
    d->picture_length = static_cast<uint32_t>(plen - rd.picture_lead - rd.picture_trail);
    uint64_t at = soundStart, t = 0;
    if (n - at > 20) {
      if ((st = src.peek(at, h, &got))) return st;
      if (isFill(h, got)) {
        if (src.klv(at, h, &t)) return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: CP incomplete (%lu, %lu)", at, n);
        at += t;
      }
    }
    if (file->state_flags & ULVOMXF_STATE_HAS_AUDIO) {
      uint64_t slen = 0;
      uint8_t sber = 0;
      if (at + 24 > n) return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: CP incomplete (%lu, %lu)", at + 24, n);
      if ((st = src.peek(at, h, &got))) return st;
      if (ulvomxf_check_key(h, &ulvomxf_key_aes_audio_frame_wrapping) != 0 || klHeader(h, got, &slen, &sber))
        return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: audio wrapping key not found at %lu of %lu", at, n);
      if (slen > n - at || rd.sound[0].quantization_bits == 0)
        return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: CP incomplete (%lu, %lu)", at, n);
      d->sound = {};
      ulvomxf_media_buffer_offset(&d->sound, &d->cp, static_cast<uint32_t>(at));
      d->sound_offset = static_cast<uint32_t>(at);
      d->samples_per_frame = static_cast<uint32_t>(slen * 8 / rd.sound[0].quantization_bits);
      d->sound_item_stride = rd.sound_item_size;
    }
    if (rd.dynamic_metadata_variant == 3) {
      auto dataAt = [&](uint64_t p) {
        return src.peek(p, h, &got) == 0 && got >= 17 && ulvomxf_check_key(h, &ulvomxf_key_supplemental_data_element) == 0;
      };
      // Every sound stream has its item and fill before the data item.
      while (at + 17 <= n && !dataAt(at) && src.klv(at, h, &t) == 0) at += t;
      if (at + 17 > n || !dataAt(at) || src.klv(at, h, &t))
        return failOnce(ULVOMXF_ERR_INVALID_DATA, "%s: CP incomplete (%lu, %lu)", at, n);
      d->data = {};
      ulvomxf_media_buffer_offset(&d->data, &d->cp, static_cast<uint32_t>(at));
      d->data_length = static_cast<uint32_t>(t);
    }
  }
  d->temporal_offset = d->key_frame_offset = d->flags = 0;
  if (rd.essence_format == ULVOMXF_ESSENCE_VBE) {
    if ((st = prepare(file, frame))) return st;
    const uint8_t* e = nullptr;
    if ((st = indexEntry(file, frame, &e))) return st;
    d->temporal_offset = e[0];
    d->key_frame_offset = e[1];
    d->flags = e[2];
  }
  g_cpSplitLogged.store(false);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_count_frames(ulvomxf_file_t* file, uint64_t* count) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!count) return ULVOMXF_ERR_BAD_PARAMETER;
  *count = 0;
  ulvomxf_status_t st = ULVOMXF_OK;
  for (uint64_t f = 0; f < file->rd.clip_duration; ++f) {
    uint64_t offset = 0;
    uint32_t length = 0;
    if ((st = ulvomxf_get_video_frame_span(file, f, &offset, &length))) break;
    ++*count;
  }
  ulvomxf_log(ULVOMXF_LOG_DETAIL, "%s: found %llu complete frames, res %ld", __func__, static_cast<unsigned long long>(*count),
              static_cast<long>(st));
  return st;
}

ulvomxf_status_t ulvomxf_max_cp_size(ulvomxf_file_t* file, uint32_t* size) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!size) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_status_t st = ensureLayout(file);
  if (st) return st;
  const ulvomxf_reader_state& rd = file->rd;
  if (rd.essence_format == ULVOMXF_ESSENCE_CBE) {
    *size = rd.edit_unit_byte_count;
    return ULVOMXF_OK;
  }
  if (rd.essence_format != ULVOMXF_ESSENCE_VBE) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t best = 0;
  for (uint64_t f = 0; f < rd.clip_duration; ++f) {
    uint64_t len = 0;
    if (cpLength(file, f, &len)) return ULVOMXF_ERR_INVALID_DATA;
    if (len > best) best = len;
  }
  if (best > UINT32_MAX) return ULVOMXF_ERR_INVALID_DATA;
  *size = static_cast<uint32_t>(best);
  return ULVOMXF_OK;
}

}  // extern "C"

namespace {

// Region of the footer's index segments in the scratch buffer.
ulvomxf_status_t footerIndexRegion(ulvomxf_file_t* file, ulvomxf_region_t* region) {
  const char* fn = "ulvomxf_get_footer_index_segment";
  ulvomxf_reader_state& rd = file->rd;
  if (!rd.footer_offset) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no footer partition offset", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint8_t* data = nullptr;
  uint64_t got = 0;
  ulvomxf_status_t st = ulvomxf_read_window(file, rd.footer_offset, 4096, &data, &got);
  if (st) return st;
  uint64_t packSize = 0;
  ulvomxf_region_t pv{};
  if (got < 17 || ulvomxf_check_key(data, &ulvomxf_key_generic_partition_pack) != 0 || klvIn(data, got, &packSize, &pv) ||
      pv.length < 88)
    return ULVOMXF_ERR_INVALID_DATA;
  uint64_t skip = packSize, t = 0;
  if (isFill(data + packSize, got - packSize) && klvIn(data + packSize, got - packSize, &t, nullptr) == 0) skip += t;
  uint64_t pos = 0;
  if (!addChecked(rd.footer_offset, skip, &pos) || !addChecked(pos, be64(pv.data + 32), &pos)) return ULVOMXF_ERR_INVALID_DATA;
  if (file->file_size > 0 && pos >= static_cast<uint64_t>(file->file_size)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: footer index offset %llu beyond file size %lld", fn, static_cast<unsigned long long>(pos),
                static_cast<long long>(file->file_size));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint64_t windowSize = file->scratch.size - (file->callbacks.min_io > 1 ? file->callbacks.min_io : 0);
  if ((st = ulvomxf_read_window(file, pos, windowSize, &data, &got))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: read error (%d/%s)", fn, 0, ulvomxf_strerror(st));
    return st;
  }
  *region = regionOf(data, got);
  if (isFill(data, got) && klvIn(data, got, &t, nullptr) == 0) *region = regionOf(data + t, got - t);
  return ULVOMXF_OK;
}

// Steps over the index segment at the region's start (and a fill after it); -2 at the end.
ulvomxf_status_t advanceFooterSegment(ulvomxf_region_t* r, ulvomxf_region_t* value) {
  if (r->length <= 24 || ulvomxf_check_key(r->data, &ulvomxf_key_index_table) != 0) return ULVOMXF_ERR_OUT_OF_RANGE;
  uint64_t t = 0;
  if (klvIn(r->data, r->length, &t, value)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index segment exceeds loaded region", "ulvomxf_advance_footer_index_segment");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  r->data += t;
  r->length -= t;
  if (isFill(r->data, r->length) && klvIn(r->data, r->length, &t, nullptr) == 0) {
    r->data += t;
    r->length -= t;
  }
  return ULVOMXF_OK;
}

}  // namespace

extern "C" {

ulvomxf_status_t ulvomxf_get_footer_index_segment_count(ulvomxf_file_t* file, uint32_t* count) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!count) return ULVOMXF_ERR_BAD_PARAMETER;
  ulvomxf_region_t r{};
  ulvomxf_status_t st = footerIndexRegion(file, &r);
  if (st) return st;
  *count = 0;
  ulvomxf_region_t v{};
  while ((st = advanceFooterSegment(&r, &v)) == ULVOMXF_OK) ++*count;
  return st == ULVOMXF_ERR_OUT_OF_RANGE ? ULVOMXF_OK : st;
}

ulvomxf_status_t ulvomxf_get_footer_index_segment(ulvomxf_file_t* file, uint32_t index,
                                                  ulvomxf_footer_index_segment_t* s) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!s) return ULVOMXF_ERR_BAD_PARAMETER;
  memset(s, 0, sizeof *s);
  ulvomxf_region_t r{};
  ulvomxf_status_t st = footerIndexRegion(file, &r);
  if (st) return st;
  ulvomxf_region_t v{};
  for (uint32_t i = 0; i <= index; ++i) {
    if ((st = advanceFooterSegment(&r, &v))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: segment index %lu out of range", __func__, static_cast<unsigned long>(index));
      return st;
    }
  }
  ulvomxf_region_t item{};
  if (segmentItem(file, v, ulvomxf_key_index_edit_rate, &item) == 0 && item.length == 8) {
    s->edit_rate_numerator = be32(item.data);
    s->edit_rate_denominator = be32(item.data + 4);
  }
  if ((st = segmentItem(file, v, ulvomxf_key_index_start_position, &item)) || item.length != 8) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: IndexStartPosition error: %ld (%s)", __func__, static_cast<long>(st), ulvomxf_strerror(st));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  s->start_position = be64(item.data);
  if ((st = segmentItem(file, v, ulvomxf_key_index_duration, &item)) || item.length != 8) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: IndexDuration error: %ld (%s)", __func__, static_cast<long>(st), ulvomxf_strerror(st));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  s->duration = be64(item.data);
  if (segmentItem(file, v, ulvomxf_key_edit_unit_byte_count, &item) == 0 && item.length == 4) s->edit_unit_byte_count = be32(item.data);
  if (segmentItem(file, v, ulvomxf_key_index_sid, &item) == 0 && item.length == 4) s->index_sid = be32(item.data);
  if (segmentItem(file, v, ulvomxf_key_body_sid, &item) == 0 && item.length == 4) s->body_sid = be32(item.data);
  if (segmentItem(file, v, ulvomxf_key_slice_count, &item) == 0 && item.length == 1) s->slice_count = item.data[0];
  return ULVOMXF_OK;
}

}  // extern "C"
