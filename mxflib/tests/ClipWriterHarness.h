// Writes ProRes clips through the writer with a recording sink: deferred (asynchronous) writes, write-unit
// checks, a capped allocator and a reserve callback; reads partition packs and index segments back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "ulvomxf_support/MemoryFile.h"
#include "WriterTestSupport.h"
#include "ulvomxf/ulvomxf.h"

using mxfsupport::MemoryFile;

namespace harness {

using Bytes = std::vector<uint8_t>;

using writertest::frameMd5;
using writertest::haveFfmpeg;
using writertest::run;
using writertest::soundByte;
using writertest::uuid;
using writertest::uuidCounter;

inline uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
inline uint64_t be64(const uint8_t* p) { return uint64_t{be32(p)} << 32 | be32(p + 4); }

// The file being written. Deferred writes take their bytes only when released, as an asynchronous
// writer would, so a buffer changed before its write is reported done corrupts the file.
struct Sink {
  struct Pending {
    ulvomxf_media_buffer_t* buffer;
    uint64_t offset, at, length;
    ulvomxf_media_buffer_t* completion;
  };
  Bytes bytes;
  ulvomxf_file_t* file = nullptr;
  bool defer = false;
  std::vector<Pending> pending;
  int64_t cut = -1;  // the write after this many writes delivers one byte less
  uint32_t unit = 1;
  bool misaligned = false;  // a write off the write unit
  bool reused = false;      // a buffer handed out again while its write was pending
  size_t writes = 0;
  int64_t lastReserve = -1;

  void put(uint64_t at, const uint8_t* data, uint64_t length) {
    if (bytes.size() < at + length) bytes.resize(at + length);
    memcpy(bytes.data() + at, data, length);
  }
  static int64_t write(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                       uint64_t length, void* user, ulvomxf_media_buffer_t* completion) {
    auto* self = static_cast<Sink*>(user);
    if (self->cut == 0) return static_cast<int64_t>(length) - 1;
    if (self->cut > 0) --self->cut;
    ++self->writes;
    const uint64_t at = static_cast<uint64_t>(position->offset);
    if (at % self->unit || length % self->unit) self->misaligned = true;
    for (const Pending& p : self->pending)
      if (completion && p.completion == completion) self->reused = true;
    if (self->defer && completion) {
      self->pending.push_back({buffer, offset, at, length, completion});
    } else {
      self->put(at, buffer->data + offset, length);
      if (completion) ulvomxf_notify_write_done(self->file, completion);
    }
    return static_cast<int64_t>(length);
  }
  static int64_t reserve(int64_t wanted, void* user) {
    static_cast<Sink*>(user)->lastReserve = wanted;
    return wanted;
  }
  void release() {
    std::vector<Pending> done;
    done.swap(pending);
    for (const Pending& p : done) {
      put(p.at, p.buffer->data + p.offset, p.length);
      ulvomxf_notify_write_done(file, p.completion);
    }
  }
};

// Buffers from this allocator are at most `cap` bytes (0: as asked); the scratch buffer is always granted.
inline uint32_t& allocCap() {
  static uint32_t cap = 0;
  return cap;
}
inline int64_t cappedAlloc(ulvomxf_media_buffer_t* b, uint32_t size) {
  const uint32_t n = allocCap() && size > allocCap() && size != ULVOMXF_SCRATCH_BUFFER_SIZE ? allocCap() : size;
  b->data = static_cast<uint8_t*>(malloc(n ? n : 1));
  if (!b->data) return -3;
  memset(b->data, 0xA5, n);  // stale bytes must never reach the file
  b->size = n;
  return n;
}
inline void cappedRelease(ulvomxf_media_buffer_t* b) { free(b->data); }

// ProRes packets of a small ffmpeg clip and their picture descriptor, read through our reader.
using Source = writertest::FfmpegSource;
inline const Source& source() {
  static const Source s = writertest::loadProresSource("harness_source", 30);
  return s;
}

inline const Bytes& packet(uint64_t frame) { return source().packets[frame % source().packets.size()]; }

// Uncompressed ULVORAW pictures (constant size): 64 x 48 at 12 bits.
constexpr uint32_t kRawWidth = 64, kRawHeight = 48;
inline Bytes rawPicture(uint64_t frame) {
  Bytes b(kRawWidth * kRawHeight * 12 / 8);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(frame * 31 + i * 7);
  return b;
}
inline Bytes picture(bool raw, uint64_t frame) { return raw ? rawPicture(frame) : packet(frame); }

struct ClipCase {
  const char* name;
  uint32_t layout;
  uint32_t flags;  // constraint flags added to 0x14
  uint32_t sound;
  uint32_t frames;
  uint32_t seconds;  // partition duration
  uint32_t minIo = 1;
  uint32_t footerCap = 0;  // allocator cap (chunked footer)
  bool late = false;       // writes reported done only when the writer answers -16
  uint32_t alignment = 4096;
  bool raw = false;  // uncompressed ULVORAW pictures instead of ProRes
  uint64_t bitRate = 0;  // VBE data (bits per second) given to the builder
  bool distinguished = false;  // the header metadata is said to hold distinguished values
  bool streaming = false;  // ulvomxf_stream_create instead of ulvomxf_file_create
};

// One handle being written.
struct Writer {
  Sink sink;
  ulvomxf_file_t* file = nullptr;
  ulvomxf_cp_sizes_t sizes{};
  ulvomxf_audio_sample_sequence_t sequence{};
  uint32_t sound = 0;
  bool raw = false;
  uint64_t frames = 0;
  uint64_t lastCp = 0;  // offset of the last content package booked
  uint64_t askRemaining = 0;  // when set, the builder's estimate for this many bytes goes to builderRemaining
  uint64_t builderRemaining = 0;
  ulvomxf_status_t builderRemainingStatus = 0;
  std::function<void(ulvomxf_builder_t*)> onBuilder;  // called with the configured builder before it goes
  Writer() = default;
  Writer(const Writer&) = delete;
  ~Writer() { ulvomxf_close(file); }

