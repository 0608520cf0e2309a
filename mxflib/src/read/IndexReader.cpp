/*
 * Finds the index table of an open clip, learns its shape from the first segment and gives the
 * index entry of a frame. ulvomxf_init_index_access locates the first segment and settles the file
 * layout, parseIndexSegment records durations, lengths and offsets, and loadSegments copies the
 * segments into equal slots of file->index_buffer, where checkSlot compares them with that shape.
 * indexEntry then needs only arithmetic on the recorded values, so it depends on a finished load.
 * A clip whose segment has no entry array is constant-size, and nothing is loaded for it.
 */
#include "read/IndexReader.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "core/Bytes.h"
#include "core/SetItems.h"
#include "read/BufferKlv.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/reader.h"

using namespace ulvomxf;
using namespace ulvomxf::reader;

namespace ulvomxf::reader {

ulvomxf_status_t segmentItem(ulvomxf_file_t* file, const ulvomxf_region_t& seg, const ulvomxf_key_t& key,
                             ulvomxf_region_t* v) {
  // Length 0 sets no fixed length, as the arrays vary in size. The lookup is quiet because callers
  // word their own message, or take absence as normal.
  return setItem(file, seg, key, {"ulvomxf_parse_index_segment", 0, ItemNeed::Quiet}, v);
}

// Maps a frame to a slot and an entry by division: with 250 frames per segment, frame 600 is entry
// 100 of segment 2. The result points into file->index_buffer, so it is valid only until the index
// is loaded again.
ulvomxf_status_t indexEntry(ulvomxf_file_t* file, uint64_t frame, const uint8_t** entry) {
  ulvomxf_reader_state& rd = file->rd;
  if (!(file->state_flags & ULVOMXF_STATE_INDEX_ENTRIES)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file has no index entry array", "ulvomxf_get_index_entry");
    return ULVOMXF_ERR_NOT_AVAILABLE;
  }
  // Guards the division and the remainder below.
  if (rd.index_duration == 0) return ULVOMXF_ERR_INVALID_DATA;
  const uint64_t s = frame / rd.index_duration, k = frame % rd.index_duration;
  if (s < rd.loaded_first || s >= rd.loaded_first + rd.loaded_count || !file->index_buffer) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: load of segment %lu failed", "ulvomxf_get_index_entry", static_cast<unsigned long>(s));
    return ULVOMXF_ERR_NOT_AVAILABLE;
  }
  // Slots lie its_length apart even where a segment is shorter, and the entry array has the same
  // offset in each, as checkSlot made sure.
  const uint8_t* slot = file->index_buffer + (s - rd.loaded_first) * rd.its_length;
  const uint8_t* batch = slot + rd.entry_array_offset;
  const uint32_t count = be32(batch);
  // The last segment may hold fewer entries than index_duration: with 100 entries, k may run from
  // 0 to 99.
  if (k >= count) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: element count %lu, need index %lu!", "ulvomxf_get_index_entry",
                static_cast<unsigned long>(count), static_cast<unsigned long>(k));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  *entry = batch + 8 + k * rd.entry_length;
  return ULVOMXF_OK;
}

}  // namespace ulvomxf::reader

namespace {

// Hands out a pointer to the value inside the segment, not a copy. A null `missing` leaves an
// absent item unlogged.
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
  // Values go into rd as they are read, so a refusal part way leaves some of them changed; the
  // caller then returns before it sets index_initialised.
  ulvomxf_reader_state& rd = file->rd;
  const uint8_t* p = nullptr;
  ulvomxf_status_t st;
  if ((st = fixedItem(file, seg, ulvomxf_key_edit_unit_byte_count, 4, &p, "ulvomxf_parse_index_segment: error finding edit_unit_byte_count"))) return st;
  rd.edit_unit_byte_count = be32(p);
  if ((st = fixedItem(file, seg, ulvomxf_key_index_sid, 4, &p, "ulvomxf_parse_index_segment: error finding index_sid"))) return st;
  // The segment has the last word on both stream IDs: a value that differs from the header
  // metadata is logged and replaced, not refused.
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
  // The array is an 8-byte header plus 6 bytes per entry, so this bound on the length is what
  // keeps the copies below inside rd.delta.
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
    // Byte 1 of an entry is its slice number, which may stay equal or rise by one. The sequence 0,
    // 0, 1 passes, 0 to 2 is logged but accepted, and 1 to 0 is refused. The subtraction is done
    // in int so that a fall shows as negative instead of wrapping.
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
  // A stored duration of 0 is read as the whole clip. The result is still 0 when the clip duration
  // is 0 too, which the caller checks before it divides.
  if (rd.index_duration == 0) rd.index_duration = rd.clip_duration;
  ulvomxf_region_t entries{};
  // Whether this array exists decides the essence format: present means variable-size frames,
  // absent means constant-size ones.
  st = segmentItem(file, seg, ulvomxf_key_index_entry_array, &entries);
  if (st == ULVOMXF_OK) {
    if (entries.length < 8) return ULVOMXF_ERR_INVALID_DATA;
    rd.essence_format = ULVOMXF_ESSENCE_VBE;
    file->state_flags |= ULVOMXF_STATE_INDEX_ENTRIES;
    rd.entry_length = be32(entries.data + 4);
    // The smallest entry is 11 bytes, or 15 when slices add a 4-byte offset. The length comes from
    // the file and later multiplies the entry number, so it is bounded above as well.
    if (rd.entry_length < 11u + (rd.slice_count ? 4u : 0u) || rd.entry_length > 4096) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not handle index array element length %lu!", fn,
                  static_cast<unsigned long>(rd.entry_length));
      return ULVOMXF_ERR_INVALID_DATA;
    }
    uint32_t n = 0;
    if (ulvomxf_batch_check(&entries, rd.entry_length, &n)) return ULVOMXF_ERR_INVALID_DATA;
    // Measured from the key because each slot of the index buffer starts with the key too.
    rd.entry_array_offset = static_cast<uint64_t>(entries.data - klvStart);  // from the segment's key
    // The full size of key, length field and value: 16 + 4 + 1000 gives 1020. It becomes the slot
    // size for all segments.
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
  // A short read near the end of the file counts as no partition pack, so the field below is not
  // taken from bytes that were never read.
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
      // With 4 partitions, segments 0 to 2 are in partitions 1 to 3 and segment 3 is in the
      // footer. A footer offset of 0 means none is known, so that segment is then refused.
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
      // The segment follows the partition pack and the repeated header metadata. Both sums are
      // checked because the sizes come from the file.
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
  // In the other layouts the segments lie at a constant distance from the first one. A single
  // segment has stride 0 and number 0, which gives the base itself.
  if (!mulChecked(first, rd.index_segment_stride, &step) || !addChecked(base, step, &pos)) *ok = false;
  return pos;
}

