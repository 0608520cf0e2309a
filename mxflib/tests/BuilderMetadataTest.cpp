// Builder-side metadata and per-frame operations, and the metadata setters' refusals, on small handles
// whose content packages are checked byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "write/ContentPackageTemplate.h"
#include "write/WriterInternal.h"
#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf/ulvomxf.h"
#include "ulvomxf_support/InPlaceFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

using Sink = mxfsupport::InPlaceFile;  // the new file grows in memory

// A constant value keeps the written files the same from run to run.
void uuid(uint8_t u[16]) { memset(u, 0x42, 16); }
// Stands for a host that cannot take the bytes; the content-package call has to pass the failure
// on.
int failingCopyOut(ulvomxf_media_buffer_t*, uint64_t, const void*, uint32_t, void*) { return -1; }

// The defaults describe a configuration that the done trigger accepts. Each test changes just the
// fields it is about, so a refusal can be traced to them.
struct Config {
  uint32_t staticVariant = 3;
  uint32_t dynamicVariant = 3;
  bool dataDescriptor = true;
  bool ptp = true;
  bool failCopyOut = false;
};

// A builder for ProRes pictures described only as far as the writer needs.
ulvomxf_builder_t* makeBuilder(Sink& sink, const Config& k) {
  // The library is initialised with 1 << 20 bytes (1 MiB) of static metadata room before the
  // builder is created.
  ulvomxf_config_t lib{};
  lib.static_metadata_buffer_size = 1 << 20;
  ulvomxf_init(&lib);
  ulvomxf_builder_t* b = ulvomxf_builder_create();
  if (!b) return nullptr;
  ulvomxf_callbacks_t cb{};
  cb.write = &mxfsupport::InPlaceFile::write;
  cb.generate_uuid = &uuid;
  cb.user = &sink;
  cb.min_io = 1;
  // copy_out stays null in the other cases, and the structures then go straight to the caller's
  // buffer.
  if (k.failCopyOut) cb.copy_out = &failingCopyOut;
  const ulvomxf_alignments_t al{512, 4096, 0x14, 0, 1, 1};
  ulvomxf_identification_t id{};
  ulvomxf_cstr_ascii_to_utf16("ULVO", &id.company_name);
  ulvomxf_picture_essence_descriptor picture{};
  memcpy(picture.picture_essence_coding, ulvomxf_key_prores_picture_coding_422.ul, 16);
  picture.sample_rate = {25, 1};
  picture.stored_width = picture.sampled_width = picture.display_width = 64;
  picture.stored_height = picture.sampled_height = picture.display_height = 48;
  picture.aspect_ratio = {4, 3};
  // Clip metadata sets (static variant 3) need the three sub-descriptors; the builder copies them.
  ulvomxf_image_essence_processing_subdescriptor_t proc{};
  ulvomxf_texture_processing_subdescriptor_t tex{};
  ulvomxf_clip_subdescriptor_t clip{};
  memcpy(proc.key, ulvomxf_key_picture_essence_processing_subdescriptor.ul, 16);
  memcpy(tex.key, ulvomxf_key_texture_gen1_processing_subdescriptor.ul, 16);
  memcpy(clip.key, ulvomxf_key_clip_subdescriptor.ul, 16);
  picture.image_essence_processing_subdescriptor = &proc;
  picture.texture_processing_subdescriptor = &tex;
  picture.clip_subdescriptor = &clip;
  ulvomxf_data_essence_descriptor_t data{};
  memcpy(data.subdescriptor.key, ulvomxf_key_data_stream_subdescriptor.ul, 16);
  // The same 0x77 identifier is used again when a test builds the expected data set.
  memset(data.subdescriptor.linked_data_stream_id, 0x77, 16);
  // The chain stops at the first setter that refuses. The builder is then destroyed and null
  // returned, so callers need only one check and never own a half-configured builder.
  bool ok = ulvomxfb_callbacks(b, &cb) == 0 && ulvomxfb_file_layout(b, ULVOMXF_LAYOUT_SEGMENTED) == 0 &&
            ulvomxfb_constraints_alignments_set(b, &al) == 0 && ulvomxfb_identification_set_set(b, &id) == 0 &&
            ulvomxfb_metadata_variants_set(b, k.staticVariant, k.dynamicVariant) == 0 &&
            ulvomxfb_picture_essence_descriptor_set(b, &picture) == 0 && ulvomxfb_vbe_data_set(b, 1000000, 0) == 0 &&
            ulvomxfb_ptp_timestamp_set_flag(b, k.ptp ? 1 : 0) == 0;
  if (ok && k.dataDescriptor) ok = ulvomxfb_data_essence_descriptor_set(b, 0, &data) == 0;
  if (!ok) {
    ulvomxf_builder_destroy(b);
    return nullptr;
  }
  return b;
}