  // Creates the handle; 0 or the failing status.
  ulvomxf_status_t create(const ClipCase& c) {
    if (source().packets.empty()) return ULVOMXF_ERR_NOT_INITIALIZED;  // also sets the library up
    uuidCounter() = 0;
    allocCap() = c.footerCap;
    sound = c.sound;
    raw = c.raw;
    sink.unit = c.minIo;
    sink.defer = c.late;
    ulvomxf_builder_t* b = ulvomxf_builder_create();
    if (!b) return ULVOMXF_ERR_ALLOCATION;
    ulvomxf_callbacks_t cb{};
    cb.write = &Sink::write;
    cb.reserve = &Sink::reserve;
    cb.generate_uuid = &uuid;
    cb.user = &sink;
    cb.min_io = c.minIo;
    if (c.footerCap) {
      cb.alloc = &cappedAlloc;
      cb.release = &cappedRelease;
    }
    const ulvomxf_alignments_t al{512, c.alignment, 0x14 | c.flags, 0, 1, 1};
    ulvomxf_identification_t id{};
    ulvomxf_cstr_ascii_to_utf16("ULVO", &id.company_name);
    ulvomxf_cstr_ascii_to_utf16("Dalvren Viewer", &id.product_name);
    ulvomxf_cstr_ascii_to_utf16("1.0.0", &id.version_string);
    ulvomxf_sound_essence_descriptor_t sd{};
    sd.sample_rate = {48000, 1};
    sd.quantization_bits = 24;
    sd.block_align = 3;
    sd.average_bytes_per_second = 144000;
    sd.locked = 1;
    ulvomxf_status_t st = ulvomxfb_callbacks(b, &cb);
    if (!st) st = ulvomxfb_file_layout(b, c.layout);
    if (!st) st = ulvomxfb_constraints_alignments_set(b, &al);
    if (!st) st = ulvomxfb_set_partition_duration(b, c.seconds);
    if (!st) st = ulvomxfb_identification_set_set(b, &id);
    if (!st) st = ulvomxfb_metadata_variants_set(b, 1, 0);
    ulvomxf_picture_essence_descriptor rawPd{};
    ulvomxf_image_essence_processing_subdescriptor_t processing{};
    if (c.raw) {
      rawPd.sample_rate = {25, 1};
      rawPd.stored_width = rawPd.sampled_width = rawPd.display_width = kRawWidth;
      rawPd.stored_height = rawPd.sampled_height = rawPd.display_height = kRawHeight;
      rawPd.aspect_ratio = {4, 3};
      rawPd.video_line_map[0] = 1;
      memcpy(rawPd.picture_essence_coding, ulvomxf_key_ulvoraw_essence_12_bit_coding.ul, 16);
      processing.cfa_layout.present = 1;
      ulvomxf_metadata_convert_bayer_pattern_to_cfa_layout(0x52474742, processing.cfa_layout.value);  // RGGB
      processing.flip = {1, 1};
      processing.flop = {1, 0};
      rawPd.image_essence_processing_subdescriptor = &processing;
    }
    if (!st) st = ulvomxfb_picture_essence_descriptor_set(b, c.raw ? &rawPd : &source().picture);
    if (!st) st = ulvomxfb_number_of_audio_streams_set(b, c.sound, c.sound);
    for (uint32_t i = 0; !st && i < c.sound; ++i) st = ulvomxfb_aes3_sound_essence_descriptor_set(b, i, &sd);
    if (!st && c.bitRate) st = ulvomxfb_vbe_data_set(b, c.bitRate, 0);
    if (!st && c.distinguished) st = ulvomxfb_metadata_distinguished_values_flag_set(b, 1);
    if (!st) st = ulvomxfb_essence_configuration_done_trigger(b);
    if (!st && askRemaining) builderRemainingStatus = ulvomxfb_get_remaining_frames(b, askRemaining, &builderRemaining);
    uint8_t umid[32];
    ulvomxf_fill_umid_smpte_header(umid);
    for (int i = 16; i < 32; ++i) umid[i] = static_cast<uint8_t>(0x40 + i);
    if (!st) file = c.streaming ? ulvomxf_stream_create(b, umid, &st) : ulvomxf_file_create(b, umid, &st);
    if (!st && onBuilder) onBuilder(b);
    ulvomxf_builder_destroy(b);
    if (st) return st;
    sink.file = file;
    const uint8_t when[8] = {0x07, 0xEA, 12, 15, 5, 0, 0, 0};
    ulvomxf_creation_time(file, when);
    ulvomxf_modification_time(file, when);
    if ((st = ulvomxf_cp_sizes(file, &sizes))) return st;
    return ulvomxf_setup_audio_sample_sequence(&sequence, 48000, 1, 25, 1);
  }

