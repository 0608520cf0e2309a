// Builder of new files and the write handle's frame, partition and finalisation operations.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "Bytes.h"
#include "FileInternal.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/setwriter.h"
#include "ulvomxf/writer.h"

// Turns a builder's settings into a content package layout, then writes a frame-wrapped ProRes MXF
// file around packages whose bytes the caller writes. Setters fill the config, calculate derives
// sizes and containers from it, and ulvomxf_file_create copies it into a write session. The order
// is then start clip, package structures and ulvomxf_add_frame for each frame, and finalise. These
// steps share the session's file position, the pending index entries and the busy flags: a library
// buffer given to the write callback is not reused before ulvomxf_notify_write_done, and calls
// needing it return the busy status.
struct ulvomxf_builder_config {
  // Bit 2 is set by ulvomxfb_callbacks and is required by ulvomxf_file_create; bit 4 is set with
  // the identification and is required by calculate.
  uint32_t config_flags = 1;
  // 0x01 alignments set, 0x02 picture descriptor set, 0x10 bit rate set, 0x20 derived fields
  // valid. The setters do not clear 0x20, so after a later change the essence configuration has to
  // be triggered again before sizes are read or a file is created.
  uint32_t essence_flags = 0;
  ulvomxf_alignments_t al{512, 512, 0, 0, 1, 1};
  uint32_t layout = 0;
  uint32_t partition_duration = 10;
  // hw_streams is at least audio_streams. Space in each content package is laid out for hw_streams
  // items, but only audio_streams of them get a key; the rest is covered by the last stream's
  // fill.
  uint32_t audio_streams = 0, hw_streams = 0;
  ulvomxf_sound_essence_descriptor_t sound[ULVOMXF_MAX_SOUND_STREAMS] = {};
  bool sound_set[ULVOMXF_MAX_SOUND_STREAMS] = {};
  ulvomxf_picture_essence_descriptor picture{};
  ulvomxf_identification_t identification{};
  uint32_t static_variant = 1, dynamic_variant = 0;
  uint64_t vbe_bit_rate = 0;
  int vbe_constant = 0;
  // derived by the essence configuration
  uint32_t picture_type = 0;
  const ulvomxf_key_t* element = nullptr;
  const ulvomxf_key_t* container = nullptr;
  bool per_frame_entries = false;
  bool picture_start_alignment = false;
  uint8_t slice_count = 0;
  ulvomxf_rational_t edit_rate{0, 0};
  ulvomxf_cp_sizes_t sizes{};
  ulvomxf_audio_sample_sequence_t sequence{};
  uint32_t container_count = 0;
  uint8_t containers[8][16] = {};
  bool multiple_mappings = false;
};

// State of one file being written. It holds its own copy of the configuration, so later builder
// calls do not change a file already created.
struct ulvomxf_write_session {
  ulvomxf_builder_config cfg;
  uint32_t kag = 512, align = 512, min_io = 1, segment_duration = 0;
  // Fixed for the whole file: index bytes and header metadata are built at this offset before the
  // pack in front of them is written.
  uint32_t pps = 0;  // partition pack with its fill
  std::vector<uint8_t> header, scratch, footer;
  ulvomxf_media_buffer_t hb{}, sb{}, fb{};
  // Set just before a buffer goes to the write callback, cleared by ulvomxf_notify_write_done or
  // when the write fails.
  bool header_busy = false, scratch_busy = false, footer_busy = false;
  bool warned_busy = false, warned_fit = false;
  bool started = false;
  bool creation_set = false, modification_set = false;
  // position is where the next package or partition goes in the file; reserved is the file size
  // granted so far.
  uint64_t position = 0, reserved = 0;
  uint64_t metadata_offset = 0, metadata_length = 0;  // header metadata inside the header block
  uint64_t header_length = 0;                         // header partition with its metadata
  struct Partition {
    uint64_t offset;
    uint32_t body_sid;
  };
  std::vector<Partition> partitions;  // body partitions in file order
  // overhead counts the bytes of body partitions written after essence_start, so position -
  // essence_start - overhead is the offset within the essence alone. Example: essence_start 10240
  // and position 1010240 give 1000000; after a 2048-byte partition, position is 1012288, overhead
  // 2048, and the result is still 1000000.
  uint64_t essence_start = 0, overhead = 0;
  bool essence_started = false;
  std::vector<uint8_t> kept;            // index segments written so far (layout 4)
  std::vector<uint64_t> kept_lengths;
  // Finalisation progress: 0 writing frames, 1 last index partition settled, 2 footer written, 3
  // header rewritten. A value above 0 makes ulvomxf_add_frame refuse further frames.
  uint32_t stage = 0;
  uint64_t footer_start = 0, footer_length = 0;
};

