// How many more frames fit into a given number of bytes, for a builder and for a file being written.
#include <cstring>

#include "write/WriterInternal.h"
#include "ulvomxf/library.h"

using namespace ulvomxf::writer;

namespace {

bool mul(uint64_t a, uint64_t b, uint64_t* out) { return !__builtin_mul_overflow(a, b, out); }
bool add(uint64_t a, uint64_t b, uint64_t* out) { return !__builtin_add_overflow(a, b, out); }

// What the estimate needs of a file's index and alignment.
struct Shape {
  uint32_t kag = 1, align = 1;
  uint32_t deltas = 0;     // delta entries of an index segment
  uint32_t entrySize = 0;  // bytes per IndexEntryArray element, 0 for constant sizes
  ulvomxf_rational_t editRate{0, 0};
  uint32_t partitionSeconds = 0;
};

}  // namespace

namespace ulvomxf::writer {

uint64_t indexSegmentLength(uint32_t deltas, uint32_t entrySize, uint64_t entries) {
  // Key and length, Instance UID, edit rate, start, duration, edit unit byte count, BodySID, IndexSID,
  // slice count, the delta entry array and (per-frame entries) the index entry array.
  uint64_t n = 20 + 20 + 3 * 12 + 3 * 8 + 5 + 12 + uint64_t{deltas} * 6;
  if (entrySize && entries) n += 12 + entries * entrySize;
  return n;
}

}  // namespace ulvomxf::writer

namespace {

ulvomxf_status_t bodyFrames(const Shape& c, uint64_t available, uint64_t frameSize, bool indexRepetition,
                            uint64_t headerRepetition, uint64_t* frames) {
  *frames = 0;
  const uint64_t K = c.kag, A = c.align;
  const uint64_t l1 = indexSegmentLength(c.deltas, c.entrySize, 1), l2 = indexSegmentLength(c.deltas, c.entrySize, 2);
  const uint64_t u = l2 - l1, z = 2 * l1 - l2;
  if (!frameSize || available < A || available - A < K + frameSize + l1) return ULVOMXF_ERR_NO_SPACE;
  const uint64_t v = ulvomxf_calc_segment_duration(c.editRate.numerator, c.editRate.denominator, c.partitionSeconds);
  if (!v) return ULVOMXF_ERR_INVALID_DATA;
  uint64_t d = 0, body = 0, part = 0;
  if (!mul(v, u, &d) || !add(d, z + K, &d) || !alignUp(&d, c.align, 20) || !mul(v, frameSize, &body) || !add(d, body, &part))
    return ULVOMXF_ERR_NO_SPACE;
  if (headerRepetition) {
    uint64_t h = headerRepetition;
    if (!alignUp(&h, c.align, 20) || !add(part, h, &part)) return ULVOMXF_ERR_NO_SPACE;
  }
  if (indexRepetition) {
    uint64_t r = 0;
    if (!mul(v, u, &r) || !add(r, z, &r) || !alignUp(&r, c.kag, 20) || !add(part, r, &part)) return ULVOMXF_ERR_NO_SPACE;
  }
  uint64_t m = available - A;
  uint64_t rip = 0;
  if (!mul(m > K ? (m - K) / part : 0, 12, &rip) || !add(rip, 48, &rip) || !alignUp(&rip, c.kag, 20)) return ULVOMXF_ERR_NO_SPACE;
  if (rip >= m) return ULVOMXF_ERR_NO_SPACE;
  m -= rip;
  uint64_t n = 0;
  if (!mul(v, m / part, &n)) return ULVOMXF_ERR_NO_SPACE;
  // The last, partial partition: its pack and padding, its index block and (index repetition) the
  // footer's copy of that index are counted too, so that the frames promised always fit.
  const uint64_t rest = m % part;
  const uint64_t fixed = headerRepetition + z + K + A + (indexRepetition ? z + K : 0);
  const uint64_t perFrame = u + frameSize + (indexRepetition ? u : 0);
  if (rest > fixed) n += (rest - fixed) / perFrame;
  *frames = n;
  return ULVOMXF_OK;
}

uint32_t deltaCount(bool systemItem, uint32_t sound, uint32_t data) { return (systemItem ? 1 : 0) + 1 + sound + data; }

}  // namespace

