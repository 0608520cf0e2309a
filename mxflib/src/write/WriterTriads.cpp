// Layout 5: per segment an index partition, a header repetition and the partition that opens the essence.
#include <cstring>

#include "write/WriterInternal.h"
#include "ulvomxf/library.h"
#include "ulvomxf/setwriter.h"
#include "ulvomxf/writer_recovery.h"
#include "ulvomxf/partition_writer.h"

namespace ulvomxf::writer {

// Lays out the partitions in the buffer only; flushTriad does the file write. `at`, `room` and the
// returned end count from `base`, while `*index` and `*essence` are file offsets. `*index` stays 0
// when no index partition is made, and a negative result is a status.
int64_t openSegment(ulvomxf_file_t* f, uint8_t* base, uint64_t room, uint64_t at, uint64_t previous, uint64_t* index,
                    uint64_t* essence) {
  ulvomxf_write_session& s = *f->ws;
  const uint64_t position = s.position + at;  // file offset of `at`
  int64_t n = 0;
  *index = 0;
  uint64_t end = at;
  if (!f->wr.per_frame_entries) {
    // Pack, fill, the constant-size index segment and a fill, each on the alignment; no essence.
    uint64_t indexStart = at + s.pps;
    // The segment is written before its pack, since the pack must state the segment's size. Room
    // for the pack is left in front of it.
    if (!alignUp(&indexStart, s.align, 20)) return ULVOMXF_ERR_NO_SPACE;
    if (indexStart > room) return ULVOMXF_ERR_NO_SPACE;
    ulvomxf_wbuffer_t ib{base + indexStart, room - indexStart};
    if ((n = writeCbeIndexSegment(f, &ib)) < 0) return n;
    const uint64_t indexEnd = indexStart + static_cast<uint64_t>(n);
    end = indexEnd;
    if (!alignUp(&end, s.align, 20) || (n = fillTo(base, indexEnd, end, room)) < 0) return ULVOMXF_ERR_NO_SPACE;
    ulvomxf_partition_values_t v = partitionValues(f);
    v.kind = 3;
    v.status = partitionStatus(f, 3, false);
    v.this_partition = position;
    v.previous_partition = previous;
    // The count includes the fill after the segment but not the one before it: a segment from 512
    // to 700 with fill up to 1024 counts 512 bytes.
    v.index_byte_count = end - indexStart;
    v.index_sid = 2;
    ulvomxf_wbuffer_t p{base + at, room - at};
    if ((n = ulvomxf_write_partition_pack(&p, &v)) < 0) return n;
    if ((n = fillTo(base, at + static_cast<uint64_t>(n), indexStart, room)) < 0) return n;
    *index = position;
    // The essence partition must link back to the index partition just made; without one it links
    // to the header repetition.
    previous = position;
  }
  ulvomxf_partition_values_t e = partitionValues(f);
  e.kind = 3;
  e.status = partitionStatus(f, 3, false);
  e.this_partition = s.position + end;
  e.previous_partition = previous;
  e.body_sid = 1;
  // Essence bytes written so far, without the partitions inserted between them: position 10000,
  // essence start 2000 and overhead 1000 give 7000. Position and overhead are both still without
  // the current block here.
  e.body_offset = s.position - s.essence_start - s.overhead;
  ulvomxf_wbuffer_t p{base + end, room - end};
  if ((n = ulvomxf_write_partition_pack(&p, &e)) < 0) return n;
  uint64_t essenceEnd = end + static_cast<uint64_t>(n);
  if (!alignUp(&essenceEnd, s.align, 20) || (n = fillTo(base, end + static_cast<uint64_t>(n), essenceEnd, room)) < 0)
    return ULVOMXF_ERR_NO_SPACE;
  *essence = s.position + end;
  return static_cast<int64_t>(essenceEnd);
}

// Builds the whole block in the header buffer, reserves space, then writes it in one call. The
// partition list, position and overhead change only after the write was accepted, so a failed call
// can be repeated from the same position.
ulvomxf_status_t flushTriad(ulvomxf_file_t* f, bool last) {
  const char* fn = "ulvomxf_start_bp_flush_triads";
  ulvomxf_write_session& s = *f->ws;
  // The buffer may still belong to an earlier write, so it must not be refilled yet.
  if (s.header_busy) return busy(s, fn, "header");
  if (s.recovered) {
    // A recovered recording is closed with its own header metadata, patched as a body partition.
    if (!last) return ULVOMXF_ERR_INTERNAL;
    const int64_t n = ulvomxf_update_header(f, s.hb.data, s.header_length, 3);
    if (n < 0) return static_cast<ulvomxf_status_t>(n);
    if (ulvomxf_status_t st = reserve(f, s.position + s.header_length, s.position + s.header_length, ULVOMXF_ERR_NO_SPACE))
      return st;
    if (ulvomxf_status_t st = writeChunk(f, &s.hb, s.position, s.header_length, &s.header_busy)) return st;
    s.partitions.push_back({s.position, 0});
    s.position += s.header_length;
    return ULVOMXF_OK;
  }
  uint8_t* base = s.header.data();
  const uint64_t room = s.header.size();
  // Bytes of the previous block must not show through in the new one.
  std::fill(s.header.begin(), s.header.end(), 0);
  ulvomxf_partition_values_t v = partitionValues(f);
  v.kind = 3;
  v.status = partitionStatus(f, 3, true);
  v.this_partition = s.position;
  v.previous_partition = s.partitions.empty() ? 0 : s.partitions.back().offset;
  const int64_t repetition = buildMetadataPartition(f, base, room, v);
  if (repetition < 0) return static_cast<ulvomxf_status_t>(repetition);
  uint64_t block = static_cast<uint64_t>(repetition);
  uint64_t index = 0, essence = 0;
  if (!last) {
    const int64_t end = openSegment(f, base, room, block, s.position, &index, &essence);
    if (end < 0) return static_cast<ulvomxf_status_t>(end);
    // The wish also covers the coming segment plus five packages, so a duration of 250 asks for
    // 255 estimated packages. Only the block itself is passed as the need, so a smaller grant can
    // still do.
    const uint64_t want =
        s.position + static_cast<uint64_t>(end) + (uint64_t{s.segment_duration} + 5) * estimatedPackage(s, f->wr.sizes.header_len);
    ulvomxf_status_t st = reserve(f, want, s.position + static_cast<uint64_t>(end), ULVOMXF_ERR_NO_SPACE);
    if (st) {
      if (!s.warned_fit) ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: next body header does not fit in file", fn);
      s.warned_fit = true;
      return st;
    }
    block = static_cast<uint64_t>(end);
  } else {
    ulvomxf_status_t st = reserve(f, s.position + block, s.position + block, ULVOMXF_ERR_NO_SPACE);
    if (st) return st;
  }
  if (ulvomxf_status_t st = writeChunk(f, &s.hb, s.position, block, &s.header_busy)) return st;
  // Entries go in file order, because the last one becomes the previous partition of the next
  // block. The second value is 1 for the essence partition, like its body_sid.
  s.partitions.push_back({s.position, 0});
  if (index) s.partitions.push_back({index, 0});
  if (!last) s.partitions.push_back({essence, 1});
  s.position += block;
  // Counting the block as overhead keeps it out of the next body_offset.
  s.overhead += block;
  return ULVOMXF_OK;
}

// Decides whether partitions are due before more essence is written, and returns OK when none are.
// Per-frame entries are judged by the number pending, constant-size packages by the frame count.
ulvomxf_status_t insertPartitions(ulvomxf_file_t* f) {
  ulvomxf_write_session& s = *f->ws;
  const ulvomxf_writer_state& w = f->wr;
  if (s.triad_pending) {
    // The index partition went out before a retry was asked for: only the triad is left to do.
    if (ulvomxf_status_t st = flushTriad(f, false)) return st;
    s.triad_pending = false;
    return ULVOMXF_OK;
  }
  if (s.streaming) {
    // A header repetition with the finished segment's index before every segment but the first.
    const bool due = w.per_frame_entries ? w.pending_count >= s.segment_duration
                                         : w.frame_count && w.frame_count % s.segment_duration == 0 && s.triad_frame != w.frame_count;
    if (!due) return ULVOMXF_OK;
    if (ulvomxf_status_t st = flushStream(f)) return st;
    // Set only after success, so a failed flush is due again on the next call, while a finished
    // one is not repeated at the same frame count.
    s.triad_frame = w.frame_count;
    return ULVOMXF_OK;
  }
  if (!w.per_frame_entries) {
    // Constant-size content packages: a triad before every segment but the first.
    if (s.cfg.layout != ULVOMXF_LAYOUT_TRIADS || !w.frame_count || w.frame_count % s.segment_duration ||
        s.triad_frame == w.frame_count)
      return ULVOMXF_OK;
    if (ulvomxf_status_t st = flushTriad(f, false)) return st;
    s.triad_frame = w.frame_count;
    return ULVOMXF_OK;
  }
  if (w.pending_count < s.segment_duration) return ULVOMXF_OK;
  if (s.cfg.layout != ULVOMXF_LAYOUT_TRIADS) return flushIndex(f, false);
  // Both buffers must be free before the index partition is written, so that a -16 changes nothing.
  if (s.header_busy) return busy(s, "ulvomxf_start_bp_flush_triads", "header");
  if (ulvomxf_status_t st = flushIndex(f, false)) return st;
  // Set between the two flushes: if flushTriad fails, the next call goes straight to it and does
  // not write the index partition twice.
  s.triad_pending = true;
  if (ulvomxf_status_t st = flushTriad(f, false)) return st;
  s.triad_pending = false;
  return ULVOMXF_OK;
}

}  // namespace ulvomxf::writer