namespace {

// Returns from the calling function, so it only fits functions that return a status. The condition
// is evaluated left to right, which lets config(builder) follow the null test of builder.
#define CHECK_PTR(...)                                                       \
  do {                                                                       \
    if (!(__VA_ARGS__)) {                                                    \
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with 0 pointer", __func__); \
      return ULVOMXF_ERR_BAD_PARAMETER;                                      \
    }                                                                        \
  } while (0)

// Tests the pointers first, then that the handle is a write file with a session. Functions without
// a further pointer to test pass true.
#define CHECK_WRITER(file, ...)                                              \
  do {                                                                       \
    CHECK_PTR((file) && (__VA_ARGS__));                                      \
    if (!((file)->state_flags & ULVOMXF_STATE_WRITE_FILE) || !(file)->ws) {  \
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: file is no write file", __func__); \
      return ULVOMXF_ERR_WRONG_FILE_MODE;                                    \
    }                                                                        \
  } while (0)

// With a gap of 20 the space left is either nothing or enough for a fill item's 16-byte key and
// 4-byte length. Example for alignment 512: 1000 becomes 1024, but 1010 becomes 1536, because 1024
// would leave only 14 bytes. An alignment of 0 counts as 1.
bool alignUp(uint64_t* v, uint32_t a, uint32_t gap) { return ulvomxf_align_size64(v, a ? a : 1, gap) == ULVOMXF_OK; }

// Creates the configuration on first use. Setters call it inside CHECK_PTR, so a failed allocation
// reaches their caller as a bad parameter.
ulvomxf_builder_config* config(ulvomxf_builder_t* b) {
  if (!b->cfg) b->cfg = new (std::nothrow) ulvomxf_builder_config();
  return b->cfg;
}

bool isProRes(const uint8_t* coding) {
  // Any ProRes picture coding (the version byte is not compared).
  const uint8_t* scheme = ulvomxf_key_prores_picture_coding_scheme.ul;
  // Byte 7 is skipped, byte 14 may be 0 to 6, and byte 15 is not looked at.
  return memcmp(coding, scheme, 7) == 0 && memcmp(coding + 8, scheme + 8, 6) == 0 && coding[14] <= 6;
}

// Long-form BER length with a fixed field size, so lengths can be written into places laid out
// beforehand. Size 5 and value 1000000 give 84 00 0F 42 40. The value must fit size - 1 bytes, as
// higher bits are dropped: size 4 holds at most 0xFFFFFF.
void putBer(uint8_t* p, uint32_t size, uint64_t value) {
  p[0] = static_cast<uint8_t>(0x80 | (size - 1));
  for (uint32_t i = 1; i < size; ++i) p[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

// The configuration's containers and content-package sizes.
ulvomxf_status_t calculate(ulvomxf_builder_config& c) {
  const char* fn = "ulvomxfb_cp_data_calculate";
  // Needs the identification, the alignments, the picture descriptor and a layout; callbacks are
  // not needed until the file is created.
  if (!(c.config_flags & 4) || !(c.essence_flags & 0x01) || !(c.essence_flags & 0x02) || !c.layout) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: prerequisites missing", fn);
    return ULVOMXF_ERR_NOT_INITIALIZED;
  }
  for (uint32_t i = 0; i < c.audio_streams; ++i)
    if (!c.sound_set[i]) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: audio stream %lu not configured", fn, static_cast<unsigned long>(i));
      return ULVOMXF_ERR_NOT_INITIALIZED;
    }
  if (c.dynamic_variant == 3) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: per-frame data items are not written yet", fn);
    return ULVOMXF_ERR_NOT_SUPPORTED;
  }
  if (!isProRes(c.picture.picture_essence_coding)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: picture coding %s is not written yet", fn,
                ulvomxf_ul_pretty_format(c.picture.picture_essence_coding));
    return ULVOMXF_ERR_NOT_SUPPORTED;
  }
  if (c.layout != ULVOMXF_LAYOUT_SEGMENTED && c.layout != ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: layout %u is not written yet", fn, c.layout);
    return ULVOMXF_ERR_NOT_SUPPORTED;
  }
  if (c.picture.sample_rate.numerator <= 0 || c.picture.sample_rate.denominator <= 0) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid edit rate", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  c.edit_rate = {static_cast<uint32_t>(c.picture.sample_rate.numerator),
                 static_cast<uint32_t>(c.picture.sample_rate.denominator)};
  // K is the KLV grid, A the coarser part alignment and S the picture start alignment; 0 is taken
  // as 1 so that the remainder below never divides by zero.
  const uint32_t K = c.al.kag_size ? c.al.kag_size : 1, A = c.al.alignment_size ? c.al.alignment_size : 1;
  const uint32_t S = c.al.picture_start_alignment ? c.al.picture_start_alignment : 1;
  ulvomxf_cp_sizes_t& z = c.sizes;
  z = {};
  // ProRes: frame-wrapped, variable size, per-frame index entries.
  c.picture_type = ULVOMXF_PICTURE_PRORES;
  c.element = &ulvomxf_key_picture_essence_element_prores;
  c.container = &ulvomxf_key_picture_essence_container_prores;
  c.per_frame_entries = true;
  c.multiple_mappings = true;
  c.picture_start_alignment = (c.al.flags & ULVOMXF_CP_FLAG_ALIGN_PICTURE_ESSENCE_NOT_KLV) && S > 1;
  z.video_len_size = 5;
  z.video_hdr = 16 + z.video_len_size;
  // H is the grid on which the system item with its fill ends. When the picture value itself must
  // be aligned, H also has to be a multiple of S: K 512 with S 4096 raises H to 4096, while H 4096
  // with S 3000 is refused.
  uint32_t H = (c.al.flags & ULVOMXF_CONSTRAINT_ALIGN_PARTS) ? A : K;
  if (c.picture_start_alignment) {
    if (H < S)
      H = S;
    else if (H % S) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: alignment_size and picture_start_alignment do not match (%u, %u)", fn, H, S);
      return ULVOMXF_ERR_INVALID_DATA;
    }
  }
  const uint64_t R = (c.al.flags & ULVOMXF_CONSTRAINT_EXTENDED_UMID) ? 164 : 132;
  // With picture start alignment the picture's key and length are counted in before rounding and
  // taken off again, so its value lands on the grid instead of its key. Example with R 132 and H
  // 512: 132 + 21 rises to 512, header_len is 491, and the value starts at 512. Without it,
  // header_len is 512 and the value starts at 533.
  const uint64_t L = c.picture_start_alignment ? z.video_hdr : 0;
  uint64_t header = R + L;
  if (!alignUp(&header, H, 20) || header - L > 0xFFFFFFu) return ULVOMXF_ERR_INVALID_DATA;
  z.header_len = static_cast<uint32_t>(header - L);
  if (c.hw_streams) {
    // The first stream's descriptor sets the item size for every stream.
    const ulvomxf_sound_essence_descriptor_t& s = c.sound[0];
    if (s.quantization_bits == 0 || s.quantization_bits % 8) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid sound sample size %u", fn, s.quantization_bits);
      return ULVOMXF_ERR_INVALID_DATA;
    }
    ulvomxf_status_t st = ulvomxf_setup_audio_sample_sequence(&c.sequence, s.sample_rate.numerator, s.sample_rate.denominator,
                                                              c.edit_rate.numerator, c.edit_rate.denominator);
    if (st) return st;
    // Every item gets the size of the cadence's largest frame, so items stay at fixed offsets
    // although the sample count varies. For 1920 samples of 3 bytes and K 512: 20 + 5760 = 5780
    // bytes, raised to 6144.
    z.audio_item_size = ulvomxf_audio_channel_offset(&c.sequence, s.quantization_bits, K);
    uint64_t total = uint64_t{z.audio_item_size} * c.hw_streams;
    // Only the whole sound area is raised to A, not each item. One item of 6144 bytes with A 4096
    // gives a total of 8192.
    if ((c.al.flags & ULVOMXF_CONSTRAINT_ALIGN_PARTS) && !alignUp(&total, A, 0)) return ULVOMXF_ERR_INVALID_DATA;
    if (total > 0xFFFFFFu) return ULVOMXF_ERR_INVALID_DATA;
    z.audio_total = static_cast<uint32_t>(total);
    z.audio_hdr = 20;
  }
  // Offset of the picture value when picture start alignment is on, otherwise of the picture's
  // key.
  z.video_offset = z.header_len + (c.picture_start_alignment ? z.video_hdr : 0);
  c.slice_count = c.audio_streams ? 1 : 0;
  c.container_count = 0;
  memcpy(c.containers[c.container_count++], c.container->ul, 16);
  if (c.audio_streams) memcpy(c.containers[c.container_count++], ulvomxf_key_aes_audio_frame_wrapped_container.ul, 16);
  c.essence_flags |= 0x20;
  return ULVOMXF_OK;
}

// Hands a library buffer to the write callback. The buffer's address is also passed as the
// callback's last argument, and it is this address that ulvomxf_notify_write_done compares. Even a
// callback that writes at once has to be followed by that notification, since success leaves the
// busy flag set.
ulvomxf_status_t writeChunk(ulvomxf_file_t* f, ulvomxf_media_buffer_t* buffer, uint64_t position, uint64_t length,
                            bool* busy) {
  if (!f->callbacks.write) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no write callback set", "ulvomxf_write_chunk");
    return ULVOMXF_ERR_NOT_INITIALIZED;
  }
  ulvomxf_file_position_t at{static_cast<int64_t>(position), 0};
  *busy = true;
  const int64_t n = f->callbacks.write(buffer, 0, &at, length, f->callbacks.user, buffer);
  if (n != static_cast<int64_t>(length)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: write failed, %ld != %ld", "ulvomxf_write_chunk", static_cast<long>(n),
                static_cast<long>(length));
    *busy = false;
    return ULVOMXF_ERR_WRITE;
  }
  return ULVOMXF_OK;
}

