// Finalisation: closing partitions, the footer (with the header metadata for linear files, the kept index
// segments and the random index pack) written through the footer buffer in write-unit chunks, the
// closed header.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Bytes.h"
#include "core/Guarded.h"
#include "write/WriterInternal.h"
#include "ulvomxf/library.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/setwriter.h"
#include "ulvomxf/writer_recovery.h"
#include "ulvomxf/partition_writer.h"

using namespace ulvomxf::writer;

namespace {

enum : uint32_t { kClosing = 0, kPrepare = 1, kFooter = 2, kCut = 3, kHeader = 4, kDone = 6 };

// The footer buffer grows with the footer up to this size; a larger footer is written in chunks.
constexpr uint64_t kFooterBufferLimit = uint64_t{64} << 20;

using Piece = ulvomxf_write_session::FooterPiece;

// Appends a piece at the end of the footer laid out so far.
void addPiece(ulvomxf_write_session& s, Piece&& p) {
  p.start = s.footer_pieces.empty() ? 0 : s.footer_pieces.back().start + s.footer_pieces.back().length;
  s.footer_pieces.push_back(std::move(p));
}

uint64_t roundUp(uint64_t v, uint64_t unit) { return v % unit ? v + (unit - v % unit) : v; }

void releaseFooterBuffer(ulvomxf_file_t* f) {
  ulvomxf_write_session& s = *f->ws;
  if (s.fb.data && !s.footer_busy) {
    ulvomxf_media_release(f, &s.fb);
    s.fb = {};
  }
}

// A fill item that brings footer-relative offset `at` to a multiple of `unit` in file positions.
ulvomxf_status_t addFill(ulvomxf_write_session& s, uint64_t* at, uint32_t unit, uint64_t extra = 0) {
  uint64_t end = s.footer_start + *at + extra;
  if (!alignUp(&end, unit, 20)) return ULVOMXF_ERR_NO_SPACE;
  const uint64_t length = end - (s.footer_start + *at + extra);
  if (!length) return ULVOMXF_OK;
  Piece p;
  p.own.assign(length, 0);
  ulvomxf_wbuffer_t b{p.own.data(), length};
  const int64_t n = ulvomxf_write_fill(&b, length);
  if (n < 0) return static_cast<ulvomxf_status_t>(n);
  p.length = length;
  addPiece(s, std::move(p));
  *at += length;
  return ULVOMXF_OK;
}

// Lays the footer out as pieces and gets the footer buffer and the file space for it.
ulvomxf_status_t prepareFooter(ulvomxf_file_t* f) {
  const char* fn = "ulvomxf_finalization_init";
  ulvomxf_write_session& s = *f->ws;
  ulvomxf_writer_state& w = f->wr;
  if (s.position % s.min_io) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: footer start %lu is not on the write unit %u", fn,
                static_cast<unsigned long>(s.position), s.min_io);
    return ULVOMXF_ERR_INTERNAL;
  }
  s.footer_start = s.position;
  s.footer_pieces.clear();
  s.footer_placed = s.footer_written = s.footer_fill = 0;
  w.finalising = true;
  w.frames_written = w.frame_count;
  // Per-frame entries: the kept segments in layouts 4 and 5. Constant-size content packages of the
  // segmented layouts and of layout 5: one segment for all frames.
  const bool constant = w.sizes.total != 0;
  const uint32_t layout = s.cfg.layout;
  const bool index = w.per_frame_entries ? layout == ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED || layout == ULVOMXF_LAYOUT_TRIADS
                                         : constant && layout >= ULVOMXF_LAYOUT_SEGMENTED;
  ulvomxf_partition_values_t v = partitionValues(f);
  v.kind = 4;
  v.status = partitionStatus(f, 4, s.linear);
  v.this_partition = s.footer_start;
  v.previous_partition = s.partitions.empty() ? 0 : s.partitions.back().offset;
  v.footer_partition = s.footer_start;
  Piece head;
  if (s.linear && s.recovered) {
    // The recovered header metadata, patched as the footer (the header buffer is free: checked before).
    head.own.assign(s.hb.data, s.hb.data + s.header_length);
    const int64_t n = ulvomxf_update_header(f, head.own.data(), head.own.size(), 4);
    if (n < 0) return static_cast<ulvomxf_status_t>(n);
    head.own.resize(static_cast<size_t>(n));
  } else if (s.linear) {
    // The header metadata goes into the footer: built in the header buffer, which is free again after.
    std::fill(s.header.begin(), s.header.end(), 0);
    const int64_t n = buildMetadataPartition(f, s.header.data(), s.header.size(), v);
    if (n < 0) return static_cast<ulvomxf_status_t>(n);
    head.own.assign(s.header.begin(), s.header.begin() + n);
  } else {
    head.own.assign(s.pps, 0);
    ulvomxf_wbuffer_t p{head.own.data(), s.pps};
    int64_t n = ulvomxf_write_partition_pack(&p, &v);
    if (n >= 0) n = fillTo(head.own.data(), static_cast<uint64_t>(n), s.pps, s.pps);
    if (n < 0) return static_cast<ulvomxf_status_t>(n);
  }
  head.length = head.own.size();
  const uint64_t headLength = head.length;
  addPiece(s, std::move(head));
  uint64_t at = headLength;
  ulvomxf_status_t st;
  if (index) {
    if ((st = addFill(s, &at, s.kag))) return st;
    if (!s.kept_lengths.empty()) {
      uint64_t from = 0;
      for (size_t i = 0; i < s.kept_lengths.size(); ++i) {
        const uint64_t length = s.kept_lengths[i];
        if (length > s.kept.size() || from > s.kept.size() - length) {
          ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: length error in index buffer", "ulvomxf_write_expand_index_table");
          return ULVOMXF_ERR_INVALID_DATA;
        }
        if (i && (st = addFill(s, &at, s.kag))) return st;
        Piece p;
        p.data = s.kept.data() + from;
        p.length = length;
        addPiece(s, std::move(p));
        at += length;
        from += length;
      }
    } else {
      // No segment was kept: the one of the pending entries (IndexDuration 0 for a clip of no frames), or
      // the constant-size segment over all frames.
      Piece p;
      p.own.assign(ULVOMXF_SCRATCH_BUFFER_SIZE, 0);
      ulvomxf_wbuffer_t b{p.own.data(), p.own.size()};
      const int64_t n = constant ? writeCbeIndexSegment(f, &b) : ulvomxf_write_index_segment(f, &b);
      if (n < 0) return static_cast<ulvomxf_status_t>(n);
      p.own.resize(static_cast<size_t>(n));
      p.length = p.own.size();
      at += p.length;
      addPiece(s, std::move(p));
    }
  }
  const uint32_t count = static_cast<uint32_t>(s.partitions.size()) + 2;
  const bool rip = !w.no_rip;
  const uint64_t ripLength = rip ? 24 + uint64_t{count} * 12 : 0;
  const uint32_t type = w.picture_type;
  const bool alignBeforeRip = s.cfg.layout == ULVOMXF_LAYOUT_TRIADS || s.streaming || type == ULVOMXF_PICTURE_PRORES ||
                              type == ULVOMXF_PICTURE_MPEG;
  const uint32_t footerAlignment = s.cfg.layout == ULVOMXF_LAYOUT_TRIADS ? s.align
                                   : alignBeforeRip                      ? s.kag
                                                                         : s.min_io;
  if ((st = alignBeforeRip ? addFill(s, &at, footerAlignment) : addFill(s, &at, footerAlignment, ripLength))) return st;
  // The index bytes run from the end of the partition (with its metadata) to the random index pack.
  uint8_t* pack = s.footer_pieces.front().own.data();
  uint64_t packValue = 0;
  uint8_t berSize = 0;
  if (headLength < 20 || ulvomxf_parse_length(pack + 16, headLength - 16, &packValue, &berSize) || packValue < 88 ||
      16u + berSize + 52 > headLength)
    return ULVOMXF_ERR_INTERNAL;
  ulvomxf::putBe64(pack + 16 + berSize + 40, at - headLength);
  ulvomxf::putBe32(pack + 16 + berSize + 48, index ? 2 : 0);
  if (rip) {
    Piece pack;
    pack.own.assign(ripLength, 0);
    std::vector<ulvomxf_rip_entry_t> entries;
    entries.push_back({0, 0});
    for (const auto& part : s.partitions) entries.push_back({part.body_sid, part.offset});
    entries.push_back({0, s.footer_start});
    ulvomxf_wbuffer_t r{pack.own.data(), ripLength};
    const int64_t n = ulvomxf_write_random_index_pack(&r, entries.data(), count);
    if (n < 0) return static_cast<ulvomxf_status_t>(n);
    pack.length = ripLength;
    addPiece(s, std::move(pack));
    at += ripLength;
  }
  s.footer_length = at;
  s.total_length = s.footer_start + at;
  const uint64_t rounded = roundUp(at, s.min_io);
  if ((st = reserve(f, s.footer_start + rounded, s.footer_start + rounded, ULVOMXF_ERR_ALLOCATION))) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: footer (%lu) does not fit in file (%lu)", "ulvomxf_finalization_stage5",
                static_cast<unsigned long>(rounded), static_cast<unsigned long>(s.reserved));
    return st;
  }
  return ULVOMXF_OK;
}

