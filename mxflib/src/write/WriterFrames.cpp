// Content packages, per-frame index entries and body partition insertion.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "core/Bytes.h"
#include "core/Guarded.h"
#include "write/WriterInternal.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/setwriter.h"
#include "ulvomxf/partition_writer.h"

using namespace ulvomxf::writer;

namespace ulvomxf::writer {

// A body partition with the index segment of the pending entries (and, unless last, more essence).
ulvomxf_status_t flushIndex(ulvomxf_file_t* f, bool last) {
  const char* fn = "ulvomxf_start_bp_flush_its";
  ulvomxf_write_session& s = *f->ws;
  // The partition is assembled in the scratch buffer, so nothing may touch it while an earlier
  // write still uses it. This check precedes all changes, so the call can simply be repeated.
  if (s.scratch_busy) return busy(s, fn, "scratch");
  uint8_t* base = s.scratch.data();
  const uint64_t room = s.scratch.size();
  // The segment is built first, behind pps bytes left free for the partition pack, because the
  // pack has to state the index byte count.
  ulvomxf_wbuffer_t ib{base + s.pps, room - s.pps};
  // Writing the segment uses up the pending entries. Both values are saved so that every failure
  // below can put them back and a retry builds the same segment.
  const uint64_t startPosition = f->wr.index_start_position;
  const uint32_t pending = f->wr.pending_count;
  int64_t seg = ulvomxf_write_index_segment(f, &ib);
  uint64_t block = s.pps + (seg > 0 ? static_cast<uint64_t>(seg) : 0);
  if (seg < 0 || !alignUp(&block, s.align, 20) || block > room) {
    f->wr.index_start_position = startPosition;
    f->wr.pending_count = pending;
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: index table size %lu too large for buffer", fn, static_cast<unsigned long>(block));
    return ULVOMXF_ERR_INVALID_DATA;
  }
  int64_t n = fillTo(base, s.pps + static_cast<uint64_t>(seg), block, room);
  ulvomxf_partition_values_t v = partitionValues(f);
  v.kind = 3;
  v.status = 4;
  if (s.cfg.picture_start_alignment) v.kag_size = 1;
  v.this_partition = s.position;
  v.previous_partition = s.partitions.empty() ? 0 : s.partitions.back().offset;
  // The count covers the fill behind the segment too: with pps 4096 and a 1000-byte segment padded
  // to a block of 8192, it is 4096, not 1000.
  v.index_byte_count = block - s.pps;
  v.index_sid = 2;
  // Layout 5 index partitions hold no essence: the triad that follows opens it.
  const bool essence = !last && s.cfg.layout != ULVOMXF_LAYOUT_TRIADS;
  // Offset in the essence stream alone: file position less the start of the essence and all
  // partition blocks inserted since. Position 108192, essence_start 8192 and overhead 4096 give
  // 95904. ulvomxf_add_frame uses the same sum for index entries, so overhead must grow with each
  // block.
  v.body_offset = essence ? s.position - s.essence_start - s.overhead : 0;
  v.body_sid = essence ? 1 : 0;
  ulvomxf_wbuffer_t p{base, s.pps};
  // A negative n from any step skips the later ones and becomes the status.
  if (n >= 0) n = ulvomxf_write_partition_pack(&p, &v);
  if (n >= 0) n = fillTo(base, static_cast<uint64_t>(n), s.pps, s.pps);
  ulvomxf_status_t st = n < 0 ? static_cast<ulvomxf_status_t>(n) : ULVOMXF_OK;
  if (!st && essence) {
    // Asks for room for this block and segment_duration + 5 estimated packages, while the block
    // alone is the least that will do. The failure is logged once per session, however often the
    // call is retried.
    uint64_t want = s.position + block + (uint64_t{s.segment_duration} + 5) * estimatedPackage(s, f->wr.sizes.header_len);
    st = reserve(f, want, s.position + block, ULVOMXF_ERR_NO_SPACE);
    if (st && !s.warned_fit) ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: next body header does not fit in file", fn);
    if (st) s.warned_fit = true;
  }
  if (!st) st = writeChunk(f, &s.sb, s.position, block, &s.scratch_busy);
  if (st) {
    f->wr.index_start_position = startPosition;
    f->wr.pending_count = pending;
    return st;
  }
  if (s.cfg.layout == ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED || s.cfg.layout == ULVOMXF_LAYOUT_TRIADS) {
    // Only the segment's own bytes are kept, without pack or fill, one after another.
    // prepareFooter splits them again by kept_lengths and aligns them anew, so both vectors must
    // grow together.
    s.kept.insert(s.kept.end(), base + s.pps, base + s.pps + seg);
    s.kept_lengths.push_back(static_cast<uint64_t>(seg));
  }
  // Reached only once the write was accepted. The list supplies the previous-partition offset of
  // the next pack and the entries of the random index pack.
  s.partitions.push_back({s.position, v.body_sid});
  s.position += block;
  s.overhead += block;
  return ULVOMXF_OK;
}

}  // namespace ulvomxf::writer