// Logs only the first wait of a session, as callers are expected to poll with the same call.
ulvomxf_status_t busy(ulvomxf_write_session& s, const char* fn, const char* which) {
  if (!s.warned_busy) ulvomxf_log(ULVOMXF_LOG_WARNING, "%s: %s buffer busy", fn, which);
  s.warned_busy = true;
  return ULVOMXF_ERR_BUFFER_BUSY;
}

// Space reservation through the caller's reserve callback; `need` must fit below the granted size.
ulvomxf_status_t reserve(ulvomxf_file_t* f, uint64_t want, uint64_t need, ulvomxf_status_t failure) {
  ulvomxf_write_session& s = *f->ws;
  if (!f->callbacks.reserve) {
    if (want > s.reserved) s.reserved = want;
    return ULVOMXF_OK;
  }
  if (want <= s.reserved && need <= s.reserved) return ULVOMXF_OK;
  const int64_t granted = f->callbacks.reserve(static_cast<int64_t>(want), f->callbacks.user);
  if (granted < 0 || static_cast<uint64_t>(granted) < s.reserved) return failure;
  s.reserved = static_cast<uint64_t>(granted);
  return need <= s.reserved ? ULVOMXF_OK : ULVOMXF_ERR_NO_SPACE;
}

// Writes one fill item over the bytes from `from` to `to`, both offsets into base. Nothing is
// written for an empty range, and a range below 20 bytes is an error because no fill item fits;
// ends computed with alignUp and a gap of 20 avoid that case. Returns a negative status on
// failure.
int64_t fillTo(uint8_t* base, uint64_t from, uint64_t to, uint64_t room) {
  if (to == from) return 0;
  if (to < from + 20 || to > room) return ULVOMXF_ERR_INTERNAL;
  ulvomxf_wbuffer_t b{base + from, room - from};
  return ulvomxf_write_fill(&b, to - from);
}

// Values common to all partitions of the file; kind, status, offsets and stream numbers start at 0
// and are set by the caller.
ulvomxf_partition_values_t partitionValues(const ulvomxf_file_t* f) {
  ulvomxf_partition_values_t v{};
  v.kag_size = f->ws->kag;
  v.container_count = f->wr.container_count;
  v.containers = f->wr.containers;
  v.list_multiple_mappings = f->wr.multiple_mappings ? 1 : 0;
  return v;
}

// Header metadata: primer, preface, identification, content storage, essence container data, both
// package trees and the descriptors.
int64_t writeHeaderMetadata(ulvomxf_file_t* f, ulvomxf_wbuffer_t* m) {
  ulvomxf_writer_state& w = f->wr;
  // Both runs restart from the same counter value, above the 8 already used for the generation
  // UID, and with an empty write stack, whatever an earlier failed run left behind.
  w.uid_counter = 9;
  f->write_stack_count = 0;
  const uint64_t room = m->remaining;
  const ulvomxf_primer_config_t primer{1, w.picture_type, w.static_variant, 0};
  int64_t n;
  if ((n = ulvomxf_write_primer_pack(f, m, &primer)) < 0) return n;
  if ((n = ulvomxf_write_generic_structure(f, m, &ulvomxf_key_preface_set, 0, nullptr)) < 0) return n;
  if ((n = ulvomxf_write_generic_structure(f, m, &ulvomxf_key_identification_set, 7, nullptr)) < 0) return n;
  if ((n = ulvomxf_write_generic_structure(f, m, &ulvomxf_key_content_storage_md_set, 2, nullptr)) < 0) return n;
  if ((n = ulvomxf_write_generic_structure(f, m, &ulvomxf_key_essence_container_md_set, 6, nullptr)) < 0) return n;
  if ((n = ulvomxf_write_material_package_tree(f, m)) < 0) return n;
  if ((n = ulvomxf_write_source_package_tree(f, m)) < 0) return n;
  // With sound, a multiple descriptor takes the place of the lone picture descriptor. Either one
  // gets number 200, the value also stored in descriptor_uid_offset.
  if (w.audio_streams) {
    if ((n = ulvomxf_write_generic_structure(f, m, &ulvomxf_key_multiple_descriptor, 200, nullptr)) < 0) return n;
  } else {
    ulvomxf_track_context_t pictureTrack{};
    pictureTrack.track_id = 2;
    if ((n = ulvomxf_write_generic_structure(f, m, &ulvomxf_key_cdci_descriptor, 200, &pictureTrack)) < 0) return n;
  }
  return static_cast<int64_t>(room - m->remaining);
}

// The header partition and its metadata into the header buffer; returns the block's length.
int64_t buildHeader(ulvomxf_file_t* f, uint8_t status, uint64_t footer) {
  ulvomxf_write_session& s = *f->ws;
  uint8_t* base = s.header.data();
  const uint64_t room = s.header.size();
  // Metadata first, after the pack's place, to learn the header byte count.
  ulvomxf_wbuffer_t m{base + s.pps, room - s.pps};
  const int64_t meta = writeHeaderMetadata(f, &m);
  if (meta < 0) return meta;
  uint64_t end = s.pps + static_cast<uint64_t>(meta);
  if (!alignUp(&end, s.align, 20)) return ULVOMXF_ERR_NO_SPACE;
  // On the closing run the first body partition and the essence already follow the header in the
  // file, so a different length would overwrite them or leave a hole. metadata_length is 0 on the
  // first run, which skips the test.
  if (s.metadata_length && end != s.header_length) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: final header metadata length differs (%lu != %lu)", "ulvomxf_write_header",
                static_cast<unsigned long>(end), static_cast<unsigned long>(s.header_length));
    return ULVOMXF_ERR_INTERNAL;
  }
  int64_t n = fillTo(base, s.pps + static_cast<uint64_t>(meta), end, room);
  if (n < 0) return n;
  ulvomxf_partition_values_t v = partitionValues(f);
  v.kind = 2;
  v.status = status;
  v.footer_partition = footer;
  // Counts the fill after the metadata too, but not the fill between pack and metadata.
  v.header_byte_count = end - s.pps;
  ulvomxf_wbuffer_t p{base, room};
  if ((n = ulvomxf_write_partition_pack(&p, &v)) < 0) return n;
  if ((n = fillTo(base, static_cast<uint64_t>(n), s.pps, room)) < 0) return n;
  s.metadata_offset = s.pps;
  s.metadata_length = static_cast<uint64_t>(meta);
  return static_cast<int64_t>(end);
}

