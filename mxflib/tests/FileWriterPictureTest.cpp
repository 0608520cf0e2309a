// Clips of every picture kind the writer knows, in the layouts each allows, read back by our reader and
// by ffprobe, ffmpeg and mediainfo.
#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

#include "FfprobeReport.h"
#include "core/FileInternal.h"
#include "ulvomxf_support/MemoryFile.h"
#include "write/WriterInternal.h"
#include "WriterTestSupport.h"

using mxfsupport::MemoryFile;

namespace {

using namespace writertest;

// CoreSets: ULVOCORE CBE with the clip metadata sets variant, so with its three sub-descriptors.
enum class Kind { RawCbe, RawVrx, CoreCbe, CoreVbe, Mpeg, CoreSets, RawSets };

// Separates the kinds whose pictures all have one byte count from the rest. frame() takes its
// sizes from this, descriptorOf() its coding key, and makeBuilder() decides by it whether to give
// a bit rate, so a new kind has to be sorted here first.
bool constantSize(Kind k) { return k == Kind::RawCbe || k == Kind::CoreCbe || k == Kind::CoreSets || k == Kind::RawSets; }

// The value the reader must report for a kind. The two kinds with clip sets share the result of
// their plain counterparts, because they differ in metadata and not in essence.
uint32_t pictureType(Kind k) {
  switch (k) {
    case Kind::RawCbe:
    case Kind::RawSets: return ULVOMXF_PICTURE_ULVORAW;
    case Kind::RawVrx: return ULVOMXF_PICTURE_ULVORAW_VRX;
    case Kind::CoreCbe:
    case Kind::CoreSets: return ULVOMXF_PICTURE_ULVOCORE_CBE;
    case Kind::CoreVbe: return ULVOMXF_PICTURE_ULVOCORE_VBE;
    case Kind::Mpeg: return ULVOMXF_PICTURE_MPEG;
  }
  // Reached only by a value outside the enumerators; with no default label the compiler can still
  // warn when a new kind lacks a case.
  return 0;
}

// Small pictures keep the clips short: at 12 bits a raw one takes 64 * 32 * 12 / 8 = 3072 bytes.
constexpr uint32_t kWidth = 64, kHeight = 32;
constexpr uint32_t kCoreSize = 5000;

// MPEG-2 422P@HL long-GOP frames made by ffmpeg, with their index values and picture descriptor.
const FfmpegSource& mpegSource() {
  // The function-local static loads the source once, on the first call, and later calls share it.
  // That first call has to come after the test's check for ffmpeg. The lambda lets the descriptor
  // be changed before the object becomes const.
  static const FfmpegSource s = [] {
    FfmpegSource r = loadFfmpegSource("picture_mpeg_source", "size=1920x1080:rate=25",
                                      "-c:v mpeg2video -profile:v 0 -level:v 2 -pix_fmt yuv422p -g 6 -bf 2 -b:v 20M "
                                      "-maxrate 50M -bufsize 36M",
                                      30);
    // descriptorOf() copies this descriptor whole, so the coding key has to be in place here.
    memcpy(r.picture.picture_essence_coding, ulvomxf_key_mpeg_2_422p_hl_long_gop.ul, 16);
    return r;
  }();
  return s;
}

// The picture bytes of frame n.
Bytes frame(Kind k, uint64_t n) {
  // Clips longer than the source start over at its first packet. writeClip() wraps the index
  // entries in the same way, which keeps picture and index values paired.
  if (k == Kind::Mpeg) return mpegSource().packets[n % mpegSource().packets.size()];
  // Raw pictures take 3072 bytes and constant-size ULVOCORE ones 5000. The variable kinds cycle
  // through seven sizes from 900 to 1722: frame 3 has 900 + 137 * 3 = 1311 bytes and frame 7 is
  // back at 900.
  uint64_t size = k == Kind::RawCbe || k == Kind::RawSets ? kWidth * kHeight * 12 / 8 : constantSize(k) ? kCoreSize : 900 + 137 * (n % 7);
  Bytes b(size);
  // Frame, position and kind all enter the pattern, so a picture that is shifted or swapped with
  // its neighbour fails the comparison. Byte 2 of frame 1 of RawVrx is 31 + 14 + 1 = 46; larger
  // sums keep their low eight bits.
  for (uint64_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(n * 31 + i * 7 + static_cast<int>(k));
  return b;
}

// The caller's picture descriptor of a kind; its processing block lives on the heap and is freed as
// soon as the builder has taken the descriptor.
struct Descriptor {
  // Holds raw pointers into the blocks owned by the members below. Returning a Descriptor by value
  // keeps them valid, since the blocks stay where they are on the heap, but d must not be used
  // after its Descriptor is gone.
  ulvomxf_picture_essence_descriptor d{};
  std::unique_ptr<ulvomxf_image_essence_processing_subdescriptor_t> processing;
  std::unique_ptr<ulvomxf_texture_processing_subdescriptor_t> texture;
  std::unique_ptr<ulvomxf_clip_subdescriptor_t> clip;
};

// What the ULVOCORE sub-descriptors need: levels and the base image, a first-generation texture block
// and a clip block with one look.
void fillClipSets(Descriptor& r, Kind k) {
  // The processing block must already exist: descriptorOf() allocates it before calling here,
  // while the texture and clip blocks are made below.
  ulvomxf_image_essence_processing_subdescriptor_t& p = *r.processing;
  memcpy(p.key, (k == Kind::RawSets ? ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor
                                    : ulvomxf_key_ulvocore_picture_essence_processing_subdescriptor).ul, 16);
  p.black_level_offset = {1, 256};
  p.max_sample_value = {1, 4095};
  // The base image is twice the stored picture in each direction, 128 by 64, with no offset. The
  // distinct width lets the read-back test tell it from the stored width of 64.
  const uint32_t base[6] = {kWidth * 2, kHeight * 2, kWidth * 2, kHeight * 2, 0, 0};
  // Paired with base by position, so both lists must keep the same order: stored size, sampled
  // size, then offsets.
  ulvomxf_opt_u32_t* fields[6] = {&p.base_image_stored_width,  &p.base_image_stored_height,   &p.base_image_sampled_width,
                                  &p.base_image_sampled_height, &p.base_image_sampled_x_offset, &p.base_image_sampled_y_offset};
  for (int i = 0; i < 6; ++i) *fields[i] = {1, base[i]};
  r.texture = std::make_unique<ulvomxf_texture_processing_subdescriptor_t>();
  // The key names the first-generation block, so the values have to go into u.gen1; the two must
  // be changed together.
  memcpy(r.texture->key, ulvomxf_key_texture_gen1_processing_subdescriptor.ul, 16);
  r.texture->texture_applied = 1;
  r.texture->u.gen1.noise_reduction_mode = 2;
  r.texture->u.gen1.image_sharpness = 1.5f;
  r.clip = std::make_unique<ulvomxf_clip_subdescriptor_t>();
  memcpy(r.clip->key, ulvomxf_key_clip_subdescriptor.ul, 16);
  r.clip->sensor_characteristics.sensor_pixel_pitch = 6.25f;
  r.clip->sensor_characteristics.sensor_acquisition_rectangle = {0, 0, kWidth * 2, kHeight * 2};
  r.clip->color_processing.white_balance_applied = 1;
  r.clip->color_processing.cdl_saturation = 1.1f;
  // Plain pointers without ownership; r keeps both blocks alive until it is destroyed.
  r.d.texture_processing_subdescriptor = r.texture.get();
  r.d.clip_subdescriptor = r.clip.get();
}

// Builds the descriptor afresh on each call, so the read-back test can ask for a second copy to
// compare with. MPEG takes the descriptor of the ffmpeg source and leaves the three owned blocks
// null; texture and clip are filled only for the kinds with clip sets.
Descriptor descriptorOf(Kind k) {
  Descriptor r;
  if (k == Kind::Mpeg) {
    r.d = mpegSource().picture;
    return r;
  }
  ulvomxf_picture_essence_descriptor& d = r.d;
  d.sample_rate = {25, 1};
  d.stored_width = d.sampled_width = d.display_width = kWidth;
  d.stored_height = d.sampled_height = d.display_height = kHeight;
  d.aspect_ratio = {2, 1};
  d.video_line_map[0] = 1;
  // The order of the conditions matters: constantSize() is also true for the raw kinds, so they
  // have to be picked out before it. What remains for the last branch is CoreVbe, as MPEG has
  // already returned.
  const ulvomxf_key_t& coding = k == Kind::RawCbe || k == Kind::RawSets ? ulvomxf_key_ulvoraw_essence_12_bit_coding
                                : k == Kind::RawVrx ? ulvomxf_key_ulvoraw_essence_12_bit_high_density_coding
                                : constantSize(k)   ? ulvomxf_key_ulvocore_cbe_standard_profile
                                                    : ulvomxf_key_ulvocore_vbe_standard_profile;
  memcpy(d.picture_essence_coding, coding.ul, 16);
  r.processing = std::make_unique<ulvomxf_image_essence_processing_subdescriptor_t>();
  r.processing->cfa_layout.present = 1;
  ulvomxf_metadata_convert_bayer_pattern_to_cfa_layout(0x52474742, r.processing->cfa_layout.value);  // RGGB
  r.processing->flip = {1, 1};
  r.processing->flop = {1, 0};
  d.image_essence_processing_subdescriptor = r.processing.get();
  // Runs after the processing block is allocated and linked, because it adds to that same block.
  if (k == Kind::CoreSets || k == Kind::RawSets) fillClipSets(r, k);
  return r;
}

// One clip to write. The table fills the members by position, so their order is part of the table.
// Frames and partitionSeconds work together: 30 frames at 25 fps last 1.2 seconds and outrun a
// partition duration of 1, while 5 frames stay far inside one of 10.
struct Case {
  const char* name;
  Kind kind;
  uint32_t layout;
  uint32_t sound;
  uint32_t frames;
  uint32_t partitionSeconds;
  uint32_t flags = 0x04;  // alignment constraint flags
  // Values of 1 ask for no alignment, since every offset is a multiple of 1.
  uint32_t startAlignment = 1, endAlignment = 1;
  bool copyOut = false;  // content packages the library reaches only through copy_out
};

// copy_out of the caller's content-package memory: the buffer's user pointer names the bytes.
int copyOut(ulvomxf_media_buffer_t*, uint64_t offset, const void* source, uint32_t length, void* user) {
  // The user pointer has to be the address of a Bytes object, as writeClip() sets it, and not of
  // the bytes themselves.
  auto* bytes = static_cast<Bytes*>(user);
  // The first test keeps the subtraction in the second from wrapping, and subtracting avoids an
  // overflow of offset + length. With 100 bytes, offset 90 and length 20, 20 is more than the 10
  // left and the copy is refused.
  if (offset > bytes->size() || length > bytes->size() - offset) return -1;
  memcpy(bytes->data() + offset, source, length);
  return 0;
}

// Returns a builder with its settings made but the configuration not yet declared done, so a test
// can still replace settings before it triggers that step. The caller destroys the builder. On
// failure the result is null and nothing is left to free.
ulvomxf_builder_t* makeBuilder(Sink& sink, const Case& c) {
  initLibrary();
  ulvomxf_builder_t* b = ulvomxf_builder_create();
  if (!b) return nullptr;
  ulvomxf_callbacks_t cb = callbacks(sink);
  // Set for every case; which path a content package takes is decided later, by whether its data
  // pointer is null.
  cb.copy_out = &copyOut;
  // The 512 comes back in the read-back test as the KAG of the first body partition, unless the
  // picture values are aligned instead.
  const ulvomxf_alignments_t al{512, 4096, c.flags, 0, c.startAlignment, c.endAlignment};
  const ulvomxf_identification_t id = identification();
  const ulvomxf_sound_essence_descriptor_t sound = sound48k();
  const bool mpeg = c.kind == Kind::Mpeg;
  // The chain stops at the first call that fails, and the steps below then do nothing. The
  // metadata variant is 2 for MPEG, 3 for the kinds with clip sets and 1 for the others.
  bool ok = ulvomxfb_callbacks(b, &cb) == 0 && ulvomxfb_file_layout(b, c.layout) == 0 &&
            ulvomxfb_constraints_alignments_set(b, &al) == 0 && ulvomxfb_set_partition_duration(b, c.partitionSeconds) == 0 &&
            ulvomxfb_identification_set_set(b, &id) == 0 &&
            ulvomxfb_metadata_variants_set(b, mpeg ? 2 : c.kind == Kind::CoreSets || c.kind == Kind::RawSets ? 3 : 1, mpeg ? 2 : 0) == 0 &&
            ulvomxfb_number_of_audio_streams_set(b, c.sound, c.sound) == 0;
  {
    // The scope ends before the configuration is declared done, so a builder that kept these
    // pointers would be left with freed memory.
    Descriptor d = descriptorOf(c.kind);
    ok = ok && ulvomxfb_picture_essence_descriptor_set(b, &d.d) == 0;
  }  // the caller's blocks are gone from here on
  // Comes after the stream count is set; each stream gets the same descriptor under its own index.
  for (uint32_t i = 0; ok && i < c.sound; ++i) ok = ulvomxfb_aes3_sound_essence_descriptor_set(b, i, &sound) == 0;
  // Kinds without a constant size give a bit rate from which room can be estimated.
  if (ok && !constantSize(c.kind)) ok = ulvomxfb_vbe_data_set(b, 50000000, 0) == 0;
  // Only ULVOCORE is told its picture size. For raw pictures the library arrives at 3072 bytes
  // without it, which ConstantSizePicturesMustHaveTheirSize checks.
  if (ok && (c.kind == Kind::CoreCbe || c.kind == Kind::CoreSets)) ok = ulvomxfb_cbe_image_size_set(b, kCoreSize) == 0;
  if (!ok) {
    ulvomxf_builder_destroy(b);
    return nullptr;
  }
  return b;
}

constexpr uint64_t kStart = 90000;  // 01:00:00:00 at 25 fps

// Writes a whole clip into memory and returns its bytes, or none if the builder or file could not
// be made. For each frame the library lays out the content package, the test fills in picture and
// sound, the library assigns a file position, and the test stores the package there.
Bytes writeClip(const Case& c) {
  // The counter is shared between clips; without the restart a second run of the same case could
  // not be expected to give equal bytes.
  uuidCounter() = 0;
  Sink sink;
  ulvomxf_builder_t* b = makeBuilder(sink, c);
  EXPECT_NE(b, nullptr);
  if (!b) return {};
  EXPECT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
  uint8_t umid[32];
  clipUmid(umid);
  // A start value that is not success, so the check below fails if the call leaves the status
  // alone.
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* f = ulvomxf_file_create(b, umid, &st);
  // Destroyed before the result is looked at, which frees it on both paths and shows that the file
  // lives on without its builder.
  ulvomxf_builder_destroy(b);
  EXPECT_EQ(st, 0);
  if (!f) return {};
  sink.file = f;
  // A fixed time instead of the clock, again so that two runs give the same bytes.
  const uint8_t when[8] = {0x07, 0xEA, 12, 15, 5, 0, 0, 0};
  EXPECT_EQ(ulvomxf_creation_time(f, when), 0);
  EXPECT_EQ(ulvomxf_modification_time(f, when), 0);
  if (c.kind == Kind::Mpeg) {
    // XDCAM files carry their XML clip metadata in the header; other readers skip it.
    static const char xml[] = "<?xml version=\"1.0\"?><NonRealTimeMeta/>";
    // The length leaves out the terminating zero, which is not part of the XML. The cast is needed
    // because the block's pointer is not const.
    const ulvomxf_data_block_t block{sizeof xml - 1, reinterpret_cast<uint8_t*>(const_cast<char*>(xml))};
    EXPECT_EQ(ulvomxf_clip_xml_metadata_set(f, &block), 0);
  }
  EXPECT_EQ(ulvomxf_start_clip(f, kStart), 0);
  ulvomxf_cp_sizes_t z{};
  EXPECT_EQ(ulvomxf_cp_sizes(f, &z), 0);
  ulvomxf_audio_sample_sequence_t seq{};
  // At 48000 samples and 25 frames a second, each frame gets 48000 / 25 = 1920 samples.
  ulvomxf_setup_audio_sample_sequence(&seq, 48000, 1, 25, 1);
  for (uint32_t n = 0; n < c.frames; ++n) {
    const Bytes p = frame(c.kind, n);
    // The extra 65536 bytes make room for headers, sound and padding around the picture. The fill
    // value is not zero, so bytes that nobody wrote stand out.
    Bytes buffer(p.size() + 65536, 0xEE);
    ulvomxf_cp_structures_t cp{};
    // A null data pointer sends the library through copyOut(), which finds the same buffer by its
    // user pointer. The buffer therefore ends up filled in either case, and the code below need
    // not tell them apart.
    cp.cp.data = c.copyOut ? nullptr : buffer.data();
    cp.cp.user = c.copyOut ? &buffer : nullptr;
    cp.cp.size = static_cast<uint32_t>(buffer.size());
    cp.video_bytes = static_cast<uint32_t>(p.size());
    if (c.kind == Kind::Mpeg) {
      const ulvomxf_index_data_t& e = mpegSource().index[n % mpegSource().index.size()];
      cp.temporal_offset = static_cast<int8_t>(e.temporal_offset);
      cp.key_frame_offset = static_cast<int8_t>(e.key_frame_offset);
      cp.flags = e.flags;
    }
    const uint32_t samples = ulvomxf_audio_samples_of_frame(&seq, n);
    // Has to come before the sound is filled in, because it sets audio_start, and before the
    // package is stored, because it sets cp_length.
    EXPECT_EQ(ulvomxf_add_cp_structures(f, &cp, samples), 0) << n;
    // A total other than zero promises one length for every content package, so each is held to
    // it.
    if (z.total) {
      EXPECT_EQ(cp.cp_length, z.total) << n;
    }
    EXPECT_EQ(cp.video.data == nullptr, c.copyOut);
    // The picture value begins behind the package header and the picture's own header. It goes
    // straight into the buffer, with or without copy_out.
    memcpy(buffer.data() + z.header_len + z.video_hdr, p.data(), p.size());
    // Items of the streams lie audio_item_size apart, and the samples begin 20 bytes into each. A
    // sample takes 3 bytes, so 1920 samples fill 5760.
    for (uint32_t i = 0; i < c.sound; ++i)
      for (uint32_t k = 0; k < samples * 3; ++k) buffer[cp.audio_start + i * z.audio_item_size + 20 + k] = soundByte(n, i, k);
    ulvomxf_file_position_t at{};
    EXPECT_EQ(ulvomxf_add_frame(f, &cp, &at), 0) << n;
    // The package itself is stored by the caller at the offset just returned; only cp_length bytes
    // of the larger buffer belong to it.
    sink.put(static_cast<uint64_t>(at.offset), buffer.data(), cp.cp_length);
  }
  uint64_t total = 0;
  EXPECT_EQ(ulvomxf_finalize_clip(f, &total), 0);
  // The library's idea of the file length must match what really reached the sink.
  EXPECT_EQ(total, sink.bytes.size());
  ulvomxf_close(f);
  return sink.bytes;
}

// Carries nothing but the parameter type. Plain tests may use the same suite name, because the
// instantiated suite is registered with its prefix, as Clips/FileWriterPicture.
class FileWriterPicture : public ::testing::TestWithParam<Case> {};

// Checks the bytes in stages: equal across runs and memory paths, then read back by our reader,
// then by the external tools where installed. Expected essence is generated anew by frame() and
// soundByte(), not kept from the writing.
TEST_P(FileWriterPicture, ReadsBackWithTheSameEssence) {
  const Case& c = GetParam();
  if (c.kind == Kind::Mpeg) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
    if (!ulvomxf_key_mpeg_video_descriptor.writer) GTEST_SKIP() << "the MPEG video descriptor writer is not attached yet";
    // The number of frames asked of ffmpeg. An empty list must not get past here, as frame() takes
    // the frame number modulo its size.
    ASSERT_EQ(mpegSource().packets.size(), 30u);
  }
  // Our reader takes ULVORAW sub-descriptors as such only beside the clip metadata sets.
  if (c.kind == Kind::RawSets && !ulvomxf_key_clip_descriptive_metadata_framework.writer)
    GTEST_SKIP() << "the clip descriptive metadata framework writer is not attached yet";
  const Bytes out = writeClip(c);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(writeClip(c), out) << "two runs write different bytes";
  if (c.copyOut) {
    // Same case with only the memory path changed, so a difference can come from nothing else.
    Case inMemory = c;
    inMemory.copyOut = false;
    EXPECT_EQ(writeClip(inMemory), out) << "copy_out writes other bytes than host memory";
  }

  const Opened written(out, ULVOMXF_OPEN_LENIENT | ULVOMXF_OPEN_VERIFY_FRAMES);
  ulvomxf_file_t* back = written.handle;
  ASSERT_NE(back, nullptr) << ulvomxf_strerror(written.status);
  // Checked besides the handle, so a file that opens but reports a problem fails too.
  EXPECT_EQ(written.status, 0);
  uint64_t duration = 0, start = 0;
  ulvomxf_get_clip_duration(back, &duration);
  ulvomxf_get_start_timecode(back, &start);
  EXPECT_EQ(duration, c.frames);
  EXPECT_EQ(start, kStart);
  uint32_t pictureKind = 0, soundKind = 0;
  ASSERT_EQ(ulvomxf_get_essence_types(back, &pictureKind, &soundKind), 0);
  EXPECT_EQ(pictureKind, pictureType(c.kind));
  EXPECT_EQ(soundKind, c.sound ? 4u : 0u);
  if (c.kind == Kind::CoreSets || c.kind == Kind::RawSets) {
    // The sub-descriptors came back with the values given.
    const ulvomxf_picture_essence_descriptor* pd = nullptr;
    ASSERT_EQ(ulvomxf_picture_essence_descriptor_get(back, &pd), 0);
    ASSERT_NE(pd, nullptr);
    // Its texture block exists only for the kinds with clip sets, which the condition above
    // ensures.
    const Descriptor given = descriptorOf(c.kind);
    ASSERT_NE(pd->image_essence_processing_subdescriptor, nullptr);
    EXPECT_EQ(pd->image_essence_processing_subdescriptor->black_level_offset.value, 256u);
    // Only the ULVOCORE processing sub-descriptor carries the base image.
    if (c.kind == Kind::CoreSets) {
      EXPECT_EQ(pd->image_essence_processing_subdescriptor->base_image_stored_width.value, kWidth * 2);
    }
    ASSERT_NE(pd->texture_processing_subdescriptor, nullptr);
    EXPECT_EQ(memcmp(pd->texture_processing_subdescriptor->key, given.texture->key, 16), 0);
    EXPECT_EQ(pd->texture_processing_subdescriptor->u.gen1.noise_reduction_mode, 2);
    ASSERT_NE(pd->clip_subdescriptor, nullptr);
    EXPECT_EQ(pd->clip_subdescriptor->sensor_characteristics.sensor_acquisition_rectangle.width, kWidth * 2);
    EXPECT_EQ(pd->clip_subdescriptor->color_processing.cdl_saturation, 1.1f);
  }
  ulvomxf_audio_sample_sequence_t seq{};
  ulvomxf_setup_audio_sample_sequence(&seq, 48000, 1, 25, 1);
  for (uint64_t f = 0; f < c.frames; ++f) {
    const Bytes p = frame(c.kind, f);
    uint64_t off = 0;
    uint32_t len = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(back, f, &off, &len), 0) << f;
    // The lengths must agree before memcmp runs, or it would read past the end of p; the next
    // check does the same for the file's bytes.
    ASSERT_EQ(len, p.size()) << f;
    ASSERT_LE(off + len, out.size());
    EXPECT_EQ(off % c.startAlignment, 0u) << f;
    EXPECT_EQ(memcmp(out.data() + off, p.data(), len), 0) << f;
    for (uint32_t i = 0; i < c.sound; ++i) {
      uint64_t so = 0;
      uint32_t sl = 0;
      ASSERT_EQ(ulvomxf_get_audio_frame_span(back, f, i, &so, &sl), 0) << f << " " << i;
      ASSERT_EQ(sl, ulvomxf_audio_samples_of_frame(&seq, f) * 3);
      ASSERT_LE(so + sl, out.size());
      // Gathered into one flag, so a damaged frame gives one failure instead of up to 5760.
      bool same = true;
      for (uint32_t k = 0; k < sl; ++k) same = same && out[so + k] == soundByte(f, i, k);
      EXPECT_TRUE(same) << f << " " << i;
    }
  }
  // Body partitions give KAG 1 when the picture values rather than the items are aligned.
  ASSERT_GT(back->partition_count, 0u);
  const uint8_t* pack = out.data() + back->partition_offsets[0];
  // Four bytes with the highest first: 00 00 02 00 gives 512. The first is widened to uint32_t
  // because shifting it by 24 as an int could reach the sign bit.
  const uint32_t kag = uint32_t{pack[24]} << 24 | pack[25] << 16 | pack[26] << 8 | pack[27];
  EXPECT_EQ(kag, (c.flags & 0x10) && c.startAlignment > 1 ? 1u : 512u);