// Validates loaded segment slot `s` against the first segment's shape. Frames map to segments by the
// first segment's duration: segment s starts at s x that duration and holds as many entries, the last
// one at most as many.
ulvomxf_status_t checkSlot(ulvomxf_file_t* file, const uint8_t* slot, uint64_t s, bool last) {
  ulvomxf_reader_state& rd = file->rd;
  // The slot must start with an index segment before its length field means anything.
  if (ulvomxf_check_key(slot, &ulvomxf_key_index_table) != 0) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t total = 0;
  ulvomxf_region_t v{};
  if (klvIn(slot, rd.its_length, &total, &v)) return ULVOMXF_ERR_INVALID_DATA;
  ulvomxf_region_t entries{};
  if (segmentItem(file, v, ulvomxf_key_index_entry_array, &entries)) return ULVOMXF_ERR_INVALID_DATA;
  // indexEntry finds entries by the first segment's offset and entry length without parsing the
  // slot again, so a segment that differs in either would yield wrong bytes.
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
  // With 250 frames per segment, segment 2 must start at 500 and have exactly 250 entries, or 1 to
  // 250 if it is the last. The duration must also equal the entry count, so that every frame the
  // segment claims has an entry.
  if (!mulChecked(s, rd.index_duration, &expected) || start != expected || duration != n ||
      (last ? duration == 0 || duration > rd.index_duration : duration != rd.index_duration)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: segment %" PRIu64 " covers %" PRIu64 "+%" PRIu64 ", expected %" PRIu64 "+%" PRIu64,
                "ulvomxf_load_index_segment", s, start, duration, expected, rd.index_duration);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  return ULVOMXF_OK;
}

// Expects file->index_buffer to have room for count * its_length bytes, and the first segment to
// have been parsed, since slot size and positions come from it.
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
    // Fewer than 20 bytes cannot hold the 16-byte key and a 4-byte length. Other short reads are
    // let through, because a smaller last segment may end close to the end of the file.
    if (got < 20) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not load index segment %u (%ld)", "ulvomxf_init_index_access",
                  static_cast<unsigned>(s), static_cast<long>(got));
      return ULVOMXF_ERR_READ;
    }
    // Segments after the first may be shorter (a last segment of fewer entries); the rest of the slot
    // stays zero.
    uint64_t own = 0;
    // `own` is this segment's real size. It must lie within the bytes read and within one slot, or
    // the copy below would run into the next slot.
    if (ulvomxf_check_key(data, &ulvomxf_key_index_table) != 0 || klvIn(data, got, &own, nullptr) || own > rd.its_length) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index segment %u at %" PRIu64 " does not fit the first segment's %" PRIu64 " bytes",
                  "ulvomxf_load_index_segment", static_cast<unsigned>(s), pos, rd.its_length);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    uint8_t* slot = file->index_buffer + s * rd.its_length;
    memcpy(slot, data, own);
    // Zeroing the tail also wipes what an earlier load left in an arena buffer, which is not
    // cleared when it is used again.
    memset(slot + own, 0, rd.its_length - own);
    if ((st = checkSlot(file, slot, s, s + 1 == count))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not load index segment %u (%ld)", "ulvomxf_init_index_access",
                  static_cast<unsigned>(s), static_cast<long>(st));
      return st;
    }
  }
  // Published only after every segment has passed, since indexEntry takes this range as proof that
  // a slot is usable.
  rd.loaded_first = 0;
  rd.loaded_count = count;
  return ULVOMXF_OK;
}

}  // namespace