// A body partition with the index segment of the pending entries (and, unless last, more essence).
ulvomxf_status_t flushIndex(ulvomxf_file_t* f, bool last) {
  const char* fn = "ulvomxf_start_bp_flush_its";
  ulvomxf_write_session& s = *f->ws;
  if (s.scratch_busy) return busy(s, fn, "scratch");
  uint8_t* base = s.scratch.data();
  const uint64_t room = s.scratch.size();
  ulvomxf_wbuffer_t ib{base + s.pps, room - s.pps};
  // Saved because writing the segment uses up the pending entries; every failure path below that
  // follows the segment puts both values back so that a retry writes the same entries.
  const uint64_t startPosition = f->wr.index_start_position;
  const uint32_t pending = f->wr.pending_count;
  int64_t seg = ulvomxf_write_index_segment(f, &ib);
  // Example with pps 512, a segment of 1000 bytes and alignment 512: 1512 rises to 1536, leaving a
  // 24-byte fill, and the index byte count becomes 1024.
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
  v.this_partition = s.position;
  v.previous_partition = s.partitions.empty() ? 0 : s.partitions.back().offset;
  v.index_byte_count = block - s.pps;
  v.index_sid = 2;
  v.body_offset = s.position - s.essence_start - s.overhead;
  v.body_sid = last ? 0 : 1;
  // The buffer ends at pps, so the pack cannot run into the index segment already standing behind
  // it.
  ulvomxf_wbuffer_t p{base, s.pps};
  if (n >= 0) n = ulvomxf_write_partition_pack(&p, &v);
  if (n >= 0) n = fillTo(base, static_cast<uint64_t>(n), s.pps, s.pps);
  ulvomxf_status_t st = n < 0 ? static_cast<ulvomxf_status_t>(n) : ULVOMXF_OK;
  // More essence follows, so the request also asks for the system items of a segment plus five
  // frames; only the partition itself has to fit.
  if (!st && !last) {
    uint64_t want = s.position + block + (uint64_t{s.segment_duration} + 5) * f->wr.sizes.header_len;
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
  // Layout 4 repeats every segment in the footer. The bytes are kept without their fill, since the
  // footer aligns them anew at other positions.
  if (s.cfg.layout == ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED) {
    s.kept.insert(s.kept.end(), base + s.pps, base + s.pps + seg);
    s.kept_lengths.push_back(static_cast<uint64_t>(seg));
  }
  s.partitions.push_back({s.position, v.body_sid});
  s.position += block;
  // Partition bytes count as file position but not as essence, which keeps later essence offsets
  // continuous.
  s.overhead += block;
  return ULVOMXF_OK;
}

void nowTimestamp(uint8_t out[8]) { ulvomxf_unixtime_to_timestamp(out, static_cast<int64_t>(time(nullptr))); }

}  // namespace

extern "C" {

void ulvomxf_builder_config_free(ulvomxf_builder_t* builder) {
  if (!builder) return;
  delete builder->cfg;
  builder->cfg = nullptr;
}

// The primer region may point into the session's header buffer, which is freed with the session;
// it is emptied first so that the handle keeps no pointer to freed memory.
void ulvomxf_write_session_free(ulvomxf_file_t* file) {
  if (!file || !file->ws) return;
  if (file->primer.data && file->primer.data >= file->ws->header.data() &&
      file->primer.data < file->ws->header.data() + file->ws->header.size())
    file->primer = {};
  delete file->ws;
  file->ws = nullptr;
}

ulvomxf_builder_t* ulvomxf_builder_create(void) {
  ulvomxf_builder_t* b = ulvomxf_builder_alloc();
  if (!b || !config(b)) {
    ulvomxf_builder_free(b);
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not allocate builder", __func__);
    return nullptr;
  }
  return b;
}

void ulvomxf_builder_destroy(ulvomxf_builder_t* builder) { ulvomxf_builder_free(builder); }

// Takes over only the callbacks a writer uses and clears the others. write and generate_uuid are
// mandatory, release only together with alloc; a write unit of 0 becomes 1.
ulvomxf_status_t ulvomxfb_callbacks(ulvomxf_builder_t* builder, const ulvomxf_callbacks_t* cb) {
  CHECK_PTR(builder && cb && config(builder));
  if (!cb->write || !cb->generate_uuid) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with (void*) 0 pointer", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  if (cb->alloc && !cb->release) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: release callback needed when alloc callback is given", __func__);
    return ULVOMXF_ERR_BAD_PARAMETER;
  }
  builder->callbacks = {};
  builder->callbacks.write = cb->write;
  builder->callbacks.reserve = cb->reserve;
  builder->callbacks.alloc = cb->alloc;
  builder->callbacks.release = cb->release;
  builder->callbacks.generate_uuid = cb->generate_uuid;
  builder->callbacks.copy_out = cb->copy_out;
  builder->callbacks.user = cb->user;
  builder->callbacks.min_io = cb->min_io ? cb->min_io : 1;
  builder->cfg->config_flags |= 2;
  return ULVOMXF_OK;
}

// Replaces all flags, including the extended UMID flag that ulvomxfb_metadata_variants_set adds.
// Zero sizes become 1.
ulvomxf_status_t ulvomxfb_constraints_alignments_set(ulvomxf_builder_t* builder, const ulvomxf_alignments_t* al) {
  CHECK_PTR(builder && al && config(builder));
  ulvomxf_builder_config& c = *builder->cfg;
  if (c.layout == ULVOMXF_LAYOUT_SINGLE_HEADER && (al->flags & ULVOMXF_CONSTRAINT_PURE_LINEAR)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: can not combine \"index in header\" and \"pure linear write\" flags", __func__);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  c.al = *al;
  if (!c.al.kag_size) c.al.kag_size = 1;
  if (!c.al.alignment_size) c.al.alignment_size = 1;
  c.essence_flags |= 0x01;
  return ULVOMXF_OK;
}