  // Without ffmpeg the case ends here on the strength of the checks above, before a temporary file
  // is made.
  if (!haveFfmpeg()) return;
  // The case name and process number keep tests that run at the same time from sharing a file.
  const std::string path = ::testing::TempDir() + "picture_" + c.name + "_" + std::to_string(getpid()) + ".mxf";
  save(path, out);
  // One ffprobe run. ffmpeg knows the MPEG codec only; of the others it reads the structure.
  const bool mpeg = c.kind == Kind::Mpeg;
  const FfprobeReport probe = FfprobeReport::of(path, mpeg, mpeg);
  ASSERT_TRUE(probe.ok);
  char seconds[32];
  // Formatted with six decimals because the comparison is between strings: 5 frames give 5 / 25 =
  // 0.200000.
  snprintf(seconds, sizeof seconds, "%.6f", c.frames / 25.0);
  EXPECT_EQ(probe.duration, seconds);
  EXPECT_EQ(probe.timecode, "01:00:00:00");
  const FfprobeReport::Stream* video = probe.firstVideo();
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->frameRate, "25/1");
  if (mpeg) {
    // One size per line in file order, the form in which the report returns them.
    std::ostringstream sizes;
    for (uint32_t f = 0; f < c.frames; ++f) sizes << frame(c.kind, f).size() << "\n";
    EXPECT_EQ(probe.videoPacketSizes(), sizes.str());
    EXPECT_EQ(video->codecName, "mpeg2video");
    EXPECT_EQ(video->readFrames, static_cast<int64_t>(c.frames));
    const std::vector<std::string> md5 = probe.videoMd5();
    // Must stop the test on a mismatch, since the loop indexes md5 by frame.
    ASSERT_EQ(md5.size(), c.frames);
    for (uint32_t f = 0; f < c.frames; ++f) EXPECT_EQ(" " + md5[f], mpegSource().md5[f % mpegSource().md5.size()]) << f;  // framemd5 pads its columns
  }
  if (haveMediainfo()) {
    // Error output joins the text that is searched, so it shows in the failure message.
    const std::string info = run("mediainfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("MXF"), std::string::npos) << info;
    if (c.kind == Kind::Mpeg) {
      EXPECT_NE(info.find("MPEG Video"), std::string::npos) << info;
    }
  }
  // A failed ASSERT returns before this line and leaves the file behind for inspection.
  std::remove(path.c_str());
}