extern "C" {

ulvomxf_status_t ulvomxf_init_index_access(ulvomxf_file_t* file) {
  ULVOMXF_CHECK_READ_FILE(file);
  const char* fn = "ulvomxf_init_index_access";
  ulvomxf_reader_state& rd = file->rd;
  // Both flags drop first, so that an early return cannot leave an older index or content-package
  // state marked as ready.
  rd.index_initialised = false;
  rd.cp_initialised = false;
  uint64_t pos = 0;
  const bool inHeader = rd.index_byte_count != 0;
  if (inHeader) {
    // Index bytes counted in the header partition follow its pack and its header metadata.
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
  // One min_io unit of the scratch buffer is kept out of the request: 65536 bytes with a min_io of
  // 4096 ask for 61440.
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
  // Remembered apart from pos because the second search below may move the window.
  uint64_t windowPos = pos;
  if (st == ULVOMXF_OK) {
    if (inHeader) {
      // Metadata taken from the header means one index in front. With metadata from the footer,
      // partition 1 decides: if it has both index and essence, the index is repeated in each; if
      // it lacks either, the file is read as triads. With a single partition the repeated layout
      // is chosen.
      if (!(file->state_flags & ULVOMXF_STATE_METADATA_FROM_FOOTER))
        rd.file_layout = ULVOMXF_LAYOUT_SINGLE_HEADER;
      else
        rd.file_layout = file->partition_count > 1 && (file->partition_packs[1] & (ULVOMXF_PARTITION_INDEX | ULVOMXF_PARTITION_ESSENCE)) !=
                                                          (ULVOMXF_PARTITION_INDEX | ULVOMXF_PARTITION_ESSENCE)
                             ? ULVOMXF_LAYOUT_TRIADS
                             : ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED;
    } else {
      // An index inside the first body partition means a single body if there is no other
      // partition, and triads otherwise.
      rd.file_layout = file->partition_count == 1 ? ULVOMXF_LAYOUT_SINGLE_BODY : ULVOMXF_LAYOUT_TRIADS;
      ulvomxf_log(ULVOMXF_LOG_DEBUG, "%s:%d found first index segment", fn, __LINE__);
    }
  } else {
    // Broken data ends the search, while a segment that was merely not found is looked for once
    // more: in the footer if there is one partition, else in the second partition.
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
  // `seg` points into the window, so its distance from the window start turns it into a file
  // position.
  rd.index_segment_offset = windowPos + static_cast<uint64_t>(seg - data);
  uint64_t total = 0;
  ulvomxf_region_t value{};
  if (klvIn(seg, got - static_cast<uint64_t>(seg - data), &total, &value)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index segment exceeds loaded region", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // Has to come before the steps below, which depend on the essence format, durations and segment
  // length it stores.
  if ((st = parseIndexSegment(file, seg, value))) return st;
  if (rd.essence_format == ULVOMXF_ESSENCE_VBE) {
    if (rd.index_duration == 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index duration 0", fn);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    rd.index_segment_stride = 0;
    // More than one segment is needed, so the distance between them must be known. Segmented files
    // skip this, as segmentPosition goes through the partitions there.
    if (rd.index_duration < rd.clip_duration && rd.file_layout != ULVOMXF_LAYOUT_SEGMENTED) {
      ulvomxf_region_t rest = regionOf(seg + total, got - static_cast<uint64_t>(seg - data) - total);
      uint8_t* next = nullptr;
      if (ulvomxf_find_section(file, &next, &rest, &ulvomxf_key_index_table)) {
        ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index table error (can not handle segment offset)", fn);
        return ULVOMXF_ERR_INVALID_DATA;
      }
      // Taken from key to key, so filler between segments is included: segments of 1020 bytes
      // placed every 2048 give a stride of 2048, while their slots stay 1020 apart.
      rd.index_segment_stride = static_cast<uint64_t>(next - seg);
    }
    ulvomxf_log(ULVOMXF_LOG_DEBUG, "index load start");
    // Rounds up: 600 frames at 250 per segment give 2 + 1 = 3 segments, 500 give 2. A clip
    // duration of 0 gives none.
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
    // A handle with an arena slot keeps its index buffer of fixed size, which must not be freed or
    // replaced here. Other handles own a heap buffer that is exchanged on each call.
    if (file->arena_slot >= 0) {
      if (needed > ULVOMXF_INDEX_BUFFER_SIZE) return ULVOMXF_ERR_NO_SPACE;
    } else {
      free(file->index_buffer);
      // At least one byte is asked for, because calloc may return null for size 0 and that would
      // be taken for a failed allocation.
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
  // A duration of 0 or UINT64_MAX is no real frame count, so the clip is marked for recovery
  // although its index counts as initialised.
  if (rd.clip_duration == 0 || rd.clip_duration == UINT64_MAX) file->state_flags |= ULVOMXF_STATE_RECOVERY_NEEDED;
  rd.index_initialised = true;
  return ULVOMXF_OK;
}


}  // extern "C"
