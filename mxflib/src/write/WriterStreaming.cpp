// Streaming (MXF-Live) files: creation, the MXF-Live framework set and the per-segment body partition
// that repeats the header metadata and carries the previous segment's index.
#include <algorithm>
#include <cstring>

#include "core/Bytes.h"
#include "core/Guarded.h"
#include "write/WriterInternal.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/library.h"
#include "ulvomxf/setwriter.h"
#include "ulvomxf/partition_writer.h"

namespace ulvomxf::writer {

// Prepares a session for streaming and writes the body partitions that repeat the header metadata
// and carry an index segment. streamingCreate restricts the layout and marks the session.
// flushStream assembles each partition in s.header and, once the write has succeeded, updates
// partitions, position and overhead, from which the next flush takes its link to the previous
// partition and its body offset. ulvomxf_set_streaming_md stores the live values in the session,
// where ulvomxf_write_mldm picks them up.
ulvomxf_status_t streamingCreate(ulvomxf_file_t* f, const char* fn) {
  ulvomxf_write_session& s = *f->ws;
  // Every segment gets its own header repetition; the single-index layouts and the triads (which repeat
  // the header themselves) have no place for it.
  if (s.cfg.layout != ULVOMXF_LAYOUT_SEGMENTED && s.cfg.layout != ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: layout %u not usable for streaming files", fn, s.cfg.layout);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  s.streaming = true;
  f->state_flags |= ULVOMXF_STATE_STREAMING;
  // Longer durations fall back to 1 and are not cut to 3: 3 stays 3, 4 becomes 1, and 0 passes
  // unchanged.
  if (s.cfg.partition_duration > 3) s.cfg.partition_duration = 1;
  return ULVOMXF_OK;
}

ulvomxf_status_t flushStream(ulvomxf_file_t* f) {
  const char* fn = "ulvomxf_start_bp_flush_its_stream";
  ulvomxf_write_session& s = *f->ws;
  ulvomxf_writer_state& w = f->wr;
  // The partition is built in s.header, so this test must come before the buffer is cleared;
  // header_busy is the flag handed to writeChunk below.
  if (s.header_busy) return busy(s, fn, "header");
  uint8_t* base = s.header.data();
  const uint64_t room = s.header.size();
  std::fill(s.header.begin(), s.header.end(), 0);
  const uint64_t startPosition = w.index_start_position;
  const uint32_t pending = w.pending_count;
  // Every error return from here on goes through restore, so that a later attempt starts from the
  // same index position and pending count.
  auto restore = [&](ulvomxf_status_t st) {
    w.index_start_position = startPosition;
    w.pending_count = pending;
    return st;
  };
  ulvomxf_partition_values_t v = partitionValues(f);
  v.kind = 3;
  v.status = partitionStatus(f, 3, true);
  if (s.cfg.picture_start_alignment) v.kag_size = 1;
  v.this_partition = s.position;
  v.previous_partition = s.partitions.empty() ? 0 : s.partitions.back().offset;
  v.body_sid = 1;
  // Counts essence bytes only. With position 1105536, essence_start 65536 and 40000 bytes of
  // earlier partitions in overhead, the offset is 1000000.
  v.body_offset = s.position - s.essence_start - s.overhead;
  v.index_sid = 2;
  const int64_t meta = buildMetadataPartition(f, base, room, v);
  if (meta < 0) return restore(static_cast<ulvomxf_status_t>(meta));
  uint64_t indexStart = static_cast<uint64_t>(meta);
  int64_t n = 0;
  if (!alignUp(&indexStart, s.kag, 20) || indexStart > room || (n = fillTo(base, static_cast<uint64_t>(meta), indexStart, room)) < 0)
    return restore(ULVOMXF_ERR_NO_SPACE);
  ulvomxf_wbuffer_t ib{base + indexStart, room - indexStart};
  const int64_t seg = w.per_frame_entries ? ulvomxf_write_index_segment(f, &ib) : writeCbeIndexSegment(f, &ib);
  if (seg < 0) return restore(static_cast<ulvomxf_status_t>(seg));
  // The essence that follows starts on the alignment, like every content package (and the write unit).
  uint64_t block = indexStart + static_cast<uint64_t>(seg);
  if (!alignUp(&block, s.kag, 20) || !alignUp(&block, s.align, 20) ||
      (n = fillTo(base, indexStart + static_cast<uint64_t>(seg), block, room)) < 0)
    return restore(ULVOMXF_ERR_NO_SPACE);
  // The index bytes run from the end of the header metadata to the essence.
  ulvomxf::putBe64(base + 60, block - static_cast<uint64_t>(meta));
  // Asks for this block and segment_duration + 5 estimated packages; a duration of 25 makes 30
  // packages.
  const uint64_t want = s.position + block + (uint64_t{s.segment_duration} + 5) * estimatedPackage(s, w.sizes.header_len);
  ulvomxf_status_t st = reserve(f, want, s.position + block, ULVOMXF_ERR_NO_SPACE);
  if (st) {
    if (!s.warned_fit) ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: next body header does not fit in file", fn);
    // Limits the message to one per session, however often the flush is tried again.
    s.warned_fit = true;
    return restore(st);
  }
  if ((st = writeChunk(f, &s.hb, s.position, block, &s.header_busy))) return restore(st);
  if (s.cfg.layout == ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED && w.per_frame_entries) {
    // Copied out because the next flush clears s.header. Only the segment is kept, without its
    // padding, and kept_lengths records where each one ends.
    s.kept.insert(s.kept.end(), base + indexStart, base + indexStart + seg);
    s.kept_lengths.push_back(static_cast<uint64_t>(seg));
  }
  // Uses the position before it advances, as this is where the partition starts. Adding block to
  // both position and overhead keeps the body offset unchanged by the partition itself.
  s.partitions.push_back({s.position, 1});
  s.position += block;
  s.overhead += block;
  return ULVOMXF_OK;
}

}  // namespace ulvomxf::writer

using namespace ulvomxf::writer;

extern "C" {

ulvomxf_file_t* ulvomxf_stream_create(ulvomxf_builder_t* builder, const uint8_t umid[32], ulvomxf_status_t* status) try {
  return createFile(builder, umid, status, true, __func__);
} ULVOMXF_GUARDED_NULL(status)

ulvomxf_status_t ulvomxf_set_streaming_md(ulvomxf_file_t* file, const ulvomxf_streaming_md_t* md) try {
  ULVOMXF_CHECK_WRITE_SESSION(file, md);
  if (!file->ws->streaming) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no streaming file", __func__);
    return ULVOMXF_ERR_WRONG_FILE_MODE;
  }
  file->ws->live = *md;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

int64_t ulvomxf_write_mldm(ulvomxf_file_t* file, ulvomxf_wbuffer_t* b, void*) try {
  ULVOMXF_CHECK_ARGS(file && b && b->data);
  if (!file->ws) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no write file", __func__);
    return ULVOMXF_ERR_WRONG_FILE_MODE;
  }
  const ulvomxf_streaming_md_t& md = file->ws->live;
  const uint8_t* before = b->data;
  // The tag holds a single byte, so only the low eight bits survive: 0x102 is written as 0x02.
  const uint8_t mode = static_cast<uint8_t>(md.streaming_mode & 0xFF);
  int64_t n;
  if ((n = ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_mxf_live_segment_of_interest_flag, 0, &md.segment_of_interest_flag, 1)) < 0)
    return n;
  uint8_t index[4];
  ulvomxf::putBe32(index, md.stream_generation_index);
  if ((n = ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_mxf_live_stream_generation_index, 0, index, 4)) < 0) return n;
  if ((n = ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_mxf_live_primary_stream_flag, 0, &md.primary_stream_flag, 1)) < 0)
    return n;
  if ((n = ulvomxf_add_local_tag_bin(file, b, &ulvomxf_key_mxf_live_streaming_mode, 0, &mode, 1)) < 0) return n;
  // The tag calls advance b->data, so the difference is the number of bytes written.
  return static_cast<int64_t>(b->data - before);
} ULVOMXF_GUARDED

}  // extern "C"