  // Retries a call while it answers -16, reporting the pending writes done in between when deferring.
  template <typename F>
  ulvomxf_status_t retry(F&& call) {
    ulvomxf_status_t st = call();
    for (int i = 0; st == ULVOMXF_ERR_BUFFER_BUSY && sink.defer && i < 100000; ++i) {
      sink.release();
      st = call();
    }
    return st;
  }

  ulvomxf_status_t start() {
    return retry([&] { return ulvomxf_start_clip(file, 25 * 3600); });
  }

  // The next frame: structures, picture and sound bytes, booking; the content package goes to the sink.
  ulvomxf_status_t addFrame(bool retrying = true) {
    const Bytes p = picture(raw, frames);
    Bytes buffer(p.size() + 65536, 0xEE);
    ulvomxf_cp_structures_t cp{};
    cp.cp.data = buffer.data();
    cp.cp.size = static_cast<uint32_t>(buffer.size());
    cp.video_bytes = static_cast<uint32_t>(p.size());
    const uint32_t samples = ulvomxf_audio_samples_of_frame(&sequence, frames);
    ulvomxf_status_t st = ulvomxf_add_cp_structures(file, &cp, samples);
    if (st) return st;
    memcpy(cp.video.data + sizes.video_hdr, p.data(), p.size());
    for (uint32_t i = 0; i < sound; ++i)
      for (uint32_t k = 0; k < samples * 3; ++k) cp.audio.data[i * sizes.audio_item_size + 20 + k] = soundByte(frames, i, k);
    ulvomxf_file_position_t at{};
    st = retrying ? retry([&] { return ulvomxf_add_frame(file, &cp, &at); }) : ulvomxf_add_frame(file, &cp, &at);
    if (st) return st;
    sink.put(static_cast<uint64_t>(at.offset), buffer.data(), cp.cp_length);
    lastCp = static_cast<uint64_t>(at.offset);
    ++frames;
    return ULVOMXF_OK;
  }

