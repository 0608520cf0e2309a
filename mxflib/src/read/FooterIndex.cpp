// The index segments of the footer partition, one by one.
#include <cstring>

#include "core/Bytes.h"
#include "core/FileInternal.h"
#include "read/BufferKlv.h"
#include "read/IndexReader.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/reader.h"

using namespace ulvomxf;
using namespace ulvomxf::reader;

namespace {

// Region of the footer's index segments in the scratch buffer.
ulvomxf_status_t footerIndexRegion(ulvomxf_file_t* file, ulvomxf_region_t* region) {
  const char* fn = "ulvomxf_get_footer_index_segment";
  ulvomxf_reader_state& rd = file->rd;
  // Zero stands for a footer position that is not known.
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
  // klvIn gives the size of the whole pack, so the next item starts at data + packSize. A fill
  // there is optional and is counted only if it parses completely.
  uint64_t skip = packSize, t = 0;
  if (isFill(data + packSize, got - packSize) && klvIn(data + packSize, got - packSize, &t, nullptr) == 0) skip += t;
  uint64_t pos = 0;
  // Byte 32 of the pack value, after 8 bytes of versions and KAG size and three 8-byte offsets,
  // holds HeaderByteCount. The index starts behind that metadata: footer 10000, pack and fill 512,
  // header 0 gives 10512.
  if (!addChecked(rd.footer_offset, skip, &pos) || !addChecked(pos, be64(pv.data + 32), &pos)) return ULVOMXF_ERR_INVALID_DATA;
  if (file->file_size > 0 && pos >= static_cast<uint64_t>(file->file_size)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: footer index offset %llu beyond file size %lld", fn, static_cast<unsigned long long>(pos),
                static_cast<long long>(file->file_size));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The window also loads the bytes from the block start up to pos, so one block is held back.
  // With 65536 bytes of scratch and min_io 4096 the request is 61440, and a lead of 512 rounds up
  // to exactly 65536.
  const uint64_t windowSize = file->scratch.size - (file->callbacks.min_io > 1 ? file->callbacks.min_io : 0);
  // This read replaces the partition pack in the scratch buffer, so pv must not be used from here
  // on.
  if ((st = ulvomxf_read_window(file, pos, windowSize, &data, &got))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: read error (%d/%s)", fn, 0, ulvomxf_strerror(st));
    return st;
  }
  *region = regionOf(data, got);
  // A fill in front of the first segment is stepped over, because advanceFooterSegment expects an
  // index table key at the region's start.
  if (isFill(data, got) && klvIn(data, got, &t, nullptr) == 0) *region = regionOf(data + t, got - t);
  return ULVOMXF_OK;
}

// Steps over the index segment at the region's start (and a fill after it); -2 at the end.
ulvomxf_status_t advanceFooterSegment(ulvomxf_region_t* r, ulvomxf_region_t* value) {
  // Whatever is not an index table ends the list, so out of range is the normal end signal and not
  // a damaged file.
  if (r->length <= 24 || ulvomxf_check_key(r->data, &ulvomxf_key_index_table) != 0) return ULVOMXF_ERR_OUT_OF_RANGE;
  uint64_t t = 0;
  // A segment that begins in the region but does not fit is an error, which keeps a cut list from
  // looking complete.
  if (klvIn(r->data, r->length, &t, value)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index segment exceeds loaded region", "ulvomxf_advance_footer_index_segment");
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // Pointer and length move together, so the region always describes the bytes still unread.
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

// Loads the region once and steps through it until the end signal. On a real error the count holds
// the segments passed before it.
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

// Loads the region anew on each call and walks from its first segment, so a loop over all indexes
// rereads the footer each time. The value region points into the scratch buffer.
ulvomxf_status_t ulvomxf_get_footer_index_segment(ulvomxf_file_t* file, uint32_t index,
                                                  ulvomxf_footer_index_segment_t* s) {
  ULVOMXF_CHECK_READ_FILE(file);
  if (!s) return ULVOMXF_ERR_BAD_PARAMETER;
  // Optional items that are absent or have an unexpected length keep this zero.
  memset(s, 0, sizeof *s);
  ulvomxf_region_t r{};
  ulvomxf_status_t st = footerIndexRegion(file, &r);
  if (st) return st;
  ulvomxf_region_t v{};
  // One step more than the index is needed, as each step yields the segment it leaves: index 2
  // takes three steps and v holds the third.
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
  // Start position and duration are required, since a segment cannot be placed on the timeline
  // without them. A missing item or a length other than 8 fails the call.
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
  // The remaining items are optional, and each is taken only at its exact size, so the big-endian
  // reads stay inside the item.
  if (segmentItem(file, v, ulvomxf_key_edit_unit_byte_count, &item) == 0 && item.length == 4) s->edit_unit_byte_count = be32(item.data);
  if (segmentItem(file, v, ulvomxf_key_index_sid, &item) == 0 && item.length == 4) s->index_sid = be32(item.data);
  if (segmentItem(file, v, ulvomxf_key_body_sid, &item) == 0 && item.length == 4) s->body_sid = be32(item.data);
  if (segmentItem(file, v, ulvomxf_key_slice_count, &item) == 0 && item.length == 1) s->slice_count = item.data[0];
  return ULVOMXF_OK;
}

}  // extern "C"
