// Finalisation: closing index partition, footer, random index pack and the closed header.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "Bytes.h"
#include "WriterInternal.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/setwriter.h"

using namespace ulvomxf::writer;

extern "C" {

// Works through numbered stages, and s.stage moves on only when a stage has succeeded. After a
// failure or a busy result the caller can call again and continues at the same stage. Once stage 3
// is reached, a further call skips the work and reports the length again.
ulvomxf_status_t ulvomxf_finalize_clip(ulvomxf_file_t* file, uint64_t* total_length) {
  const char* fn = __func__;
  CHECK_WRITER(file, true);
  ulvomxf_write_session& s = *file->ws;
  ulvomxf_writer_state& w = file->wr;
  if (!s.started) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: clip has not been started", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  ulvomxf_status_t st = ULVOMXF_OK;
  if (s.stage == 0) {
    // The last index partition: layout 3 always, layout 4 when an earlier segment was flushed.
    const bool single = s.partitions.size() == 1;
    // The flush stands last in the condition, so it runs only when the tests before it hold, and a
    // nonzero status leaves the function with the stage still at 0.
    if (w.per_frame_entries && w.pending_count &&
        (s.cfg.layout == ULVOMXF_LAYOUT_SEGMENTED || !single) && (st = flushIndex(file, true)))
      return st;
    s.stage = 1;
  }
  if (s.stage == 1) {
    // The footer buffer is reallocated below, so this must wait until an earlier write from it has
    // ended.
    if (s.footer_busy) return busy(s, fn, "footer");
    if (!s.modification_set) {
      nowTimestamp(w.modified_date);
      memcpy(w.identification.modification_date, w.modified_date, 8);
    }
    s.footer_start = s.position;
    const uint64_t ripSize = 12 * (uint64_t{static_cast<uint32_t>(s.partitions.size())} + 2) + 20;
    try {
      // Adds up the partition pack area, the kept index segments, room for a fill item around each
      // segment and a general reserve. The pointer base stays valid only as long as the vector is
      // not assigned again.
      s.footer.assign(s.pps + s.kept.size() + (s.kept_lengths.size() + 2) * (uint64_t{s.kag} + 20) + 65536 + ripSize, 0);
    } catch (const std::bad_alloc&) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not allocate footer buffer", fn);
      return ULVOMXF_ERR_ALLOCATION;
    }
    uint8_t* base = s.footer.data();
    const uint64_t room = s.footer.size();
    // Index data starts behind the space kept for the partition pack, which is written later
    // because it needs the index size.
    uint64_t at = s.pps;
    int64_t n = 0;
    // Must be set before an index segment is written: without queued entries,
    // ulvomxf_write_index_segment uses the frame count as duration only while this flag is set.
    w.finalising = true;
    // Constant-size content packages of the segmented layouts are indexed by one segment in the footer.
    const bool constant = w.sizes.total != 0;
    if (s.cfg.layout == ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED || (constant && s.cfg.layout == ULVOMXF_LAYOUT_SEGMENTED)) {
      if (s.kept_lengths.empty()) {
        ulvomxf_wbuffer_t ib{base + at, room - at};
        if ((n = constant ? writeCbeIndexSegment(file, &ib) : ulvomxf_write_index_segment(file, &ib)) < 0)
          return static_cast<ulvomxf_status_t>(n);
        at += static_cast<uint64_t>(n);
      } else {
        uint64_t from = 0;
        for (size_t i = 0; i < s.kept_lengths.size(); ++i) {
          if (i) {
            // Alignment is computed on file offsets, not buffer offsets, and converted back
            // afterwards. The first segment needs no fill here. The 20 is the size of the smallest
            // possible fill item.
            uint64_t next = s.footer_start + at;
            if (!alignUp(&next, s.kag, 20) || (n = fillTo(base, at, next - s.footer_start, room)) < 0)
              return ULVOMXF_ERR_NO_SPACE;
            at = next - s.footer_start;
          }
          memcpy(base + at, s.kept.data() + from, s.kept_lengths[i]);
          at += s.kept_lengths[i];
          from += s.kept_lengths[i];
        }
      }
    }
    // Tested before the fill is added, since the fill also moves at and would make an empty footer
    // look as if it held an index.
    const bool index = at > s.pps;
    uint64_t end = s.footer_start + at;
    if (!alignUp(&end, s.kag, 20) || (n = fillTo(base, at, end - s.footer_start, room)) < 0) return ULVOMXF_ERR_NO_SPACE;
    at = end - s.footer_start;
    ulvomxf_partition_values_t v = partitionValues(file);
    v.kind = 4;
    v.status = 4;
    v.this_partition = s.footer_start;
    v.previous_partition = s.partitions.back().offset;
    v.footer_partition = s.footer_start;
    // By now at includes the trailing fill, so the byte count covers the index segments together
    // with their padding.
    v.index_byte_count = index ? at - s.pps : 0;
    v.index_sid = index ? 2 : 0;
    v.body_offset = s.position - s.essence_start - s.overhead;
    ulvomxf_wbuffer_t p{base, s.pps};
    // The pack goes to the front of the buffer and is padded to exactly s.pps, where the index
    // area begins.
    if ((n = ulvomxf_write_partition_pack(&p, &v)) < 0 || (n = fillTo(base, static_cast<uint64_t>(n), s.pps, s.pps)) < 0)
      return static_cast<ulvomxf_status_t>(n);
    std::vector<ulvomxf_rip_entry_t> rip;
    // The header partition at offset 0 and the footer frame the list. Three recorded partitions
    // give five entries, and even an empty list would meet the minimum of two that the pack writer
    // demands.
    rip.push_back({0, 0});
    for (const auto& part : s.partitions) rip.push_back({part.body_sid, part.offset});
    rip.push_back({0, s.footer_start});
    ulvomxf_wbuffer_t r{base + at, room - at};
    if ((n = ulvomxf_write_random_index_pack(&r, rip.data(), static_cast<uint32_t>(rip.size()))) < 0)
      return static_cast<ulvomxf_status_t>(n);
    at += static_cast<uint64_t>(n);
    if ((st = reserve(file, s.footer_start + at, s.footer_start + at, ULVOMXF_ERR_ALLOCATION))) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: footer (%lu) does not fit in file (%lu)", fn, static_cast<unsigned long>(at),
                  static_cast<unsigned long>(s.reserved));
      return st;
    }
    s.fb = {0, base, 0, 1, nullptr, static_cast<uint32_t>(room)};
    if ((st = writeChunk(file, &s.fb, s.footer_start, at, &s.footer_busy))) return st;
    // Position and stage change after the write was accepted. If it fails, the next call starts
    // from the same footer offset.
    s.footer_length = at;
    s.position = s.footer_start + at;
    s.stage = 2;
  }
  if (s.stage == 2) {
    // The header partition closed, with the footer offset, the final durations and dates.
    if (s.header_busy) return busy(s, fn, "header");
    // The header comes last because it stores the footer offset, which stage 1 fixes. It replaces
    // the header at file offset 0 using the length recorded in s.header_length, so the essence
    // behind it is not moved.
    w.frames_written = w.frame_count;
    const int64_t header = buildHeader(file, 4, s.footer_start);
    if (header < 0) return static_cast<ulvomxf_status_t>(header);
    if ((st = writeChunk(file, &s.hb, 0, s.header_length, &s.header_busy))) return st;
    s.stage = 3;
  }
  // The length ends with the random index pack, which is counted in footer_length. It is written
  // only on success, and the pointer may be null.
  if (total_length) *total_length = s.footer_start + s.footer_length;
  return ULVOMXF_OK;
}

}  // extern "C"