ulvomxf_status_t allocateFooterBuffer(ulvomxf_file_t* f) {
  ulvomxf_write_session& s = *f->ws;
  if (s.fb.data) return ULVOMXF_OK;
  uint64_t want = roundUp(s.footer_length - s.footer_written, s.min_io);
  const uint64_t limit = kFooterBufferLimit - kFooterBufferLimit % s.min_io;
  if (want > limit) want = limit;
  const int64_t got = ulvomxf_media_alloc(f, &s.fb, static_cast<uint32_t>(want));
  // A smaller grant is used as it is: the footer then goes out in several chunks.
  const uint64_t usable = got > 0 && s.fb.data ? static_cast<uint64_t>(got) - static_cast<uint64_t>(got) % s.min_io : 0;
  if (!usable) {
    if (got > 0) ulvomxf_media_release(f, &s.fb);
    s.fb = {};
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not allocate footer buffer", "ulvomxf_finalization_init");
    return ULVOMXF_ERR_ALLOCATION;
  }
  s.fb.size = static_cast<uint32_t>(usable);
  memset(s.fb.data, 0, usable);
  return ULVOMXF_OK;
}

// Moves the footer through the footer buffer; -16 while a chunk is still being written.
ulvomxf_status_t writeFooter(ulvomxf_file_t* f) {
  ulvomxf_write_session& s = *f->ws;
  if (s.footer_busy) return busy(s, "ulvomxf_finalization_write_buffer_segment", "footer");
  if (ulvomxf_status_t st = allocateFooterBuffer(f)) return st;
  const uint64_t usable = s.fb.size;
  if (s.footer_pieces.empty()) return ULVOMXF_ERR_INTERNAL;
  for (;;) {
    // From the piece holding the next footer byte on, until the buffer is full or the footer placed.
    auto it = std::upper_bound(s.footer_pieces.begin(), s.footer_pieces.end(), s.footer_placed,
                               [](uint64_t at, const Piece& p) { return at < p.start; });
    for (--it; it != s.footer_pieces.end() && s.footer_fill < usable; ++it) {
      const uint64_t from = s.footer_placed - it->start;
      const uint64_t n = std::min(it->length - from, usable - s.footer_fill);
      memcpy(s.fb.data + s.footer_fill, (it->own.empty() ? it->data : it->own.data()) + from, n);
      s.footer_fill += n;
      s.footer_placed += n;
    }
    const bool last = s.footer_placed == s.footer_length;
    // The last chunk is rounded up to the write unit; the caller cuts the file at the exact length.
    const uint64_t length = last ? roundUp(s.footer_fill, s.min_io) : s.footer_fill;
    memset(s.fb.data + s.footer_fill, 0, length - s.footer_fill);
    const ulvomxf_status_t st = writeChunk(f, &s.fb, s.footer_start + s.footer_written, length, &s.footer_busy);
    if (st) {
      s.footer_placed -= s.footer_fill;
      s.footer_fill = 0;
      releaseFooterBuffer(f);
      return st;
    }
    s.footer_written += s.footer_fill;
    s.footer_fill = 0;
    if (last) return ULVOMXF_OK;
    if (s.footer_busy) return ULVOMXF_ERR_BUFFER_BUSY;
  }
}