// Creates the file and ties it to the sink. The sink is also the user pointer of the write
// callback, so it has to outlive the handle. The builder may be destroyed once this returns.
ulvomxf_file_t* create(ulvomxf_builder_t* b, Sink& sink) {
  uint8_t umid[32] = {};
  ulvomxf_fill_umid_smpte_header(umid);
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* f = ulvomxf_file_create(b, umid, &st);
  EXPECT_EQ(st, 0);
  sink.handle = f;
  return f;
}

// Reads a big-endian number: 01 02 03 04 gives 0x01020304. Widening before the shift keeps a first
// byte of 0x80 or more out of the sign bit of an int.
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

TEST(BuilderFrameMetadata, ValuesPutOnTheBuilderReachTheFirstContentPackage) {
  Sink sink;
  ulvomxf_builder_t* b = makeBuilder(sink, Config{});
  ASSERT_NE(b, nullptr);
  ulvomxf_dynamic_metadata_t r{};
  r.linear_iris = {1, 4000};
  r.exposure_index = 1280;
  ASSERT_EQ(ulvomxfb_put_frame_metadata(b, &r), 0);  // builds the template on first use
  ASSERT_EQ(ulvomxfb_put_ptp_timestamp(b, 0x01020304, 0x05060708), 0);
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
  // The trigger releases the builder's template; put again after it.
  ASSERT_EQ(ulvomxfb_put_frame_metadata(b, &r), 0);
  ulvomxf_file_t* f = create(b, sink);
  ulvomxf_builder_destroy(b);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ulvomxf_start_clip(f, 0), 0);
  ulvomxf_cp_sizes_t z{};
  ASSERT_EQ(ulvomxf_cp_sizes(f, &z), 0);
  EXPECT_EQ(z.data_size, 8192u);
  Bytes buffer(65536, 0xEE);
  ulvomxf_cp_structures_t cp{};
  cp.cp.data = buffer.data();
  cp.cp.size = static_cast<uint32_t>(buffer.size());
  cp.video_bytes = 100;
  ASSERT_EQ(ulvomxf_add_cp_structures(f, &cp, 0), 0);
  ASSERT_EQ(cp.data_bytes, 8192u);
  // The data value is the last thing in the package, so it starts exactly 8192 bytes before its
  // end.
  ASSERT_EQ(cp.data.data, buffer.data() + cp.cp_length - 8192);
  // The expected bytes come from the data set writer called directly, with the stream count and
  // identifier that makeBuilder configured and the same values `r`.
  ulvomxf_cp_template_config c{};
  memcpy(c.data_element_key, ulvomxf_key_supplemental_data_element.ul, 16);
  c.data_streams = 1;
  memset(c.data_stream_id, 0x77, 16);
  uint8_t expected[8192];
  const int64_t n = ulvomxf_write_streaming_data_set(&c, &r, expected, sizeof expected);
  ASSERT_GT(n, 0);
  // Only the n bytes of the set itself are compared, not the rest of the 8192-byte value.
  EXPECT_EQ(memcmp(cp.data.data, expected, static_cast<size_t>(n)), 0);
  // The offsets add up to byte 132, where the item's tag must stand. The two timestamp words
  // follow at 132 + 5 = 137 and 132 + 9 = 141, both big-endian.
  const uint8_t* ptp = buffer.data() + 77 + 20 + 3 + 32;
  EXPECT_EQ(ptp[0], 0x8A);
  EXPECT_EQ(be32(ptp + 3 + 2), 0x01020304u);
  EXPECT_EQ(be32(ptp + 3 + 6), 0x05060708u);
  ulvomxf_close(f);
}