extern "C" {

ulvomxf_status_t ulvomxf_add_cp_structures(ulvomxf_file_t* file, ulvomxf_cp_structures_t* cp, uint32_t samples) try {
  const char* fn = __func__;
  ULVOMXF_CHECK_WRITE_SESSION(file, cp && (cp->cp.data || file->callbacks.copy_out));
  const ulvomxf_write_session& s = *file->ws;
  const ulvomxf_writer_state& w = file->wr;
  const ulvomxf_cp_sizes_t& z = w.sizes;
  const uint64_t room = cp->cp.size;
  // Where everything goes, checked against the caller's buffer before anything is written.
  const ulvomxf_picture_essence_descriptor& pd = w.picture;
  // The leading bytes lie inside video_hdr, between the item's length field and the picture, so
  // pictureEnd below adds only the trailing ones.
  const uint32_t lead = pd.image_start_offset.present == 1 ? pd.image_start_offset.value : 0;
  const uint32_t trail = pd.image_end_offset.present == 1 ? pd.image_end_offset.value : 0;
  // Packages of constant size get no per-frame index entries, so a picture of another size could
  // not be located.
  if (z.total && cp->video_bytes != z.video_size) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: picture of %u bytes in content packages of constant size for %u", fn, cp->video_bytes,
                z.video_size);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  const uint64_t pictureEnd = uint64_t{z.header_len} + z.video_hdr + cp->video_bytes + trail;
  // Bytes per sound item, with the sample width of the first sound entry used for all: 1920
  // samples of 24 bits give 5760.
  const uint32_t bytesPerSample = s.cfg.sound[0].quantization_bits / 8;
  const uint64_t soundBytes = uint64_t{samples} * bytesPerSample;
  uint64_t soundStart = 0, length = pictureEnd;
  if (z.total) {
    // Constant size: the sound items at their fixed place, the package exactly `total` bytes.
    length = uint64_t{z.total} - z.data_size;
    // Counted back from the end: total 600000, data_size 4096 and audio_total 65536 put the sound
    // at 530368, whatever the picture's length.
    soundStart = length - z.audio_total;
    if (w.audio_streams && soundBytes + 20 > z.audio_item_size) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %u sound samples do not fit the sound item of %u bytes", fn, samples,
                  z.audio_item_size);
      return ULVOMXF_ERR_NO_SPACE;
    }
    if (soundStart < pictureEnd) return ULVOMXF_ERR_INTERNAL;
  } else if (w.audio_streams) {
    if (soundBytes + 20 > z.audio_item_size) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %u sound samples do not fit the sound item of %u bytes", fn, samples,
                  z.audio_item_size);
      return ULVOMXF_ERR_NO_SPACE;
    }
    // A rest of 1 to 19 bytes cannot hold the 16-byte key and 4-byte length of a fill item. A rest
    // of 0 needs none, and flag 0x10 leaves this fill out.
    const uint64_t gap = z.audio_item_size - 20 - soundBytes;
    if (gap && gap < 20 && !(s.cfg.al.cp_flags & 0x10)) return ULVOMXF_ERR_INTERNAL;
    // The end of the sound is aligned, not its start. With pictureEnd 100000, audio_total 8192 and
    // align 4096, the end moves from 108192 to 110592 and the sound starts at 102400.
    soundStart = pictureEnd + z.audio_total;
    if (!alignUp(&soundStart, s.align, 20)) return ULVOMXF_ERR_NO_SPACE;
    soundStart -= z.audio_total;
    length = soundStart + z.audio_total;
  } else if (!alignUp(&length, s.align, 20)) {
    return ULVOMXF_ERR_NO_SPACE;
  }
  const uint64_t dataAt = length;
  length += z.data_size;
  // Sums are 64-bit up to here; the limit makes the later casts to 32-bit offsets and cp_length
  // lossless.
  if (length > room || length > 0xFFFFFFFFu) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: content package of %lu bytes does not fit its buffer of %lu", fn,
                static_cast<unsigned long>(length), static_cast<unsigned long>(room));
    return ULVOMXF_ERR_NO_SPACE;
  }
  ulvomxf_status_t st = putTemplateHeader(file, cp);
  if (st) return st;
  deriveBuffer(&cp->video, cp->cp, z.header_len, static_cast<uint32_t>(z.video_hdr + cp->video_bytes));
  if (!(s.cfg.al.cp_flags & 0x02)) {
    uint8_t kl[16 + 9];
    memcpy(kl, w.picture_element->ul, 16);
    kl[13] = 1;
    kl[15] = 0;
    // The item's length spans the leading zeros, the picture and the trailing zeros.
    putBer(kl + 16, z.video_len_size, uint64_t{cp->video_bytes} + lead + trail);
    if ((st = emit(file, cp, z.header_len, kl, 16 + z.video_len_size))) return st;
    if ((st = emitZeros(file, cp, uint64_t{z.header_len} + 16 + z.video_len_size, lead))) return st;
  }
  if ((st = emitZeros(file, cp, uint64_t{z.header_len} + z.video_hdr + cp->video_bytes, trail))) return st;
  if (w.audio_streams) {
    if ((st = emitFill(file, cp, pictureEnd, soundStart))) return st;
    cp->audio_start = cp->slice_offset = static_cast<uint32_t>(soundStart);
    deriveBuffer(&cp->audio, cp->cp, static_cast<uint32_t>(soundStart), z.audio_total);
    for (uint32_t i = 0; i < w.audio_streams; ++i) {
      const uint64_t item = soundStart + uint64_t{i} * z.audio_item_size;
      if (!(s.cfg.al.cp_flags & 0x08)) {
        uint8_t kl[20];
        memcpy(kl, ulvomxf_key_aes_audio_frame_wrapping.ul, 16);
        // The key carries the number of sound items and this item's index from 0: the third of
        // eight gets 8 and 2.
        kl[13] = static_cast<uint8_t>(w.audio_streams);
        kl[15] = static_cast<uint8_t>(i);
        putBer(kl + 16, 4, soundBytes);
        if ((st = emit(file, cp, item, kl, sizeof kl))) return st;
      }
      uint64_t fillEnd = uint64_t{i + 1} * z.audio_item_size;
      // The last item's fill also takes what the items leave of audio_total: eight items of 8000
      // bytes in 65536 leave 1536 more.
      if (i + 1 == w.audio_streams) fillEnd = z.audio_total;
      const uint64_t from = uint64_t{i} * z.audio_item_size + 20 + soundBytes;
      if (!(s.cfg.al.cp_flags & 0x10) && fillEnd > from && (st = emitFill(file, cp, soundStart + from, soundStart + fillEnd)))
        return st;
    }
  } else {
    if ((st = emitFill(file, cp, pictureEnd, dataAt))) return st;
    cp->slice_offset = static_cast<uint32_t>(dataAt);
  }
  if ((st = putTemplateData(file, cp, dataAt))) return st;
  cp->cp_length = static_cast<uint32_t>(length);
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxf_frame_audio_offset(ulvomxf_file_t* file, ulvomxf_cp_structures_t* cp) try {
  ULVOMXF_CHECK_WRITE_SESSION(file, cp);
  const ulvomxf_cp_sizes_t& z = file->wr.sizes;
  uint64_t start = z.total ? uint64_t{z.total} - z.audio_total - z.data_size
                           : uint64_t{z.header_len} + z.video_hdr + cp->video_bytes + z.audio_total;
  if (!z.total && !alignUp(&start, file->ws->align, 20)) return ULVOMXF_ERR_NO_SPACE;
  if (!z.total) start -= z.audio_total;
  if (start > 0xFFFFFFFFu) return ULVOMXF_ERR_NO_SPACE;
  cp->audio_start = static_cast<uint32_t>(start);
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxf_add_frame(ulvomxf_file_t* file, ulvomxf_cp_structures_t* cp, ulvomxf_file_position_t* position) try {
  const char* fn = __func__;
  ULVOMXF_CHECK_WRITE_SESSION(file, cp && position && (cp->cp.data || file->callbacks.copy_out));
  ulvomxf_write_session& s = *file->ws;
  ulvomxf_writer_state& w = file->wr;
  // The stage is still 0 while closing partitions are being retried, so finalise_called is needed
  // as well to refuse late frames.
  if (!s.started || s.stage || s.finalise_called) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: clip has not been started or is finalising", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (cp->cp_length < w.sizes.header_len + w.sizes.video_hdr || cp->cp_length > cp->cp.size) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: content package length %u invalid", fn, cp->cp_length);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The package's own patches first: a failure there leaves the writer as it was, for a retry.
  ulvomxf_status_t st;
  // The count is cut to 16 bits and starts again at 0 with frame 65536.
  if ((st = putContinuityCount(file, cp, static_cast<uint16_t>(w.frame_count)))) return st;
  if (w.system_timecode && (st = putSystemTimecode(file, cp, w.frame_count))) return st;
  // Inserted partitions move position and overhead, so this must precede the space check, the
  // index entry and the returned offset.
  if ((st = insertPartitions(file))) return st;
  // The bare need is this package plus pps bytes. When it exceeds the reservation, a larger step
  // is requested: a segment_duration of 10 asks for 15 packages at once.
  const uint64_t need = s.position + cp->cp_length + s.pps;
  if (s.reserved < need &&
      (st = reserve(file, s.reserved + (uint64_t{s.segment_duration} + 5) * estimatedPackage(s, cp->cp_length) + s.pps, need, ULVOMXF_ERR_NO_SPACE)))
    return st;
  if (w.per_frame_entries &&
      (st = ulvomxf_add_pending_index_entry(file, cp->temporal_offset, cp->key_frame_offset, cp->flags,
                                            s.position - s.essence_start - s.overhead, cp->slice_offset)))
    return st;
  // Nothing can fail from here on, so a failed call never counts the frame. Only the file offset
  // is handed back; the package itself is not written here.
  position->offset = static_cast<int64_t>(s.position);
  position->from_end = 0;
  s.position += cp->cp_length;
  ++w.frame_count;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

ulvomxf_status_t ulvomxf_notify_write_done(ulvomxf_file_t* file, ulvomxf_media_buffer_t* buffer) try {
  ULVOMXF_CHECK_WRITE_SESSION(file, buffer);
  ulvomxf_write_session& s = *file->ws;
  // Buffers are told apart by address, so the caller must pass the session's own structure, not a
  // copy. The footer buffer goes through footerWriteDone, which also releases it once finalisation
  // is done.
  if (buffer == &s.hb)
    s.header_busy = false;
  else if (buffer == &s.sb)
    s.scratch_busy = false;
  else if (buffer == &s.fb)
    footerWriteDone(file);
  else
    return ULVOMXF_ERR_BAD_PARAMETER;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

}  // extern "C"
