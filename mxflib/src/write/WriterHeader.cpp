// Header partition and header metadata of a new file, and the start of the clip.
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
#include "ulvomxf/primer_writer.h"

using namespace ulvomxf::writer;

namespace {

// Header metadata: primer, preface, identification, content storage, essence container data, both
// package trees and the descriptors.
int64_t writeHeaderMetadata(ulvomxf_file_t* f, ulvomxf_wbuffer_t* m) {
  // The sets are appended to m in sequence, and the first negative result ends the run and is
  // passed up, leaving a partly filled buffer that the caller must not use.
  ulvomxf_writer_state& w = f->wr;
  f->write_stack_count = 0;
  const uint64_t room = m->remaining;
  const ulvomxf_primer_config_t primer{1, w.picture_type, w.static_variant, w.mxf_live ? 1 : 0};
  int64_t n;
  if ((n = ulvomxf_write_primer_pack(f, m, &primer)) < 0) return n;
  // This has to come directly after the primer pack, because the adopted entries extend the primer
  // that was just written, before any set follows it.
  if ((n = adoptPrimerEntries(f, m)) < 0) return n;
  if ((n = ulvomxf_write_generic_structure(f, m, &ulvomxf_key_preface_set, 0, nullptr)) < 0) return n;
  if ((n = writeIdentifications(f, m)) < 0) return n;
  if ((n = ulvomxf_write_generic_structure(f, m, &ulvomxf_key_content_storage_md_set, 2, nullptr)) < 0) return n;
  if ((n = ulvomxf_write_generic_structure(f, m, &ulvomxf_key_essence_container_md_set, 6, nullptr)) < 0) return n;
  if ((n = ulvomxf_write_material_package_tree(f, m)) < 0) return n;
  if ((n = ulvomxf_write_source_package_tree(f, m)) < 0) return n;
  // With sound or data streams the top descriptor is the multiple descriptor; a picture-only file
  // has the picture descriptor in its place, under the same number 200.
  if (w.audio_streams || w.data_streams) {
    if ((n = ulvomxf_write_generic_structure(f, m, &ulvomxf_key_multiple_descriptor, 200, nullptr)) < 0) return n;
  } else {
    ulvomxf_track_context_t pictureTrack{};
    pictureTrack.track_id = 2;
    const ulvomxf_key_t* key = w.picture_descriptor_key ? w.picture_descriptor_key : &ulvomxf_key_cdci_descriptor;
    if ((n = ulvomxf_write_generic_structure(f, m, key, 200, &pictureTrack)) < 0) return n;
  }
  // The offset counts from the start of the header buffer, not from the block being built, so m
  // must point into that buffer.
  if ((n = ulvomxf_prev_md_block_write(f, m, static_cast<uint64_t>(m->data - f->ws->header.data()))) < 0) return n;
  if (w.static_variant == 2 && (n = ulvomxf_static_md_xdcam_write(f, m)) < 0) return n;
  if ((n = writeStaticMetadata(f, m)) < 0) return n;
  // The length is the drop in remaining space, so it counts whatever the helpers took from m and
  // needs no running total.
  return static_cast<int64_t>(room - m->remaining);
}

}  // namespace