TEST(BuilderFrameMetadata, Refusals) {
  LogCapture capture;
  {
    Sink sink;
    Config k;
    k.dataDescriptor = false;
    ulvomxf_builder_t* b = makeBuilder(sink, k);
    ASSERT_NE(b, nullptr);
    // The setters accept the gap; it is the trigger that finds the data stream without a
    // descriptor.
    EXPECT_EQ(ulvomxfb_essence_configuration_done_trigger(b), ULVOMXF_ERR_NOT_INITIALIZED);
    EXPECT_TRUE(capture.contains("data stream 0 not configured"));
    ulvomxf_builder_destroy(b);
  }
  for (uint32_t staticVariant : {1u, 2u}) {
    // Per-frame data items are described by the clip metadata sets only.
    Sink sink;
    Config k;
    k.staticVariant = staticVariant;
    k.dataDescriptor = false;  // no data stream slot outside static variant 3
    ulvomxf_builder_t* b = makeBuilder(sink, k);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ulvomxfb_essence_configuration_done_trigger(b), ULVOMXF_ERR_INVALID_DATA) << staticVariant;
    EXPECT_TRUE(capture.contains("dynamic MD variant 3 needs static MD variant 3"));
    ulvomxf_builder_destroy(b);
  }
  {
    Sink sink;
    ulvomxf_builder_t* b = makeBuilder(sink, Config{});
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
    // The trigger closes the configuration, so a setter called after it is refused.
    EXPECT_EQ(ulvomxfb_metadata_distinguished_values_flag_set(b, 1), ULVOMXF_ERR_ALREADY_INITIALIZED);
    EXPECT_TRUE(capture.contains("ulvomxfb_essence_configuration_done_trigger() already called."));
    ulvomxf_file_t* f = create(b, sink);
    ulvomxf_builder_destroy(b);
    ASSERT_NE(f, nullptr);
    const char text[] = "<xml/>";
    // The size leaves out the terminating zero, so 6 bytes are passed. The cast is needed because
    // the block's pointer is not const.
    const ulvomxf_data_block_t xml{sizeof text - 1, reinterpret_cast<uint8_t*>(const_cast<char*>(text))};
    EXPECT_EQ(ulvomxf_clip_xml_metadata_set(f, &xml), ULVOMXF_ERR_INVALID_DATA);
    EXPECT_TRUE(capture.contains("No XML metadata in variant 3"));
    ulvomxf_descriptive_metadata_t dm{};
    dm.count = 1;
    const uint8_t payload[2] = {'{', '}'};
    dm.items[0].payload = payload;
    dm.items[0].payload_length = 2;
    EXPECT_EQ(ulvomxf_descriptive_metadata_set(f, &dm), 0);
    ASSERT_EQ(ulvomxf_start_clip(f, 0), 0);
    // The call that succeeded a moment ago is refused once the clip has started, so descriptive
    // metadata must be set between creating the file and starting the clip.
    EXPECT_EQ(ulvomxf_descriptive_metadata_set(f, &dm), ULVOMXF_ERR_INVALID_DATA);
    ulvomxf_close(f);
  }
}

TEST(BuilderFrameMetadata, DistinguishedValuesByFlagOrDataItems) {
  // Without a flag, dynamic variant 3 turns distinguished values on and variant 1 leaves them off.
  // An explicit flag wins in both directions: 0 turns them off for variant 3, and 1 turns them on
  // for variant 1.
  struct Case {
    uint32_t dynamicVariant;
    int flag;  // -1: not set
    bool distinguished;
  };
  for (const Case& k : std::vector<Case>{{3, -1, true}, {3, 0, false}, {1, -1, false}, {1, 1, true}}) {
    Sink sink;
    Config c;
    c.dynamicVariant = k.dynamicVariant;
    ulvomxf_builder_t* b = makeBuilder(sink, c);
    ASSERT_NE(b, nullptr);
    if (k.flag >= 0) {
      ASSERT_EQ(ulvomxfb_metadata_distinguished_values_flag_set(b, k.flag), 0);
    }
    EXPECT_EQ(ulvomxf::writer::distinguishedValues(*b->cfg), k.distinguished) << k.dynamicVariant << " " << k.flag;
    ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
    // Partition statuses: the header holds metadata and closes with 1 instead of 4; the footer of this
    // layout holds none and stays complete.
    ulvomxf_file_t* f = create(b, sink);
    ulvomxf_builder_destroy(b);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ulvomxf_start_clip(f, 0), 0);
    // Byte 14 of the header partition's key is its status. While the clip is being written it is 1
    // in all four cases, and only finalising may raise it to 4.
    EXPECT_EQ(sink.bytes.at(14), 1);
    uint64_t total = 0;
    ASSERT_EQ(ulvomxf_finalize_clip(f, &total), 0);
    ulvomxf_close(f);
    ASSERT_GE(sink.bytes.size(), total);
    // The sink may hold more than the finished file. Cutting it to `total` lets the fields at the
    // end be found by counting back.
    sink.bytes.resize(total);
    EXPECT_EQ(sink.bytes.at(14), k.distinguished ? 1 : 4);
    // The file ends with the 8-byte offset of its last partition and a 4-byte length. With a total
    // of 1000 the offset lies in bytes 988 to 995, read here as two halves.
    const uint64_t footer = uint64_t{be32(sink.bytes.data() + total - 12)} << 32 | be32(sink.bytes.data() + total - 8);
    // Keeps the two key bytes read below inside the file even if the offset were wrong.
    ASSERT_LT(footer + 16, total);
    // In a partition key, byte 13 gives the kind, 4 for a footer, and byte 14 the status, 4 for
    // closed and complete.
    EXPECT_EQ(sink.bytes[footer + 13], 4);
    EXPECT_EQ(sink.bytes[footer + 14], 4);
  }
}