extern "C" {

ulvomxf_status_t ulvomxfb_get_remaining_frames(ulvomxf_builder_t* builder, uint64_t available, uint64_t* frames) {
  const char* fn = __func__;
  ULVOMXF_CHECK_ARGS(builder && frames && builder->cfg);
  *frames = 0;
  ulvomxf_builder_config& c = *builder->cfg;
  if (!(c.essence_flags & 0x20)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called too early", fn);
    return ULVOMXF_ERR_NOT_INITIALIZED;
  }
  // Room kept for the header partition, and once more for its copy in the footer of linear files.
  const uint64_t h = uint64_t{builder->static_metadata_size} + 65536;
  const bool linear = (c.al.flags & ULVOMXF_CONSTRAINT_PURE_LINEAR) || c.layout == ULVOMXF_LAYOUT_TRIADS;
  const uint64_t reserve = linear ? 2 * h : h;
  if (available < reserve) return ULVOMXF_ERR_NO_SPACE;
  const uint64_t usable = available - reserve;
  const uint64_t frameSize = c.estimate ? c.estimate : c.sizes.total;
  const uint32_t K = c.al.kag_size ? c.al.kag_size : 1;
  if (!c.per_frame_entries && (c.layout == ULVOMXF_LAYOUT_SINGLE_HEADER || c.layout == ULVOMXF_LAYOUT_SINGLE_BODY)) {
    if (!frameSize || usable < K) return ULVOMXF_ERR_NO_SPACE;
    *frames = (usable - K) / frameSize;
    return ULVOMXF_OK;
  }
  Shape shape;
  shape.kag = K;
  shape.align = c.al.alignment_size ? c.al.alignment_size : 1;
  shape.deltas = deltaCount(true, c.audio_streams, c.dynamic_variant == 3 ? 1 : 0);
  shape.entrySize = c.per_frame_entries ? (c.slice_count ? 15 : 11) : 0;
  shape.editRate = c.edit_rate;
  shape.partitionSeconds = c.partition_duration;
  return bodyFrames(shape, usable, frameSize, c.layout == ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED,
                    c.layout == ULVOMXF_LAYOUT_TRIADS ? h : 0, frames);
}

ulvomxf_status_t ulvomxf_get_remaining_frames(ulvomxf_file_t* file, uint64_t available, uint64_t* frames) {
  ULVOMXF_CHECK_WRITE_SESSION(file, frames);
  *frames = 0;
  const ulvomxf_write_session& s = *file->ws;
  const ulvomxf_writer_state& w = file->wr;
  uint64_t room = available;
  // The footer's copies: the header metadata of linear files and the kept index segments.
  // The footer partition pack and the fill before each kept segment come on top.
  uint64_t taken = 0;
  if (!add(s.kept.size(), s.pps, &taken) || !add(taken, (uint64_t{s.kept_lengths.size()} + 1) * (uint64_t{s.kag} + 20), &taken))
    return ULVOMXF_ERR_NO_SPACE;
  if (s.linear && !add(taken, s.header.size(), &taken)) return ULVOMXF_ERR_NO_SPACE;
  // Space already reserved but not yet written is part of what the file may still use.
  if (file->callbacks.reserve && s.reserved > s.position && !add(room, s.reserved - s.position, &room))
    return ULVOMXF_ERR_NO_SPACE;
  if (room < taken) return ULVOMXF_ERR_NO_SPACE;
  room -= taken;
  const uint64_t frameSize = s.cfg.estimate ? s.cfg.estimate : w.sizes.total;
  if (w.per_frame_entries || s.cfg.layout >= ULVOMXF_LAYOUT_SEGMENTED) {
    Shape shape;
    shape.kag = s.kag;
    shape.align = s.align;
    shape.deltas = deltaCount(w.system_item, w.audio_streams, w.data_streams);
    shape.entrySize = w.per_frame_entries ? (w.slice_count ? 15 : 11) : 0;
    shape.editRate = w.edit_rate;
    shape.partitionSeconds = s.cfg.partition_duration;
    // Streaming files repeat the header partition (as written at clip start) before every segment.
    const uint64_t repetition = s.streaming ? (s.header_length ? s.header_length : s.header.size())
                                : s.cfg.layout == ULVOMXF_LAYOUT_TRIADS ? s.header.size()
                                                                          : 0;
    return bodyFrames(shape, room, frameSize, s.cfg.layout == ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, repetition, frames);
  }
  if (!w.sizes.total || room < s.pps) return ULVOMXF_ERR_NO_SPACE;
  *frames = (room - s.pps) / w.sizes.total;
  return ULVOMXF_OK;
}

}  // extern "C"
