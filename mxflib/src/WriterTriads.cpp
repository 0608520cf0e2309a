// Layout 5: per segment an index partition, a header repetition and the partition that opens the essence.
#include <cstring>

#include "WriterInternal.h"
#include "ulvomxf/library.h"
#include "ulvomxf/setwriter.h"

namespace ulvomxf::writer {

// Builds the header repetition and, unless last is set, the body partition behind it in one
// buffer, and hands both over in a single write. Session state changes after that write was
// accepted, so a failed call can be repeated at the same position.
ulvomxf_status_t flushTriad(ulvomxf_file_t* f, bool last) {
  const char* fn = "ulvomxf_start_bp_flush_triads";
  ulvomxf_write_session& s = *f->ws;
  // The buffer is shared with the file header, so it must not be cleared while a write from it is
  // still running.
  if (s.header_busy) return busy(s, fn, "header");
  uint8_t* base = s.header.data();
  const uint64_t room = s.header.size();
  std::fill(s.header.begin(), s.header.end(), 0);
  ulvomxf_partition_values_t v = partitionValues(f);
  v.kind = 3;
  v.status = partitionStatus(f, 3, true);
  v.this_partition = s.position;
  v.previous_partition = s.partitions.empty() ? 0 : s.partitions.back().offset;
  const int64_t repetition = buildMetadataPartition(f, base, room, v);
  if (repetition < 0) return static_cast<ulvomxf_status_t>(repetition);
  uint64_t block = static_cast<uint64_t>(repetition);
  if (!last) {
    ulvomxf_partition_values_t e = partitionValues(f);
    e.kind = 3;
    e.status = partitionStatus(f, 3, false);
    // The body partition starts right after the repetition. Its predecessor is therefore the
    // repetition at s.position, which is not in s.partitions yet.
    e.this_partition = s.position + block;
    e.previous_partition = s.position;
    e.body_sid = 1;
    // Counts essence bytes alone: position 5000, essence start 1000 and overhead 600 give 3400.
    e.body_offset = s.position - s.essence_start - s.overhead;
    ulvomxf_wbuffer_t p{base + block, room - block};
    int64_t n = ulvomxf_write_partition_pack(&p, &e);
    if (n < 0) return static_cast<ulvomxf_status_t>(n);
    uint64_t end = block + static_cast<uint64_t>(n);
    if (!alignUp(&end, s.align, 20)) return ULVOMXF_ERR_NO_SPACE;
    if ((n = fillTo(base, block + static_cast<uint64_t>(n), end, room)) < 0) return static_cast<ulvomxf_status_t>(n);
    // Asks for more than the triad itself needs. With a segment duration of 250 and a header_len
    // of 512, the extra is 255 * 512 = 130560 bytes. The next argument is the end of this block
    // without that extra.
    const uint64_t want = s.position + end + (uint64_t{s.segment_duration} + 5) * f->wr.sizes.header_len;
    ulvomxf_status_t st = reserve(f, want, s.position + end, ULVOMXF_ERR_NO_SPACE);
    if (st) {
      // A caller may retry many times while the file is too small, so the message is logged once.
      if (!s.warned_fit) ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: next body header does not fit in file", fn);
      s.warned_fit = true;
      return st;
    }
    block = end;
  } else {
    ulvomxf_status_t st = reserve(f, s.position + block, s.position + block, ULVOMXF_ERR_NO_SPACE);
    if (st) return st;
  }
  if (ulvomxf_status_t st = writeChunk(f, &s.hb, s.position, block, &s.header_busy)) return st;
  // Recorded in file order with stream id 0 for the repetition and 1 for the partition that opens
  // the essence. The random index pack and the previous partition offsets are later taken from
  // this list.
  s.partitions.push_back({s.position, 0});
  if (!last) s.partitions.push_back({s.position + static_cast<uint64_t>(repetition), 1});
  s.position += block;
  // Position and overhead grow by the same amount, which leaves the difference used for body
  // offsets unchanged by partition data.
  s.overhead += block;
  return ULVOMXF_OK;
}

// Called between frames: does nothing until enough index entries for a segment are queued. For the
// triad layout the work has two writes, and triad_pending remembers that the first is done.
ulvomxf_status_t insertPartitions(ulvomxf_file_t* f) {
  ulvomxf_write_session& s = *f->ws;
  const ulvomxf_writer_state& w = f->wr;
  if (s.triad_pending) {
    // The index partition went out before a retry was asked for: only the triad is left to do.
    if (ulvomxf_status_t st = flushTriad(f, false)) return st;
    s.triad_pending = false;
    return ULVOMXF_OK;
  }
  // Without per-frame entries no segment is ever due here.
  if (!w.per_frame_entries || w.pending_count < s.segment_duration) return ULVOMXF_OK;
  if (s.cfg.layout != ULVOMXF_LAYOUT_TRIADS) return flushIndex(f, false);
  // Both buffers must be free before the index partition is written, so that a -16 changes nothing.
  if (s.header_busy) return busy(s, "ulvomxf_start_bp_flush_triads", "header");
  if (ulvomxf_status_t st = flushIndex(f, false)) return st;
  // Set between the two writes. If the triad fails, the next call resumes with it and does not
  // write the index partition a second time.
  s.triad_pending = true;
  if (ulvomxf_status_t st = flushTriad(f, false)) return st;
  s.triad_pending = false;
  return ULVOMXF_OK;
}

}  // namespace ulvomxf::writer