TEST(BuilderFrameMetadata, CopyOutFailureFailsTheContentPackage) {
  Sink sink;
  Config k;
  k.failCopyOut = true;
  ulvomxf_builder_t* b = makeBuilder(sink, k);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
  ulvomxf_file_t* f = create(b, sink);
  ulvomxf_builder_destroy(b);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(ulvomxf_start_clip(f, 0), 0);
  Bytes memory(65536);
  ulvomxf_cp_structures_t cp{};
  cp.cp.size = static_cast<uint32_t>(memory.size());  // not host memory: reached only through copy_out
  cp.video_bytes = 100;
  // Started only now, so that messages from the set-up cannot satisfy the check.
  LogCapture capture;
  EXPECT_EQ(ulvomxf_add_cp_structures(f, &cp, 0), ULVOMXF_ERR_WRITE);
  EXPECT_TRUE(capture.contains("copy_out failed"));
  ulvomxf_close(f);
}

// An adopted identification set longer than its 4-byte length can say is refused, never written with a
// cut length.
TEST(BuilderHistory, IdentificationSetBeyondTheLengthFieldIsRefused) {
  ulvomxf_config_t lib{};
  lib.static_metadata_buffer_size = 1 << 20;
  ulvomxf_init(&lib);
  // The handle is put together by hand, with a write session and the write flag, because only the
  // history writer is under test and it needs no builder or sink.
  ulvomxf_file_t* f = ulvomxf_file_alloc(nullptr);
  ASSERT_NE(f, nullptr);
  f->ws = new ulvomxf_write_session();
  f->state_flags |= ULVOMXF_STATE_WRITE_FILE;
  ulvomxf_adopted_generation g{};
  // 257 items of a static tag with 65535-byte values: more than 0xFFFFFF bytes.
  const uint64_t item = 4 + 65535;
  // Each item takes 65539 bytes, so the set has 257 * 65539 = 16843523 bytes, against 16777215 for
  // 0xFFFFFF.
  g.identification.assign(257 * item, 0);
  for (uint64_t k = 0; k < 257; ++k) {
    uint8_t* p = g.identification.data() + k * item;
    // Two bytes of tag, then two bytes of length at their largest value, 65535.
    p[0] = 0x3C, p[1] = 0x09, p[2] = 0xFF, p[3] = 0xFF;
  }
  f->ws->cfg.history.push_back(std::move(g));
  // The room exceeds the items by 64 bytes, so the refusal comes from the length limit and not
  // from a full buffer.
  std::vector<uint8_t> out(257 * item + 64);
  ulvomxf_wbuffer_t m{out.data(), out.size()};
  EXPECT_EQ(ulvomxf::writer::writeHistoryIdentifications(f, &m), ULVOMXF_ERR_INVALID_DATA);
  // The write position has not moved, so a refused set leaves no partial output behind.
  EXPECT_EQ(m.data, out.data());
  ulvomxf_file_free(f);
}

}  // namespace