namespace ulvomxf::writer {

int64_t buildMetadataPartition(ulvomxf_file_t* f, uint8_t* base, uint64_t room, ulvomxf_partition_values_t v) {
  ulvomxf_write_session& s = *f->ws;
  // Without this check the unsigned subtraction below would wrap to a huge room.
  if (room < s.pps) return ULVOMXF_ERR_NO_SPACE;
  // Metadata first, after the pack's place, to learn the header byte count.
  ulvomxf_wbuffer_t m{base + s.pps, room - s.pps};
  const int64_t meta = writeHeaderMetadata(f, &m);
  if (meta < 0) return meta;
  uint64_t end = s.pps + static_cast<uint64_t>(meta);
  uint64_t metadataEnd = end, indexBytes = 0;
  int64_t n = 0;
  if (v.kind == 2 && s.cfg.layout == ULVOMXF_LAYOUT_SINGLE_HEADER) {
    // The constant-size index segment follows the metadata, on the KAG; the block ends on the alignment.
    if (!alignUp(&metadataEnd, s.kag, 20) || (n = fillTo(base, end, metadataEnd, room)) < 0) return ULVOMXF_ERR_NO_SPACE;
    ulvomxf_wbuffer_t ib{base + metadataEnd, room - metadataEnd};
    if ((n = writeCbeIndexSegment(f, &ib)) < 0) return n;
    end = metadataEnd + static_cast<uint64_t>(n);
    uint64_t blockEnd = end;
    if (!alignUp(&blockEnd, s.align, 20) || (n = fillTo(base, end, blockEnd, room)) < 0) return ULVOMXF_ERR_NO_SPACE;
    // The fill counts as index bytes. With pps 512, metadata 5000, KAG 512, alignment 4096 and a
    // 200-byte segment, metadata ends at 5632, the segment at 5832 and the block at 8192, giving
    // 2560.
    indexBytes = blockEnd - metadataEnd;
    end = blockEnd;
    v.index_byte_count = indexBytes;
    v.index_sid = 2;
  } else if (!alignUp(&end, s.align, 20)) {
    return ULVOMXF_ERR_NO_SPACE;
  } else {
    metadataEnd = end;
  }
  // A non-zero indexBytes means the fills were already placed around the index segment; otherwise
  // the single gap after the metadata is filled here.
  if (indexBytes == 0 && (n = fillTo(base, s.pps + static_cast<uint64_t>(meta), end, room)) < 0) return n;
  // Counts the metadata and its trailing fill, but neither the pack with its fill nor the index.
  // Metadata of 5000 bytes after a pps of 512, padded to 5632, gives 5120.
  v.header_byte_count = metadataEnd - s.pps;
  ulvomxf_wbuffer_t p{base, room};
  if ((n = ulvomxf_write_partition_pack(&p, &v)) < 0) return n;
  if ((n = fillTo(base, static_cast<uint64_t>(n), s.pps, room)) < 0) return n;
  // Each successful call overwrites these two values. The offset is relative to base, and the
  // length leaves out the padding.
  s.metadata_offset = s.pps;
  s.metadata_length = static_cast<uint64_t>(meta);
  return static_cast<int64_t>(end);
}

// The header partition and its metadata into the header buffer; returns the block's length.
int64_t buildHeader(ulvomxf_file_t* f, uint8_t status, uint64_t footer) {
  ulvomxf_write_session& s = *f->ws;
  // A non-zero header_length means an earlier header is already in place, with the first body
  // partition directly behind it, so a rebuilt header must have exactly the same length. The
  // comparison comes after the header buffer has been overwritten.
  const bool rewrite = s.header_length != 0;
  ulvomxf_partition_values_t v = partitionValues(f);
  v.kind = 2;
  v.status = status;
  v.footer_partition = footer;
  const int64_t end = buildMetadataPartition(f, s.header.data(), s.header.size(), v);
  if (end < 0) return end;
  if (rewrite && static_cast<uint64_t>(end) != s.header_length) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: final header metadata length differs (%lu != %lu)", "ulvomxf_write_header",
                static_cast<unsigned long>(end), static_cast<unsigned long>(s.header_length));
    return ULVOMXF_ERR_INTERNAL;
  }
  return end;
}

uint8_t partitionStatus(const ulvomxf_file_t* f, uint8_t kind, bool metadata) {
  const ulvomxf_write_session& s = *f->ws;
  const bool finalising = f->wr.finalising;
  // Body partitions of a file that is neither linear nor streaming are treated as in finalisation:
  // 4, or 1 with distinguished metadata. Only a footer (kind 4) with such metadata gets 2, while
  // finalising. A header therefore starts as 1 and becomes 4 when finalised without distinguished
  // values.
  if (finalising || (kind == 3 && !s.linear && !s.streaming))
    return metadata && s.distinguished ? (kind == 4 && finalising ? 2 : 1) : 4;
  if (kind == 2) return 1;
  // Left here are mainly body partitions of linear and streaming files: streaming ones get 1,
  // linear ones 4 unless they repeat distinguished metadata.
  return (metadata && s.distinguished) || (kind == 3 && s.streaming) ? 1 : 4;
}

}  // namespace ulvomxf::writer