// Checks only the range of the value; which layouts can be written is decided in calculate.
ulvomxf_status_t ulvomxfb_file_layout(ulvomxf_builder_t* builder, uint32_t layout) {
  CHECK_PTR(builder && config(builder));
  if (layout < ULVOMXF_LAYOUT_SINGLE_HEADER || layout > ULVOMXF_LAYOUT_TRIADS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: invalid layout %u", __func__, layout);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  builder->cfg->layout = layout;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxfb_set_partition_duration(ulvomxf_builder_t* builder, uint32_t seconds) {
  CHECK_PTR(builder && config(builder));
  builder->cfg->partition_duration = seconds;
  return ULVOMXF_OK;
}

// Call it before the sound descriptors are set, as their index is tested against the stream count
// stored here.
ulvomxf_status_t ulvomxfb_number_of_audio_streams_set(ulvomxf_builder_t* builder, uint32_t streams, uint32_t hw) {
  CHECK_PTR(builder && config(builder));
  if (hw < streams) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: number of streams greater than number of hw streams (%u streams / %u hw streams)",
                __func__, streams, hw);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (hw > ULVOMXF_MAX_SOUND_STREAMS) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: at most %u sound streams (%u)", __func__, ULVOMXF_MAX_SOUND_STREAMS, hw);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  builder->cfg->audio_streams = streams;
  builder->cfg->hw_streams = hw;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxfb_aes3_sound_essence_descriptor_set(ulvomxf_builder_t* builder, uint32_t index,
                                                            const ulvomxf_sound_essence_descriptor_t* d) {
  CHECK_PTR(builder && d && config(builder));
  ulvomxf_builder_config& c = *builder->cfg;
  if (index >= c.audio_streams) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: stream_index out of range (%u / %u)", __func__, index, c.audio_streams);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  c.sound[index] = *d;
  c.sound_set[index] = true;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxfb_picture_essence_descriptor_set(ulvomxf_builder_t* builder,
                                                         const ulvomxf_picture_essence_descriptor* d) {
  CHECK_PTR(builder && d && config(builder));
  builder->cfg->picture = *d;
  builder->cfg->essence_flags |= 0x02;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxfb_identification_set_set(ulvomxf_builder_t* builder, const ulvomxf_identification_t* id) {
  CHECK_PTR(builder && id && config(builder));
  builder->cfg->identification = *id;
  builder->cfg->config_flags |= 4;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxfb_metadata_variants_set(ulvomxf_builder_t* builder, uint32_t static_variant,
                                                uint32_t dynamic_variant) {
  CHECK_PTR(builder && config(builder));
  ulvomxf_builder_config& c = *builder->cfg;
  c.static_variant = static_variant;
  c.dynamic_variant = dynamic_variant;
  // The larger UMID changes the system item's size, so this belongs before the essence
  // configuration, and after ulvomxfb_constraints_alignments_set, which overwrites the flags.
  if (static_variant != 3) c.al.flags |= ULVOMXF_CONSTRAINT_EXTENDED_UMID;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxfb_vbe_data_set(ulvomxf_builder_t* builder, uint64_t bit_rate, int constant_size) {
  CHECK_PTR(builder && config(builder));
  builder->cfg->vbe_bit_rate = bit_rate;
  builder->cfg->vbe_constant = constant_size;
  builder->cfg->essence_flags |= 0x10;
  return ULVOMXF_OK;
}

// Calculates anew on every call, unlike ulvomxfb_cp_sizes, which does so only when no valid result
// exists.
ulvomxf_status_t ulvomxfb_essence_configuration_done_trigger(ulvomxf_builder_t* builder) {
  CHECK_PTR(builder && config(builder));
  return calculate(*builder->cfg);
}

ulvomxf_status_t ulvomxfb_cp_sizes(ulvomxf_builder_t* builder, ulvomxf_cp_sizes_t* sizes) {
  CHECK_PTR(builder && sizes && config(builder));
  if (!(builder->cfg->essence_flags & 0x20)) {
    ulvomxf_status_t st = calculate(*builder->cfg);
    if (st) return st;
  }
  *sizes = builder->cfg->sizes;
  return ULVOMXF_OK;
}

// Common checks for the sound header and trailer; calculates the sizes if that has not been done.
// Returns the byte count of one item's samples, without key and length.
static ulvomxf_status_t audioItem(ulvomxf_builder_t* builder, uint8_t* buffer, uint32_t length, uint32_t stream,
                                   uint32_t extra, const char* fn, uint64_t* sampleBytes) {
  CHECK_PTR(builder && buffer && config(builder));
  ulvomxf_builder_config& c = *builder->cfg;
  if (!(c.essence_flags & 0x20)) {
    ulvomxf_status_t st = calculate(c);
    if (st) return st;
  }
  if (length < 20) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: not enough space", fn);
    return ULVOMXF_ERR_NO_SPACE;
  }
  if (!c.audio_streams) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no audio configured", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (stream >= c.audio_streams) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: stream_index out of range (%u / %u)", fn, stream, c.audio_streams);
    return ULVOMXF_ERR_OUT_OF_RANGE;
  }
  // With base 1601 and a cadence, one extra sample gives 1602, or 4806 bytes at 3 bytes per
  // sample. Without a cadence every frame has base samples and extra is ignored.
  const uint64_t samples = uint64_t{c.sequence.base} + (c.sequence.length ? extra : 0);
  *sampleBytes = samples * (c.sound[0].quantization_bits / 8);
  if (*sampleBytes + 20 > c.sizes.audio_item_size) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %lu sound samples do not fit the sound item", fn, static_cast<unsigned long>(samples));
    return ULVOMXF_ERR_NO_SPACE;
  }
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxfb_get_audio_header(ulvomxf_builder_t* builder, uint8_t* buffer, uint32_t length,
                                           uint32_t stream_index, uint32_t extra_samples) {
  uint64_t bytes = 0;
  ulvomxf_status_t st = audioItem(builder, buffer, length, stream_index, extra_samples, __func__, &bytes);
  if (st) return st;
  memcpy(buffer, ulvomxf_key_aes_audio_frame_wrapping.ul, 16);
  // Byte 13 of the element key holds the number of sound elements, byte 15 this element's number,
  // counted from 0.
  buffer[13] = static_cast<uint8_t>(builder->cfg->audio_streams);
  buffer[15] = static_cast<uint8_t>(stream_index);
  putBer(buffer + 16, 4, bytes);
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxfb_get_audio_trailer(ulvomxf_builder_t* builder, uint8_t* buffer, uint32_t length,
                                            uint32_t stream_index, uint32_t extra_samples) {
  uint64_t bytes = 0;
  ulvomxf_status_t st = audioItem(builder, buffer, length, stream_index, extra_samples, __func__, &bytes);
  if (st) return st;
  const ulvomxf_builder_config& c = *builder->cfg;
  // 40 bytes are the item's own key and length plus those of the fill, so a fill of length 0 is
  // still possible.
  if (bytes + 40 > c.sizes.audio_item_size) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: no room for a fill item after the samples", __func__);
    return ULVOMXF_ERR_NO_SPACE;
  }
  uint64_t fill = c.sizes.audio_item_size - bytes - 40;
  // The last stream's fill also spans unused hardware streams and the alignment of the sound area.
  // Example with 2 of 4 streams in use, items of 6144 bytes and 5760 sample bytes: 344 for the
  // item plus 24576 - 12288 gives 12632.
  if (stream_index + 1 == c.audio_streams) fill += c.sizes.audio_total - uint64_t{c.audio_streams} * c.sizes.audio_item_size;
  uint8_t fs = 4;
  const int64_t n = ulvomxf_write_filler_header(buffer, fill, &fs);
  return n < 0 ? static_cast<ulvomxf_status_t>(n) : ULVOMXF_OK;
}

void ulvomxf_fill_umid_smpte_header(uint8_t umid[16]) {
  static const uint8_t h[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                                0x01, 0x01, 0x0D, 0x43, 0x13, 0x00, 0x00, 0x00};
  if (umid) memcpy(umid, h, 16);
}

// Writes nothing to the file: it copies the configuration and callbacks into a new handle, fixes
// the partition pack size and allocates the buffers. The essence configuration and the callbacks
// must be done first. A null status pointer is allowed; on failure the result is null.
ulvomxf_file_t* ulvomxf_file_create(ulvomxf_builder_t* builder, const uint8_t umid[32], ulvomxf_status_t* status) {
  const char* fn = __func__;
  ulvomxf_status_t dummy = 0;
  if (!status) status = &dummy;
  if (!builder || !umid) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: called with (void*) 0 pointer", fn);
    *status = ULVOMXF_ERR_BAD_PARAMETER;
    return nullptr;
  }
  if (!builder->cfg || !(builder->cfg->essence_flags & 0x20) || !(builder->cfg->config_flags & 2)) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: prerequisites missing, could not create file", fn);
    *status = ULVOMXF_ERR_NOT_INITIALIZED;
    return nullptr;
  }
  // Bytes 1, 7, 11 and 13 to 15 may differ from the header; 13 to 15 are the UMID's instance
  // number.
  static const int kCompared[] = {0, 2, 3, 4, 5, 6, 8, 9, 10, 12};
  static const uint8_t kHeader[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05,
                                      0x01, 0x01, 0x0D, 0x43, 0x13, 0x00, 0x00, 0x00};
  for (int i : kCompared)
    if (umid[i] != kHeader[i]) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: UMID must start with SMPTE header!", fn);
      *status = ULVOMXF_ERR_INVALID_DATA;
      return nullptr;
    }
  ulvomxf_file_t* f = ulvomxf_file_alloc(builder);
  ulvomxf_write_session* s = f ? new (std::nothrow) ulvomxf_write_session() : nullptr;
  if (!s) {
    ulvomxf_file_free(f);
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not allocate ulvomxf_file_t object", fn);
    *status = ULVOMXF_ERR_ALLOCATION;
    return nullptr;
  }
  f->ws = s;
  s->cfg = *builder->cfg;
  const ulvomxf_builder_config& c = s->cfg;
  f->state_flags |= ULVOMXF_STATE_WRITE_FILE;
  f->callbacks = builder->callbacks;
  s->kag = c.al.kag_size;
  s->align = c.al.alignment_size;
  s->min_io = builder->callbacks.min_io ? builder->callbacks.min_io : 1;
  // The header block, the content packages and the body partitions end on multiples of align, so
  // this makes them whole write units as well.
  if (s->align % s->min_io) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: alignment %u is no multiple of the write unit %u", fn, s->align, s->min_io);
    *status = ULVOMXF_ERR_INVALID_DATA;
    ulvomxf_release(f);
    return nullptr;
  }
  s->segment_duration = ulvomxf_calc_segment_duration(c.edit_rate.numerator, c.edit_rate.denominator, c.partition_duration);
  // Up to segment_duration index entries wait in the handle before a partition takes them, so the
  // duration may not exceed the room for pending entries, nor be 0.
  if (!s->segment_duration || s->segment_duration > ULVOMXF_MAX_PENDING_INDEX_ENTRIES) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: segment duration %u not usable", fn, s->segment_duration);
    *status = ULVOMXF_ERR_INVALID_DATA;
    ulvomxf_release(f);
    return nullptr;
  }
  ulvomxf_writer_state& w = f->wr;
  memcpy(w.clip_umid, umid, 32);
  w.extended_umid = (c.al.flags & ULVOMXF_CONSTRAINT_EXTENDED_UMID) != 0;
  w.edit_rate = c.edit_rate;
  w.sizes = c.sizes;
  w.system_item = true;
  w.audio_streams = c.audio_streams;
  w.slice_count = c.slice_count;
  w.per_frame_entries = c.per_frame_entries;
  w.has_identification = true;
  w.identification = c.identification;
  w.container_count = c.container_count;
  memcpy(w.containers, c.containers, sizeof w.containers);
  w.multiple_mappings = c.multiple_mappings || (c.al.flags & ULVOMXF_CONSTRAINT_MULTIPLE_MAPPINGS);
  w.static_variant = c.static_variant;
  // Rounds up to whole frames per second: 30000/1001 gives 31000 / 1001 = 30, and 25/1 stays 25.
  w.rounded_timecode_base = static_cast<uint16_t>((c.edit_rate.numerator + c.edit_rate.denominator - 1) / c.edit_rate.denominator);
  w.descriptor_uid_offset = 200;
  w.picture_element = c.element;
  w.picture_container = c.container;
  w.picture_type = c.picture_type;
  w.picture = c.picture;
  if (c.audio_streams) {
    w.sound = c.sound[0];
    w.picture_descriptor_key = &ulvomxf_key_cdci_descriptor;
  }
  *status = ulvomxf_write_uid(f, w.identification.this_generation_uid, 8);
  if (*status) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: unable set generation uid for identification set", fn);
    ulvomxf_release(f);
    return nullptr;
  }
  // The pack grows by 16 bytes per container label, and by one more label for multiple mappings.
  // Picture and sound with multiple mappings take 108 + 48 = 156 bytes, which a KAG of 512 raises
  // to 512.
  uint64_t pps = 108 + 16 * (uint64_t{w.container_count} + (w.multiple_mappings ? 1 : 0));
  alignUp(&pps, s->kag, 20);
  s->pps = static_cast<uint32_t>(pps);
  try {
    s->header.assign(uint64_t{f->static_metadata_size} + 65536, 0);
    s->scratch.assign(ULVOMXF_SCRATCH_BUFFER_SIZE, 0);
  } catch (const std::bad_alloc&) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header buffer alloc failed (needed %lu bytes)", fn,
                static_cast<unsigned long>(f->static_metadata_size + 65536u));
    *status = ULVOMXF_ERR_ALLOCATION;
    ulvomxf_release(f);
    return nullptr;
  }
  // These records point into the vectors, which must therefore not be resized while the handle
  // lives.
  s->hb = {0, s->header.data(), 0, 1, nullptr, static_cast<uint32_t>(s->header.size())};
  s->sb = {0, s->scratch.data(), 0, 1, nullptr, static_cast<uint32_t>(s->scratch.size())};
  *status = ULVOMXF_OK;
  return f;
}