// Names become test name suffixes, so they must be unique and made of letters, digits and
// underscores. Of the cases aligned on 4096, those with flags 0x14 expect a KAG of 1 in the
// read-back test, while the one with 0x04 keeps 512.
INSTANTIATE_TEST_SUITE_P(
    Clips, FileWriterPicture,
    ::testing::Values(Case{"raw_header_index", Kind::RawCbe, ULVOMXF_LAYOUT_SINGLE_HEADER, 0, 5, 10},
                      Case{"raw_header_index_sound", Kind::RawCbe, ULVOMXF_LAYOUT_SINGLE_HEADER, 2, 5, 10},
                      Case{"raw_single_body", Kind::RawCbe, ULVOMXF_LAYOUT_SINGLE_BODY, 0, 5, 10},
                      Case{"raw_single_body_sound", Kind::RawCbe, ULVOMXF_LAYOUT_SINGLE_BODY, 2, 5, 10},
                      Case{"raw_segmented", Kind::RawCbe, ULVOMXF_LAYOUT_SEGMENTED, 2, 30, 1},
                      Case{"raw_repeated", Kind::RawCbe, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0, 30, 1},
                      Case{"vrx_segmented", Kind::RawVrx, ULVOMXF_LAYOUT_SEGMENTED, 0, 5, 10},
                      Case{"vrx_segmented_sound", Kind::RawVrx, ULVOMXF_LAYOUT_SEGMENTED, 2, 60, 1},
                      Case{"vrx_repeated_sound", Kind::RawVrx, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 2, 5, 10},
                      Case{"core_cbe_header_index_sound", Kind::CoreCbe, ULVOMXF_LAYOUT_SINGLE_HEADER, 2, 5, 10},
                      Case{"core_cbe_single_body", Kind::CoreCbe, ULVOMXF_LAYOUT_SINGLE_BODY, 0, 5, 10},
                      Case{"core_cbe_segmented", Kind::CoreCbe, ULVOMXF_LAYOUT_SEGMENTED, 0, 5, 10},
                      Case{"core_cbe_repeated_sound", Kind::CoreCbe, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 2, 5, 10},
                      Case{"core_clip_sets_single_body_sound", Kind::CoreSets, ULVOMXF_LAYOUT_SINGLE_BODY, 2, 5, 10},
                      Case{"raw_clip_sets_header_index", Kind::RawSets, ULVOMXF_LAYOUT_SINGLE_HEADER, 0, 5, 10},
                      Case{"core_vbe_segmented_sound", Kind::CoreVbe, ULVOMXF_LAYOUT_SEGMENTED, 2, 5, 10},
                      Case{"core_vbe_repeated", Kind::CoreVbe, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0, 60, 1},
                      // Picture value on 4096 by padding after the key (CBE) or by the header length.
                      Case{"raw_header_index_sound_aligned", Kind::RawCbe, ULVOMXF_LAYOUT_SINGLE_HEADER, 2, 5, 10, 0x04, 4096, 512},
                      Case{"core_cbe_segmented_essence_aligned", Kind::CoreCbe, ULVOMXF_LAYOUT_SEGMENTED, 0, 5, 10, 0x14, 4096, 512},
                      Case{"vrx_segmented_sound_essence_aligned", Kind::RawVrx, ULVOMXF_LAYOUT_SEGMENTED, 2, 30, 1, 0x14, 4096, 1},
                      Case{"mpeg_segmented", Kind::Mpeg, ULVOMXF_LAYOUT_SEGMENTED, 0, 12, 10},
                      Case{"mpeg_segmented_sound", Kind::Mpeg, ULVOMXF_LAYOUT_SEGMENTED, 2, 12, 10},
                      Case{"mpeg_repeated_sound", Kind::Mpeg, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 2, 30, 1},
                      // Triads, and content packages reached only through copy_out.
                      Case{"raw_triads_sound", Kind::RawCbe, ULVOMXF_LAYOUT_TRIADS, 2, 30, 1},
                      Case{"vrx_triads_sound", Kind::RawVrx, ULVOMXF_LAYOUT_TRIADS, 2, 30, 1},
                      Case{"core_cbe_triads", Kind::CoreCbe, ULVOMXF_LAYOUT_TRIADS, 0, 30, 1},
                      Case{"core_vbe_triads_sound", Kind::CoreVbe, ULVOMXF_LAYOUT_TRIADS, 2, 30, 1},
                      Case{"core_clip_sets_triads_sound", Kind::CoreSets, ULVOMXF_LAYOUT_TRIADS, 2, 30, 1},
                      Case{"raw_clip_sets_triads", Kind::RawSets, ULVOMXF_LAYOUT_TRIADS, 0, 30, 1},
                      Case{"mpeg_triads_sound", Kind::Mpeg, ULVOMXF_LAYOUT_TRIADS, 2, 30, 1},
                      Case{"raw_header_index_sound_copy_out", Kind::RawCbe, ULVOMXF_LAYOUT_SINGLE_HEADER, 2, 5, 10, 0x04, 1, 1, true},
                      Case{"vrx_triads_sound_copy_out", Kind::RawVrx, ULVOMXF_LAYOUT_TRIADS, 2, 30, 1, 0x04, 1, 1, true},
                      Case{"core_clip_sets_triads_sound_copy_out", Kind::CoreSets, ULVOMXF_LAYOUT_TRIADS, 2, 30, 1, 0x04, 1, 1, true},
                      Case{"core_vbe_repeated_copy_out", Kind::CoreVbe, ULVOMXF_LAYOUT_SEGMENTED_INDEX_REPEATED, 0, 60, 1, 0x04, 1, 1, true},
                      Case{"core_cbe_segmented_essence_aligned_copy_out", Kind::CoreCbe, ULVOMXF_LAYOUT_SEGMENTED, 2, 5, 10, 0x14, 4096, 512, true},
                      Case{"mpeg_triads_sound_copy_out", Kind::Mpeg, ULVOMXF_LAYOUT_TRIADS, 2, 30, 1, 0x04, 1, 1, true}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Constant-size content packages hold pictures of exactly the constant size.
TEST(FileWriterPicture, ConstantSizePicturesMustHaveTheirSize) {
  // Frames is 0 because the loop below drives the calls itself.
  Case c{"sizes", Kind::RawCbe, ULVOMXF_LAYOUT_SINGLE_BODY, 1, 0, 10};
  Sink sink;
  ulvomxf_builder_t* b = makeBuilder(sink, c);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
  uint8_t umid[32];
  clipUmid(umid);
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* f = ulvomxf_file_create(b, umid, &st);
  ulvomxf_builder_destroy(b);
  ASSERT_NE(f, nullptr);
  sink.file = f;
  ASSERT_EQ(ulvomxf_start_clip(f, 0), 0);
  ulvomxf_cp_sizes_t z{};
  ASSERT_EQ(ulvomxf_cp_sizes(f, &z), 0);
  ASSERT_EQ(z.video_size, kWidth * kHeight * 12 / 8);
  // One byte short, one byte over, empty, then the right size. The valid size comes last, so it
  // also shows that refused packages leave the file able to take a good one.
  for (uint32_t bytes : {z.video_size - 1, z.video_size + 1, 0u, z.video_size}) {
    // With 100 bytes to spare, the picture that is one byte too long still fits, so the refusal
    // must come from its size and not from lack of room.
    Bytes buffer(z.total + 100, 0xEE);
    ulvomxf_cp_structures_t cp{};
    cp.cp.data = buffer.data();
    cp.cp.size = static_cast<uint32_t>(buffer.size());
    cp.video_bytes = bytes;
    EXPECT_EQ(ulvomxf_add_cp_structures(f, &cp, 1920), bytes == z.video_size ? ULVOMXF_OK : ULVOMXF_ERR_INVALID_DATA) << bytes;
    // The layout results below are checked only for the accepted package.
    if (bytes != z.video_size) continue;
    EXPECT_EQ(cp.cp_length, z.total);
    EXPECT_EQ(cp.audio_start, z.audio_offset);
  }
  ulvomxf_close(f);
}

// A reserve callback that grants exactly what is asked.
int64_t grantExactly(int64_t wanted, void* user) {
  // Keeps only the latest request. The test compares it with a position in the file, so it stands
  // for the end of the reserved range and not for an increment.
  static_cast<Sink*>(user)->reserved = wanted;
  return wanted;
}

// Pictures far above the bit-rate estimate still get the room they need.
TEST(FileWriterPicture, ReservationCoversPackagesAboveTheEstimate) {
  Case c{"big", Kind::RawVrx, ULVOMXF_LAYOUT_SEGMENTED, 0, 0, 10};
  Sink sink;
  ulvomxf_builder_t* b = makeBuilder(sink, c);
  ASSERT_NE(b, nullptr);
  ulvomxf_callbacks_t cb = callbacks(sink);
  cb.reserve = &grantExactly;
  // Replaces the callbacks and, below, the bit rate that makeBuilder() set; both have to happen
  // before the configuration is declared done.
  ASSERT_EQ(ulvomxfb_callbacks(b, &cb), 0);
  ASSERT_EQ(ulvomxfb_vbe_data_set(b, 8 * 25 * 1000, 0), 0);  // 1000 bytes per frame
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
  uint8_t umid[32];
  clipUmid(umid);
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* f = ulvomxf_file_create(b, umid, &st);
  ulvomxf_builder_destroy(b);
  ASSERT_NE(f, nullptr);
  sink.file = f;
  ASSERT_EQ(ulvomxf_start_clip(f, 0), 0);
  for (int n = 0; n < 3; ++n) {
    Bytes buffer(9 << 20);
    ulvomxf_cp_structures_t cp{};
    cp.cp.data = buffer.data();
    cp.cp.size = static_cast<uint32_t>(buffer.size());
    // Pictures of 8 MiB, over 8000 times the estimate, each one byte longer than the last. Their
    // content is left at zero because only the room matters.
    cp.video_bytes = (8 << 20) + n;
    ASSERT_EQ(ulvomxf_add_cp_structures(f, &cp, 0), 0);
    ulvomxf_file_position_t at{};
    ASSERT_EQ(ulvomxf_add_frame(f, &cp, &at), 0) << n;
    // The reservation must reach the end of the package just placed. The length is widened first
    // so that the sum is made in 64 bits.
    EXPECT_GE(sink.reserved, at.offset + int64_t{cp.cp_length}) << n;
  }
  ulvomxf_close(f);
}

// The system item of MPEG content packages carries each frame's timecode (SMPTE 12M time address:
// frames, seconds, minutes, hours in BCD, the drop-frame mark in bit 6 of the frames) behind the 0x81
// mark of the user date/time stamp.
struct TimecodeFrame {
  uint32_t frame;
  uint8_t address[4];
};

struct TimecodeCase {
  const char* name;
  int32_t rateNumerator, rateDenominator;
  uint8_t dropFrame;
  uint64_t start;
  // Frame numbers must ascend. The test waits for each entry in turn while counting up, so an
  // entry below its predecessor would never match and the loop would not end.
  std::vector<TimecodeFrame> frames;
};

class SystemItemTimecode : public ::testing::TestWithParam<TimecodeCase> {};

// Sets up its own builder because makeBuilder() is tied to 25 fps. There is no sound, and the
// packages are never stored, as the timecode can be read straight from the buffer.
TEST_P(SystemItemTimecode, EveryFrameCarriesItsTimecode) {
  const TimecodeCase& c = GetParam();
  initLibrary();
  uuidCounter() = 0;
  Sink sink;
  ulvomxf_builder_t* b = ulvomxf_builder_create();
  ASSERT_NE(b, nullptr);
  ulvomxf_callbacks_t cb = callbacks(sink);
  const ulvomxf_alignments_t al{512, 4096, 0x04, 0, 1, 1};
  const ulvomxf_identification_t id = identification();
  ulvomxf_picture_essence_descriptor d{};
  d.sample_rate = {c.rateNumerator, c.rateDenominator};
  d.stored_width = 1920;
  d.stored_height = 1080;
  memcpy(d.picture_essence_coding, ulvomxf_key_mpeg_2_422p_hl_long_gop.ul, 16);
  ASSERT_EQ(ulvomxfb_callbacks(b, &cb), 0);
  ASSERT_EQ(ulvomxfb_file_layout(b, ULVOMXF_LAYOUT_SEGMENTED), 0);
  ASSERT_EQ(ulvomxfb_constraints_alignments_set(b, &al), 0);
  ASSERT_EQ(ulvomxfb_identification_set_set(b, &id), 0);
  ASSERT_EQ(ulvomxfb_metadata_variants_set(b, 2, 2), 0);
  ASSERT_EQ(ulvomxfb_picture_essence_descriptor_set(b, &d), 0);
  ASSERT_EQ(ulvomxfb_vbe_data_set(b, 50000000, 0), 0);
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
  uint8_t umid[32];
  clipUmid(umid);
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* f = ulvomxf_file_create(b, umid, &st);
  ulvomxf_builder_destroy(b);
  ASSERT_NE(f, nullptr) << st;
  sink.file = f;
  f->wr.drop_frame = c.dropFrame;  // as the timecode descriptor sets it
  ASSERT_EQ(ulvomxf_start_clip(f, c.start), 0);
  size_t next = 0;
  // Every frame up to the last expected one is really added, since the timecode moves on with the
  // frames of the file.
  for (uint32_t n = 0; next < c.frames.size(); ++n) {
    Bytes buffer(70000);
    ulvomxf_cp_structures_t cp{};
    cp.cp.data = buffer.data();
    cp.cp.size = static_cast<uint32_t>(buffer.size());
    cp.video_bytes = 1000;
    ASSERT_EQ(ulvomxf_add_cp_structures(f, &cp, 0), 0);
    ulvomxf_file_position_t at{};
    ASSERT_EQ(ulvomxf_add_frame(f, &cp, &at), 0);
    if (n != c.frames[next].frame) continue;
    // Positions count from byte 20 of the package: the mark is at byte 60, the four address bytes
    // at 61 to 64, and the rest of the stamp, 65 to 76, must be zero.
    EXPECT_EQ(buffer[20], 0x58) << n;  // picture and SMPTE label present, timecode in the user stamp
    EXPECT_EQ(buffer[20 + 40], 0x81) << n;
    EXPECT_EQ(memcmp(buffer.data() + 20 + 41, c.frames[next].address, 4), 0) << n;
    for (int i = 45; i < 57; ++i) EXPECT_EQ(buffer[20 + i], 0) << n << " " << i;
    ++next;
  }
  ulvomxf_close(f);
}

// Frame 25 * 61 + 3 lies 61 seconds and 3 frames in, so 01:00:00:00 becomes 01:01:01:03. BCD
// writes frame 24 as 0x24. With drop frame, bit 6 adds 0x40: frame 29 reads 0x69, and count 1800
// skips numbers 00 and 01 of the new minute and reads 0x42.
INSTANTIATE_TEST_SUITE_P(
    Mpeg, SystemItemTimecode,
    ::testing::Values(TimecodeCase{"from_one_hour_at_25", 25, 1, 0, 90000,
                                   {{0, {0x00, 0x00, 0x00, 0x01}},
                                    {1, {0x01, 0x00, 0x00, 0x01}},
                                    {24, {0x24, 0x00, 0x00, 0x01}},
                                    {25, {0x00, 0x01, 0x00, 0x01}},
                                    {25 * 61 + 3, {0x03, 0x01, 0x01, 0x01}}}},
                      // 29.97 drop frame: 00:00:59;29 is followed by 00:01:00;02.
                      TimecodeCase{"drop_frame_at_29_97", 30000, 1001, 1, 0,
                                   {{0, {0x40, 0x00, 0x00, 0x00}},
                                    {1799, {0x69, 0x59, 0x00, 0x00}},
                                    {1800, {0x42, 0x00, 0x01, 0x00}}}}),
    [](const ::testing::TestParamInfo<TimecodeCase>& i) { return std::string(i.param.name); });

}  // namespace