extern "C" {

ulvomxf_status_t ulvomxf_start_clip(ulvomxf_file_t* file, uint64_t start_timecode) try {
  const char* fn = __func__;
  ULVOMXF_CHECK_WRITE_SESSION(file, true);
  ulvomxf_write_session& s = *file->ws;
  if (s.started) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: clip has already been started", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  // The header buffer is rebuilt below, which must not happen while an earlier write still reads
  // from it.
  if (s.header_busy) return busy(s, fn, "header");
  ulvomxf_writer_state& w = file->wr;
  w.start_timecode = start_timecode;
  // The dates must be settled before buildHeader, which serialises them; values set beforehand by
  // the caller are kept.
  if (!s.creation_set) nowTimestamp(w.creation_date);
  if (!s.modification_set) {
    nowTimestamp(w.modified_date);
    memcpy(w.identification.modification_date, w.modified_date, 8);
  }
  // Pure linear write and layout 5 never rewrite the header: its metadata is repeated in the footer.
  s.linear = (s.cfg.al.flags & ULVOMXF_CONSTRAINT_PURE_LINEAR) || s.cfg.layout == ULVOMXF_LAYOUT_TRIADS;
  s.distinguished = distinguishedValues(s.cfg);
  std::fill(s.header.begin(), s.header.end(), 0);
  s.metadata_length = 0;
  // Clearing the length makes buildHeader treat this as a first build, so a call repeated after a
  // failure is not compared with the earlier attempt.
  s.header_length = 0;
  const int64_t header = buildHeader(file, partitionStatus(file, 2, true), 0);
  if (header < 0) return static_cast<ulvomxf_status_t>(header);
  s.header_length = static_cast<uint64_t>(header);
  // The first body partition, which holds essence.
  ulvomxf_partition_values_t v = partitionValues(file);
  v.kind = 3;
  v.status = partitionStatus(file, 3, false);
  v.this_partition = s.header_length;
  v.body_sid = 1;
  if (s.cfg.picture_start_alignment) v.kag_size = 1;  // the picture values, not the items, are aligned
  uint8_t* base = s.header.data();
  const uint64_t room = s.header.size();
  int64_t n = 0;
  // packEnd is where the fill after the partition pack stops, and essence is where the first
  // content package begins; both are file offsets.
  uint64_t packEnd = s.header_length + s.pps, essence = packEnd;
  if (s.cfg.layout == ULVOMXF_LAYOUT_SINGLE_BODY) {
    // Partition pack, fill, the constant-size index segment and a fill, each block on the alignment.
    uint64_t indexStart = packEnd;
    if (!alignUp(&indexStart, s.align, 20)) return ULVOMXF_ERR_NO_SPACE;
    ulvomxf_wbuffer_t ib{base + indexStart, room - indexStart};
    if ((n = writeCbeIndexSegment(file, &ib)) < 0) return static_cast<ulvomxf_status_t>(n);
    const uint64_t indexEnd = indexStart + static_cast<uint64_t>(n);
    essence = indexEnd;
    if (!alignUp(&essence, s.align, 20) || (n = fillTo(base, indexEnd, essence, room)) < 0) return ULVOMXF_ERR_NO_SPACE;
    // With a header of 8192, pps 512 and alignment 4096, the index starts at 12288; a 200-byte
    // segment puts the essence at 16384 and makes this 4096.
    v.index_byte_count = essence - indexStart;
    v.index_sid = 2;
    packEnd = indexStart;
  }
  // Zero means no separate index partition, which is unambiguous because offset 0 belongs to the
  // header.
  uint64_t indexPartition = 0, essencePartition = s.header_length;
  if (s.cfg.layout == ULVOMXF_LAYOUT_TRIADS && !w.per_frame_entries) {
    // Triads of constant-size pictures open with the index partition, then the essence partition.
    const int64_t end = openSegment(file, base, room, s.header_length, 0, &indexPartition, &essencePartition);
    if (end < 0) return static_cast<ulvomxf_status_t>(end);
    essence = static_cast<uint64_t>(end);
  } else {
    // The pack is written after the index segment because it carries the index byte count.
    ulvomxf_wbuffer_t p{base + s.header_length, room - s.header_length};
    if ((n = ulvomxf_write_partition_pack(&p, &v)) < 0) return static_cast<ulvomxf_status_t>(n);
    const uint64_t end = s.header_length + static_cast<uint64_t>(n);
    // Here the essence offset is recomputed from the pack's real end, so it follows the alignment
    // and not pps.
    if (s.cfg.layout != ULVOMXF_LAYOUT_SINGLE_BODY) {
      essence = end;
      if (!alignUp(&essence, s.align, 20)) return ULVOMXF_ERR_NO_SPACE;
      packEnd = essence;
    }
    if ((n = fillTo(base, end, packEnd, room)) < 0) return static_cast<ulvomxf_status_t>(n);
  }
  // Asks for room for a whole segment plus five packages, but only the bytes up to the essence are
  // essential. The 64-bit cast keeps the sum and product from overflowing 32 bits.
  ulvomxf_status_t st = reserve(file, essence + (uint64_t{s.segment_duration} + 5) * estimatedPackage(s, w.sizes.header_len), essence,
                                ULVOMXF_ERR_ALLOCATION);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header does not fit in file", fn);
    return st;
  }
  // Header and first body partition go out as one write at offset 0. Session state changes only
  // after it is accepted, so a failure leaves the clip unstarted.
  if ((st = writeChunk(file, &s.hb, 0, essence, &s.header_busy))) return st;
  s.partitions.clear();
  // The list keeps file order, index partition first with body SID 0, then the essence partition
  // with 1.
  if (indexPartition) s.partitions.push_back({indexPartition, 0});
  s.partitions.push_back({essencePartition, 1});
  s.position = essence;
  s.essence_start = essence;
  s.started = true;
  return ULVOMXF_OK;
} ULVOMXF_GUARDED

}  // extern "C"