ulvomxf_status_t ulvomxf_creation_time(ulvomxf_file_t* file, const uint8_t timestamp[8]) {
  CHECK_WRITER(file, timestamp);
  memcpy(file->wr.creation_date, timestamp, 8);
  file->ws->creation_set = true;
  return ULVOMXF_OK;
}

ulvomxf_status_t ulvomxf_modification_time(ulvomxf_file_t* file, const uint8_t timestamp[8]) {
  CHECK_WRITER(file, timestamp);
  memcpy(file->wr.modified_date, timestamp, 8);
  memcpy(file->wr.identification.modification_date, timestamp, 8);
  file->ws->modification_set = true;
  return ULVOMXF_OK;
}

// Sends the open header partition and the first body partition as one block at offset 0. The
// session counts as started only after the write was accepted, so a failed call can be repeated.
// Dates not set by the caller become the current time.
ulvomxf_status_t ulvomxf_start_clip(ulvomxf_file_t* file, uint64_t start_timecode) {
  const char* fn = __func__;
  CHECK_WRITER(file, true);
  ulvomxf_write_session& s = *file->ws;
  if (s.started) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: clip has already been started", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (s.header_busy) return busy(s, fn, "header");
  ulvomxf_writer_state& w = file->wr;
  w.start_timecode = start_timecode;
  if (!s.creation_set) nowTimestamp(w.creation_date);
  if (!s.modification_set) {
    nowTimestamp(w.modified_date);
    memcpy(w.identification.modification_date, w.modified_date, 8);
  }
  std::fill(s.header.begin(), s.header.end(), 0);
  // Tells buildHeader that no header length is fixed yet, also after an earlier attempt that
  // failed.
  s.metadata_length = 0;
  // Status 1 marks the partition open and incomplete; the footer offset is unknown and stays 0
  // until finalisation rewrites the header.
  const int64_t header = buildHeader(file, 1, 0);
  if (header < 0) return static_cast<ulvomxf_status_t>(header);
  s.header_length = static_cast<uint64_t>(header);
  // The first body partition, which holds essence.
  ulvomxf_partition_values_t v = partitionValues(file);
  v.kind = 3;
  v.status = 4;
  v.this_partition = s.header_length;
  v.body_sid = 1;
  uint8_t* base = s.header.data();
  ulvomxf_wbuffer_t p{base + s.header_length, s.header.size() - s.header_length};
  int64_t n = ulvomxf_write_partition_pack(&p, &v);
  if (n < 0) return static_cast<ulvomxf_status_t>(n);
  uint64_t end = s.header_length + static_cast<uint64_t>(n);
  uint64_t essence = end;
  // Essence starts on the coarser alignment rather than the KAG, and so do the packages after it,
  // whose lengths are multiples of the same value.
  if (!alignUp(&essence, s.align, 20)) return ULVOMXF_ERR_NO_SPACE;
  if ((n = fillTo(base, end, essence, s.header.size())) < 0) return static_cast<ulvomxf_status_t>(n);
  // Asks for a segment's worth of system items ahead, although only the header block has to fit.
  ulvomxf_status_t st = reserve(file, essence + (uint64_t{s.segment_duration} + 5) * w.sizes.header_len, essence,
                                ULVOMXF_ERR_ALLOCATION);
  if (st) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: header does not fit in file", fn);
    return st;
  }
  if ((st = writeChunk(file, &s.hb, 0, essence, &s.header_busy))) return st;
  s.partitions.assign(1, {s.header_length, 1});
  s.position = essence;
  s.essence_start = essence;
  s.started = true;
  return ULVOMXF_OK;
}