ulvomxf_status_t closingPartitions(ulvomxf_file_t* f) {
  ulvomxf_write_session& s = *f->ws;
  const ulvomxf_writer_state& w = f->wr;
  if (s.cfg.layout == ULVOMXF_LAYOUT_TRIADS) {
    // An insertion whose triad was never retried: no frame followed, so no essence partition is due.
    s.triad_pending = false;
    if (!s.closing_index_done) {
      if (w.per_frame_entries && w.pending_count) {
        if (s.header_busy) return busy(s, "ulvomxf_start_bp_flush_triads", "header");
        if (ulvomxf_status_t st = flushIndex(f, true)) return st;
      }
      s.closing_index_done = true;
    }
    return flushTriad(f, true);
  }
  // The last index partition: layout 3 always, layout 4 when an earlier segment was flushed.
  const bool single = s.partitions.size() == 1;
  if (w.per_frame_entries && w.pending_count && (s.cfg.layout == ULVOMXF_LAYOUT_SEGMENTED || !single))
    return flushIndex(f, true);
  return ULVOMXF_OK;
}

ulvomxf_status_t finalizeStages(ulvomxf_file_t* f) {
  const char* fn = "ulvomxf_finalize_clip";
  ulvomxf_write_session& s = *f->ws;
  ulvomxf_writer_state& w = f->wr;
  ulvomxf_status_t st = ULVOMXF_OK;
  if (s.stage == kClosing) {
    if ((st = closingPartitions(f))) return st;
    s.stage = kPrepare;
  }
  if (s.stage == kPrepare) {
    // The footer's header metadata is built in the header buffer: the closing triad must be out.
    if (s.linear && s.header_busy) return busy(s, fn, "header");
    if (!s.modification_set) {
      nowTimestamp(w.modified_date);
      memcpy(w.identification.modification_date, w.modified_date, 8);
    }
    // The footer's index segment takes the pending entries: a failure puts them back for the retry.
    const uint32_t pending = w.pending_count;
    const uint64_t start = w.index_start_position;
    if ((st = prepareFooter(f))) {
      w.pending_count = pending;
      w.index_start_position = start;
      return st;
    }
    s.stage = kFooter;
  }
  if (s.stage == kFooter) {
    if ((st = writeFooter(f))) return st;
    s.position = s.total_length;
    s.stage = kCut;
  }
  if (s.stage == kCut) {
    // The exact length, so that the caller can cut what the write-unit rounding added.
    if (f->callbacks.reserve && f->callbacks.reserve(static_cast<int64_t>(s.total_length), f->callbacks.user) < 0) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: reserve of the final length %lu failed", fn, static_cast<unsigned long>(s.total_length));
      return ULVOMXF_ERR_ALLOCATION;
    }
    s.stage = s.linear ? kDone : kHeader;
  }
  if (s.stage == kHeader) {
    // The header partition closed, with the footer offset, the final durations and dates.
    if (s.recovered) {
      if ((st = writeRecoveredHeader(f))) return st;
      s.stage = kDone;
      releaseFooterBuffer(f);
      return ULVOMXF_OK;
    }
    if (s.header_busy) return busy(s, fn, "header");
    const int64_t header = buildHeader(f, partitionStatus(f, 2, true), s.footer_start);
    if (header < 0) return static_cast<ulvomxf_status_t>(header);
    const uint64_t length = roundUp(s.header_length, s.min_io) <= s.header.size() ? roundUp(s.header_length, s.min_io)
                                                                                  : s.header_length;
    if ((st = writeChunk(f, &s.hb, 0, length, &s.header_busy))) return st;
    s.stage = kDone;
  }
  releaseFooterBuffer(f);
  return ULVOMXF_OK;
}

}  // namespace

extern "C" {

ulvomxf_status_t ulvomxf_finalize_clip(ulvomxf_file_t* file, uint64_t* total_length) try {
  const char* fn = __func__;
  ULVOMXF_CHECK_WRITE_SESSION(file, true);
  ulvomxf_write_session& s = *file->ws;
  if (!s.started) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: clip has not been started", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  s.finalise_called = true;
  const ulvomxf_status_t st = s.stage == kDone ? ULVOMXF_OK : finalizeStages(file);
  if (st == ULVOMXF_ERR_BUFFER_BUSY) return st;
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: error %ld happened", fn, static_cast<long>(st));
    releaseFooterBuffer(file);
    return st;
  }
  if (total_length) *total_length = s.total_length;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

}  // extern "C"

namespace ulvomxf::writer {

void footerWriteDone(ulvomxf_file_t* f) {
  ulvomxf_write_session& s = *f->ws;
  s.footer_busy = false;
  if (s.stage == kDone) releaseFooterBuffer(f);
}

}  // namespace ulvomxf::writer