  ulvomxf_status_t finalize(uint64_t* total) {
    const ulvomxf_status_t st = retry([&] { return ulvomxf_finalize_clip(file, total); });
    sink.release();
    return st;
  }
};

// A whole clip; the file is cut at the reported length, as the caller of the writer does.
struct Clip {
  Bytes bytes;
  uint64_t total = 0;
  bool misaligned = false, reused = false;
  int64_t lastReserve = -1;
};

inline Clip writeClip(const ClipCase& c) {
  Clip out;
  Writer w;
  EXPECT_EQ(w.create(c), 0);
  if (!w.file) return out;
  EXPECT_EQ(w.start(), 0);
  for (uint32_t n = 0; n < c.frames; ++n) {
    const ulvomxf_status_t st = w.addFrame();
    EXPECT_EQ(st, 0) << n;
    if (st) return out;
  }
  EXPECT_EQ(w.finalize(&out.total), 0);
  EXPECT_GE(w.sink.bytes.size(), out.total);
  EXPECT_LT(w.sink.bytes.size(), out.total + c.minIo);
  w.sink.bytes.resize(out.total);
  out.bytes = w.sink.bytes;
  out.misaligned = w.sink.misaligned;
  out.reused = w.sink.reused;
  out.lastReserve = w.sink.lastReserve;
  return out;
}

// A partition pack as found in a file.
struct Pack {
  uint8_t kind = 0, status = 0;
  uint64_t thisPartition = 0, previous = 0, footer = 0, headerBytes = 0, indexBytes = 0, bodyOffset = 0;
  uint32_t indexSid = 0, bodySid = 0;
};

inline bool readPack(const Bytes& b, uint64_t at, Pack* p) {
  static const uint8_t prefix[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
  if (at + 108 > b.size() || memcmp(b.data() + at, prefix, 13) != 0) return false;
  const uint8_t* v = b.data() + at + 20;
  p->kind = b[at + 13];
  p->status = b[at + 14];
  p->thisPartition = be64(v + 8);
  p->previous = be64(v + 16);
  p->footer = be64(v + 24);
  p->headerBytes = be64(v + 32);
  p->indexBytes = be64(v + 40);
  p->indexSid = be32(v + 48);
  p->bodyOffset = be64(v + 52);
  p->bodySid = be32(v + 60);
  return true;
}

struct RipEntry {
  uint32_t sid;
  uint64_t offset;
};

inline std::vector<RipEntry> readRip(const Bytes& b) {
  std::vector<RipEntry> out;
  if (b.size() < 4) return out;
  const uint32_t length = be32(b.data() + b.size() - 4);
  if (length < 28 || length > b.size()) return out;
  const uint8_t* p = b.data() + b.size() - length;
  for (uint32_t i = 0; 20 + i * 12 + 12 <= length - 4; ++i) out.push_back({be32(p + 20 + i * 12), be64(p + 24 + i * 12)});
  return out;
}

// IndexDuration values (tag 3F0D) of the index table segments in [from, to).
inline std::vector<uint64_t> indexDurations(const Bytes& b, uint64_t from, uint64_t to) {
  static const uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                  0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
  std::vector<uint64_t> out;
  for (uint64_t at = from; at + 20 <= to && at + 20 <= b.size(); ++at) {
    if (memcmp(b.data() + at, key, 16) != 0 || b[at + 16] != 0x83) continue;
    const uint64_t length = uint64_t{b[at + 17]} << 16 | b[at + 18] << 8 | b[at + 19];
    for (uint64_t i = at + 20; i + 4 <= at + 20 + length && i + 4 <= b.size();) {
      const uint32_t tag = uint32_t{b[i]} << 8 | b[i + 1], len = uint32_t{b[i + 2]} << 8 | b[i + 3];
      if (tag == 0x3F0D && len == 8) out.push_back(be64(b.data() + i + 4));
      i += 4 + len;
    }
    at += 19 + length;
  }
  return out;
}

inline constexpr uint32_t kSegment = 24;  // frames per partition at 25/1 and one second

// Checks the partitions the random index pack lists against the layout.
inline void expectPartitions(const Bytes& out, const ClipCase& c) {
  const std::vector<RipEntry> rip = readRip(out);
  ASSERT_GE(rip.size(), 3u);
  EXPECT_EQ(rip.front().sid, 0u);
  EXPECT_EQ(rip.front().offset, 0u);
  const bool linear = (c.flags & 0x02) || c.layout == ULVOMXF_LAYOUT_TRIADS;
  Pack header, footer;
  ASSERT_TRUE(readPack(out, 0, &header));
  ASSERT_TRUE(readPack(out, rip.back().offset, &footer));
  // Statuses: header partition open (1) while written and in linear files; closed complete (4) or,
  // with distinguished values, open complete (1) once rewritten; footer 4, or 2 with metadata holding
  // distinguished values; header repetitions 1 with distinguished values.
  const bool dv = c.distinguished;
  EXPECT_EQ(header.kind, 2);
  EXPECT_EQ(header.status, linear || dv ? 1 : 4) << "linear files leave the header partition open";
  EXPECT_EQ(header.footer, linear ? 0 : rip.back().offset);
  EXPECT_EQ(footer.kind, 4);
  EXPECT_EQ(footer.status, linear && dv ? 2 : 4);
  EXPECT_EQ(footer.thisPartition, rip.back().offset);
  EXPECT_EQ(footer.footer, rip.back().offset);
  EXPECT_EQ(footer.bodySid, 0u);
  EXPECT_EQ(footer.headerBytes != 0, linear) << "the footer repeats the header metadata of linear files";
  EXPECT_EQ(footer.previous, rip[rip.size() - 2].offset);
  std::vector<Pack> body;
  for (size_t i = 1; i + 1 < rip.size(); ++i) {
    Pack p;
    ASSERT_TRUE(readPack(out, rip[i].offset, &p)) << i;
    EXPECT_EQ(p.kind, 3) << i;
    EXPECT_EQ(p.status, p.headerBytes && dv ? 1 : 4) << i;
    EXPECT_EQ(p.thisPartition, rip[i].offset) << i;
    EXPECT_EQ(p.previous, rip[i - 1].offset) << i;
    EXPECT_EQ(p.bodySid, rip[i].sid) << i;
    body.push_back(p);
  }
  const uint64_t segments = (c.frames + kSegment - 1) / kSegment;
  if (c.layout == ULVOMXF_LAYOUT_TRIADS) {
    // Essence partition, then per further segment index / header repetition / essence; at the end the
    // last index partition and the closing header repetition. Constant sizes: index partition and
    // essence partition, then per further segment header repetition / index / essence; at the end the
    // closing header repetition.
    const size_t expected = c.raw ? 3 * std::max<uint64_t>(segments, 1) : c.frames ? 1 + 3 * (segments - 1) + 2 : 2;
    ASSERT_EQ(body.size(), expected);
    for (size_t i = 0; i < body.size(); ++i) {
      static const size_t kConstant[3] = {1, 0, 2};
      const size_t phase = c.raw ? kConstant[i % 3] : c.frames == 0 && i == 1 ? 2 : i % 3;
      const char* what = phase == 0 ? "essence" : phase == 1 ? "index" : "header";
      EXPECT_EQ(body[i].bodySid, phase == 0 ? 1u : 0u) << i << " " << what;
      EXPECT_EQ(body[i].indexBytes != 0, phase == 1) << i << " " << what;
      EXPECT_EQ(body[i].headerBytes != 0, phase == 2) << i << " " << what;
      if (phase != 0) {
        EXPECT_EQ(body[i].bodyOffset, 0u) << i << " " << what;
      }
    }
    EXPECT_NE(footer.indexBytes, 0u);
  } else {
    for (const Pack& p : body) EXPECT_EQ(p.headerBytes, 0u);
    EXPECT_EQ(body.front().bodySid, 1u);
  }
  if (c.layout == ULVOMXF_LAYOUT_TRIADS || c.layout == ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED) {
    // The footer holds the index of every segment.
    const uint64_t from = rip.back().offset + 20;
    const std::vector<uint64_t> durations = indexDurations(out, from, out.size());
    ASSERT_EQ(durations.size(), c.raw ? 1 : std::max<uint64_t>(segments, 1));
    uint64_t sum = 0;
    for (uint64_t d : durations) sum += d;
    EXPECT_EQ(sum, c.frames);
    EXPECT_EQ(footer.indexSid, 2u);
  }
}

// Opens the clip through our reader and compares every frame's picture and sound bytes.
inline void expectReadsBack(const Bytes& out, uint64_t frames, uint32_t sound, bool raw = false) {
  MemoryFile written;
  written.bytes = out;
  ulvomxf_callbacks_t cb = written.callbacks();
  ulvomxf_status_t status = -99;
  ulvomxf_file_t* back = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_VERIFY_FRAMES, &status);
  ASSERT_NE(back, nullptr) << ulvomxf_strerror(status);
  EXPECT_EQ(status, 0);
  uint64_t duration = 0, start = 0;
  ulvomxf_get_clip_duration(back, &duration);
  ulvomxf_get_start_timecode(back, &start);
  EXPECT_EQ(duration, frames);
  EXPECT_EQ(start, 25u * 3600);
  ulvomxf_audio_sample_sequence_t seq{};
  ulvomxf_setup_audio_sample_sequence(&seq, 48000, 1, 25, 1);
  for (uint64_t f = 0; f < frames; ++f) {
    const Bytes p = picture(raw, f);
    uint64_t off = 0;
    uint32_t len = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(back, f, &off, &len), 0) << f;
    ASSERT_EQ(len, p.size()) << f;
    ASSERT_LE(off + len, out.size());
    EXPECT_EQ(memcmp(out.data() + off, p.data(), len), 0) << f;
    for (uint32_t i = 0; i < sound; ++i) {
      uint64_t so = 0;
      uint32_t sl = 0;
      ASSERT_EQ(ulvomxf_get_audio_frame_span(back, f, i, &so, &sl), 0) << f << " " << i;
      ASSERT_EQ(sl, ulvomxf_audio_samples_of_frame(&seq, f) * 3);
      ASSERT_LE(so + sl, out.size());
      bool same = true;
      for (uint32_t k = 0; k < sl; ++k) same = same && out[so + k] == soundByte(f, i, k);
      EXPECT_TRUE(same) << f << " " << i;
    }
  }
  uint64_t off = 0;
  uint32_t len = 0;
  EXPECT_NE(ulvomxf_get_video_frame_span(back, frames, &off, &len), 0);
  ulvomxf_close(back);
}

}  // namespace harness