// Works on the caller's buffer alone and does not advance the file, so packages can be prepared
// ahead of ulvomxf_add_frame. The picture value and the sound samples are left for the caller to
// fill in; keys, lengths and fills are laid around them.
ulvomxf_status_t ulvomxf_add_cp_structures(ulvomxf_file_t* file, ulvomxf_cp_structures_t* cp, uint32_t samples) {
  const char* fn = __func__;
  CHECK_WRITER(file, cp && cp->cp.data);
  const ulvomxf_write_session& s = *file->ws;
  const ulvomxf_writer_state& w = file->wr;
  const ulvomxf_cp_sizes_t& z = w.sizes;
  uint8_t* base = cp->cp.data;
  const uint64_t room = cp->cp.size;
  // Where everything goes, checked against the caller's buffer before anything is written.
  const uint64_t pictureEnd = uint64_t{z.header_len} + z.video_hdr + cp->video_bytes;
  const uint32_t bytesPerSample = s.cfg.sound[0].quantization_bits / 8;
  const uint64_t soundBytes = uint64_t{samples} * bytesPerSample;
  uint64_t soundStart = 0, length = pictureEnd;
  if (w.audio_streams) {
    if (soundBytes + 20 > z.audio_item_size) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: %u sound samples do not fit the sound item of %u bytes", fn, samples,
                  z.audio_item_size);
      return ULVOMXF_ERR_NO_SPACE;
    }
    const uint64_t gap = z.audio_item_size - 20 - soundBytes;
    // Between 1 and 19 spare bytes cannot hold a fill item, so such a sample count is refused
    // unless sound fills are switched off.
    if (gap && gap < 20 && !(s.cfg.al.cp_flags & 0x10)) return ULVOMXF_ERR_INTERNAL;
    // The end of the package is aligned, not the start of the sound, so the slack goes between
    // picture and sound. Example with header_len 512, 100000 picture bytes, audio_total 12288 and
    // alignment 512: the picture ends at 100533, 112821 rises to 113152, and the sound starts at
    // 100864 after a fill of 331 bytes.
    soundStart = pictureEnd + z.audio_total;
    if (!alignUp(&soundStart, s.align, 20)) return ULVOMXF_ERR_NO_SPACE;
    soundStart -= z.audio_total;
    length = soundStart + z.audio_total;
  } else if (!alignUp(&length, s.align, 20)) {
    return ULVOMXF_ERR_NO_SPACE;
  }
  if (length > room || length > 0xFFFFFFFFu) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: content package of %lu bytes does not fit its buffer of %lu", fn,
                static_cast<unsigned long>(length), static_cast<unsigned long>(room));
    return ULVOMXF_ERR_NO_SPACE;
  }
  ulvomxf_wbuffer_t sys{base, room};
  int64_t n = ulvomxf_write_system_item(file, &sys, w.frame_count, z.header_len);
  if (n < 0) return static_cast<ulvomxf_status_t>(n);
  uint8_t* video = base + z.header_len;
  cp->video = cp->cp;
  cp->video.data = video;
  cp->video.size = static_cast<uint32_t>(z.video_hdr + cp->video_bytes);
  // Without picture key and length their 21 bytes stay reserved, so the offsets are the same and
  // the caller has to fill them.
  if (!(s.cfg.al.cp_flags & 0x02)) {
    memcpy(video, w.picture_element->ul, 16);
    video[13] = 1;
    video[15] = 0;
    putBer(video + 16, z.video_len_size, cp->video_bytes);
  }
  if (w.audio_streams) {
    if ((n = fillTo(base, pictureEnd, soundStart, room)) < 0) return static_cast<ulvomxf_status_t>(n);
    cp->audio_start = cp->slice_offset = static_cast<uint32_t>(soundStart);
    cp->audio = cp->cp;
    cp->audio.data = base + soundStart;
    cp->audio.size = z.audio_total;
    for (uint32_t i = 0; i < w.audio_streams; ++i) {
      uint8_t* item = base + soundStart + uint64_t{i} * z.audio_item_size;
      if (!(s.cfg.al.cp_flags & 0x08)) {
        memcpy(item, ulvomxf_key_aes_audio_frame_wrapping.ul, 16);
        item[13] = static_cast<uint8_t>(w.audio_streams);
        item[15] = static_cast<uint8_t>(i);
        putBer(item + 16, 4, soundBytes);
      }
      uint64_t fillEnd = uint64_t{i + 1} * z.audio_item_size;
      // The last stream's fill runs to the end of the sound area and covers hardware streams that
      // are not in use. These offsets count from the start of the sound, not of the package.
      if (i + 1 == w.audio_streams) fillEnd = z.audio_total;
      const uint64_t from = uint64_t{i} * z.audio_item_size + 20 + soundBytes;
      if (!(s.cfg.al.cp_flags & 0x10) && fillEnd > from &&
          (n = fillTo(cp->audio.data, from, fillEnd, z.audio_total)) < 0)
        return static_cast<ulvomxf_status_t>(n);
    }
  } else {
    if ((n = fillTo(base, pictureEnd, length, room)) < 0) return static_cast<ulvomxf_status_t>(n);
    // Without sound the slice starts at the end of the package.
    cp->slice_offset = static_cast<uint32_t>(length);
  }
  cp->data_bytes = 0;
  cp->cp_length = static_cast<uint32_t>(length);
  return ULVOMXF_OK;
}

// Must give the same result as the layout in ulvomxf_add_cp_structures, so change the two
// together. For constant-size packages it counts back from the total; otherwise it aligns the
// package end and subtracts the sound area.
ulvomxf_status_t ulvomxf_frame_audio_offset(ulvomxf_file_t* file, ulvomxf_cp_structures_t* cp) {
  CHECK_WRITER(file, cp);
  const ulvomxf_cp_sizes_t& z = file->wr.sizes;
  uint64_t start = z.total ? uint64_t{z.total} - z.audio_total - z.data_size
                           : uint64_t{z.header_len} + z.video_hdr + cp->video_bytes + z.audio_total;
  if (!z.total && !alignUp(&start, file->ws->align, 20)) return ULVOMXF_ERR_NO_SPACE;
  if (!z.total) start -= z.audio_total;
  if (start > 0xFFFFFFFFu) return ULVOMXF_ERR_NO_SPACE;
  cp->audio_start = static_cast<uint32_t>(start);
  return ULVOMXF_OK;
}

// The caller writes the package itself at the returned position; this call only books it. The
// steps that can fail come before the position and frame count change.
ulvomxf_status_t ulvomxf_add_frame(ulvomxf_file_t* file, ulvomxf_cp_structures_t* cp, ulvomxf_file_position_t* position) {
  const char* fn = __func__;
  CHECK_WRITER(file, cp && position && cp->cp.data);
  ulvomxf_write_session& s = *file->ws;
  ulvomxf_writer_state& w = file->wr;
  if (!s.started || s.stage) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: clip has not been started or is finalising", fn);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  if (cp->cp_length < w.sizes.header_len + w.sizes.video_hdr || cp->cp_length > cp->cp.size) {
    ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: content package length %u invalid", fn, cp->cp_length);
    return ULVOMXF_ERR_INVALID_DATA;
  }
  ulvomxf_status_t st;
  // The partition has to lie before this frame. With a segment duration of 250 the 251st frame
  // triggers it, so a partition is never opened for essence that does not come.
  if (w.per_frame_entries && w.pending_count >= s.segment_duration && (st = flushIndex(file, false))) return st;
  // Leaves room for one more partition pack behind the package.
  const uint64_t need = s.position + cp->cp_length + s.pps;
  if (s.reserved < need &&
      (st = reserve(file, s.reserved + (uint64_t{s.segment_duration} + 5) * cp->cp_length + s.pps, need, ULVOMXF_ERR_NO_SPACE)))
    return st;
  if (w.per_frame_entries &&
      (st = ulvomxf_add_pending_index_entry(file, cp->temporal_offset, cp->key_frame_offset, cp->flags,
                                            s.position - s.essence_start - s.overhead, cp->slice_offset)))
    return st;
  // Written here because packages prepared ahead carry the frame count of the time they were
  // built. The count is 16 bits wide and returns to 0 at frame 65536.
  ulvomxf::putBe16(cp->cp.data + 25, static_cast<uint16_t>(w.frame_count));  // continuity count
  position->offset = static_cast<int64_t>(s.position);
  position->from_end = 0;
  s.position += cp->cp_length;
  ++w.frame_count;
  return ULVOMXF_OK;
}

// Recognises the buffer by the address of its record, so the pointer given to the write callback
// must be passed back, not a copy of the record.
ulvomxf_status_t ulvomxf_notify_write_done(ulvomxf_file_t* file, ulvomxf_media_buffer_t* buffer) {
  CHECK_WRITER(file, buffer);
  ulvomxf_write_session& s = *file->ws;
  if (buffer == &s.hb)
    s.header_busy = false;
  else if (buffer == &s.sb)
    s.scratch_busy = false;
  else if (buffer == &s.fb)
    s.footer_busy = false;
  else
    return ULVOMXF_ERR_BAD_PARAMETER;
  return ULVOMXF_OK;
}

// Each stage is recorded only after its write was accepted, so a call that returned the busy
// status continues where it stopped. The footer goes first and the header last: until then the
// file keeps its open header. After the last stage a further call just returns the length again.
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
    // Layout 4 with a single body partition leaves its entries pending, and the footer then writes
    // them as its only segment. With duration 250, 100 frames take that way, while 600 frames have
    // flushed at 250 and 500 and flush the last 100 here.
    if (w.per_frame_entries && w.pending_count &&
        (s.cfg.layout == ULVOMXF_LAYOUT_SEGMENTED || !single) && (st = flushIndex(file, true)))
      return st;
    s.stage = 1;
  }
  if (s.stage == 1) {
    // The footer vector is reallocated below, which must not happen while a write still reads from
    // it.
    if (s.footer_busy) return busy(s, fn, "footer");
    if (!s.modification_set) {
      nowTimestamp(w.modified_date);
      memcpy(w.identification.modification_date, w.modified_date, 8);
    }
    s.footer_start = s.position;
    const uint64_t ripSize = 12 * (uint64_t{static_cast<uint32_t>(s.partitions.size())} + 2) + 20;
    try {
      // Aligning with a gap of 20 adds fewer than kag + 20 bytes, which is the allowance made for
      // each segment. The two extra index pack entries are the header and the footer.
      s.footer.assign(s.pps + s.kept.size() + (s.kept_lengths.size() + 2) * (uint64_t{s.kag} + 20) + 65536 + ripSize, 0);
    } catch (const std::bad_alloc&) {
      ulvomxf_log(ULVOMXF_LOG_ERROR, "%s: could not allocate footer buffer", fn);
      return ULVOMXF_ERR_ALLOCATION;
    }
    uint8_t* base = s.footer.data();
    const uint64_t room = s.footer.size();
    uint64_t at = s.pps;
    int64_t n = 0;
    w.finalising = true;
    if (s.cfg.layout == ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED) {
      if (s.kept_lengths.empty()) {
        ulvomxf_wbuffer_t ib{base + at, room - at};
        if ((n = ulvomxf_write_index_segment(file, &ib)) < 0) return static_cast<ulvomxf_status_t>(n);
        at += static_cast<uint64_t>(n);
      } else {
        uint64_t from = 0;
        for (size_t i = 0; i < s.kept_lengths.size(); ++i) {
          if (i) {
            // Aligned by file position, not by buffer offset, because readers see the grid in the
            // file.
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
    // Layout 3 puts no segment into the footer, so both the index byte count and the index stream
    // number are 0 there.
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
    v.index_byte_count = index ? at - s.pps : 0;
    v.index_sid = index ? 2 : 0;
    v.body_offset = s.position - s.essence_start - s.overhead;
    ulvomxf_wbuffer_t p{base, s.pps};
    if ((n = ulvomxf_write_partition_pack(&p, &v)) < 0 || (n = fillTo(base, static_cast<uint64_t>(n), s.pps, s.pps)) < 0)
      return static_cast<ulvomxf_status_t>(n);
    std::vector<ulvomxf_rip_entry_t> rip;
    // Entries follow file order: the header at offset 0, the body partitions, the footer.
    // Partitions without essence are listed with stream number 0.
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
    s.footer_length = at;
    s.position = s.footer_start + at;
    s.stage = 2;
  }
  if (s.stage == 2) {
    // The header partition closed, with the footer offset, the final durations and dates.
    if (s.header_busy) return busy(s, fn, "header");
    // Makes the final frame count available to the durations in the rebuilt metadata. Status 4
    // below marks the partition closed and complete.
    w.frames_written = w.frame_count;
    const int64_t header = buildHeader(file, 4, s.footer_start);
    if (header < 0) return static_cast<ulvomxf_status_t>(header);
    // Only the header partition is sent; the first body partition behind it in the buffer is
    // already in the file and unchanged.
    if ((st = writeChunk(file, &s.hb, 0, s.header_length, &s.header_busy))) return st;
    s.stage = 3;
  }
  if (total_length) *total_length = s.footer_start + s.footer_length;
  return ULVOMXF_OK;
}

}  // extern "C"
