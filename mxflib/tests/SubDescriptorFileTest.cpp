// A whole ProRes clip whose picture descriptor carries the maker sub-descriptors: read back through
// ulvomxf_open, and read by ffprobe and mediainfo.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "core/FileInternal.h"
#include "ulvomxf_support/MemoryFile.h"
#include "WriterTestSupport.h"
#include "ulvomxf/ulvomxf.h"

using mxfsupport::MemoryFile;

namespace {

using namespace writertest;

// Sub-records of the clip, owned by the test for the handle's lifetime.
struct Records {
  ulvomxf_image_essence_processing_subdescriptor_t proc{};
  ulvomxf_texture_processing_subdescriptor_t texture{};
  ulvomxf_clip_subdescriptor_t clip{};
  // 3 * 3 * 3 mesh points with three 16-bit values each, 162 bytes.
  uint8_t lut[3 * 3 * 3 * 6] = {};
  uint8_t table[2][12] = {};
};

// The descriptor structures get pointers into r's own arrays, so r must not be copied or moved
// afterwards and has to live as long as they are used.
void fillRecords(Records& r) {
  memcpy(r.proc.key, ulvomxf_key_picture_essence_processing_subdescriptor.ul, 16);
  memcpy(r.proc.image_processing_model, ulvomxf_key_image_processing_generation_3.ul, 16);
  memcpy(r.proc.colorimetric_data_set_identifier, ulvomxf_key_colorimetric_data_set_k4.ul, 16);
  r.proc.flip = {1, 0};
  r.proc.flop = {1, 1};
  memcpy(r.texture.key, ulvomxf_key_texture_gen1_processing_subdescriptor.ul, 16);
  r.texture.texture_applied = 1;
  // The gen1 member of the union has to go with the gen1 key set above.
  r.texture.u.gen1 = {3, {1, 0.5f}, 1.25f, 0.75f};
  memcpy(r.clip.key, ulvomxf_key_clip_subdescriptor.ul, 16);
  ulvomxf_cstr_ascii_to_utf16("DV-35", &r.clip.sensor_characteristics.sensor_name);
  r.clip.sensor_characteristics.sensor_pixel_pitch = 6.0f;
  r.clip.sensor_characteristics.sensor_acquisition_rectangle = {0, 0, 64, 48};
  ulvomxf_color_processing_t& c = r.clip.color_processing;
  c.cdl_slope[0] = c.cdl_slope[1] = c.cdl_slope[2] = 1.0f;
  c.cdl_power[0] = c.cdl_power[1] = c.cdl_power[2] = 1.0f;
  c.cdl_saturation = 1.0f;
  c.lut_3d_count = 1;
  // Indexes run to 161 and fit a byte, so each byte differs and a shifted table can't compare
  // equal.
  for (size_t i = 0; i < sizeof r.lut; ++i) r.lut[i] = static_cast<uint8_t>(i);
  c.lut_3ds[0].mesh_points_per_channel = 3;
  c.lut_3ds[0].lut_3d_data = {sizeof r.lut, r.lut};
  memcpy(c.lut_3ds[0].data_layout, ulvomxf_key_interleaved_16_bit_little_endian_rgb_blue_changes_fastest.ul, 16);
  c.nd_filter_count = 2;
  // The first table is all 0x10 and the second all 0x11, so forward and inverse can't be mixed up
  // unnoticed.
  for (int d = 0; d < 2; ++d) memset(r.table[d], 0x10 + d, sizeof r.table[d]);
  c.forward_tbcc.count = c.inverse_tbcc.count = 1;
  c.forward_tbcc.data[0] = {sizeof r.table[0], r.table[0]};
  c.inverse_tbcc.data[0] = {sizeof r.table[1], r.table[1]};
}

TEST(SubDescriptorFile, ProResClipWithSubDescriptorsReadsBack) {
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
  const FfmpegSource src = loadProresSource("subdescriptor_source", 3);
  const std::vector<Bytes>& packets = src.packets;
  ASSERT_EQ(packets.size(), 3u);
  ulvomxf_picture_essence_descriptor picture = src.picture;
  const std::string dir = ::testing::TempDir();
  ulvomxf_status_t st = 0;

  Sink sink;
  ulvomxf_builder_t* b = ulvomxf_builder_create();
  ASSERT_NE(b, nullptr);
  const ulvomxf_callbacks_t cb = callbacks(sink);
  const ulvomxf_alignments_t al{512, 4096, 0x14, 0, 1, 1};
  const ulvomxf_identification_t id = identification();
  ASSERT_EQ(ulvomxfb_callbacks(b, &cb), 0);
  ASSERT_EQ(ulvomxfb_file_layout(b, ULVOMXF_LAYOUT_SEGMENTED), 0);
  ASSERT_EQ(ulvomxfb_constraints_alignments_set(b, &al), 0);
  ASSERT_EQ(ulvomxfb_identification_set_set(b, &id), 0);
  ASSERT_EQ(ulvomxfb_metadata_variants_set(b, 1, 0), 0);
  ASSERT_EQ(ulvomxfb_picture_essence_descriptor_set(b, &picture), 0);
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
  uint8_t umid[32];
  clipUmid(umid);
  ulvomxf_file_t* f = ulvomxf_file_create(b, umid, &st);
  // The builder is needed only until the handle exists; all later calls go through f.
  ulvomxf_builder_destroy(b);
  ASSERT_NE(f, nullptr) << st;
  // The callbacks were made from the sink before there was a handle, so it is filled in now,
  // before the clip starts.
  sink.file = f;
  // What the essence configuration of a clip with clip metadata sets prepares for the descriptor.
  static Records records;
  fillRecords(records);
  // The records go directly into the writer state, and this must happen before ulvomxf_start_clip.
  // The builder was configured with variant 1, so the variant is raised to 3 by hand as well.
  ulvomxf_writer_state& w = f->wr;
  w.static_variant = 3;
  w.picture.image_essence_processing_subdescriptor = &records.proc;
  w.picture.texture_processing_subdescriptor = &records.texture;
  w.picture.clip_subdescriptor = &records.clip;
  // The count and the key list have to agree with the three pointers set above.
  w.subdescriptor_count = 3;
  w.subdescriptor_keys[0] = &ulvomxf_key_picture_essence_processing_subdescriptor;
  w.subdescriptor_keys[1] = &ulvomxf_key_texture_gen1_processing_subdescriptor;
  w.subdescriptor_keys[2] = &ulvomxf_key_clip_subdescriptor;
  // 25 * 3600 = 90000 frames, one hour at 25 frames per second.
  ASSERT_EQ(ulvomxf_start_clip(f, 25 * 3600), 0);
  ulvomxf_cp_sizes_t z{};
  ASSERT_EQ(ulvomxf_cp_sizes(f, &z), 0);
  for (const Bytes& p : packets) {
    // 65536 bytes more than the packet leave room for the structures placed around the picture.
    Bytes buffer(p.size() + 65536, 0);
    ulvomxf_cp_structures_t cp{};
    cp.cp.data = buffer.data();
    cp.cp.size = static_cast<uint32_t>(buffer.size());
    cp.video_bytes = static_cast<uint32_t>(p.size());
    ASSERT_EQ(ulvomxf_add_cp_structures(f, &cp, 0), 0);
    // cp.video is filled in by ulvomxf_add_cp_structures, so the copy has to come after it. The
    // first video_hdr bytes belong to the element's header, and the packet starts behind them.
    memcpy(cp.video.data + z.video_hdr, p.data(), p.size());
    ulvomxf_file_position_t at{};
    ASSERT_EQ(ulvomxf_add_frame(f, &cp, &at), 0);
    // ulvomxf_add_frame reports where the content package belongs, and the test stores it there
    // itself. Only cp_length bytes count, not the larger buffer.
    sink.put(static_cast<uint64_t>(at.offset), buffer.data(), cp.cp_length);
  }
  uint64_t total = 0;
  ASSERT_EQ(ulvomxf_finalize_clip(f, &total), 0);
  ulvomxf_close(f);

  const Opened written(sink.bytes);
  ulvomxf_file_t* back = written.handle;
  ASSERT_NE(back, nullptr) << ulvomxf_strerror(written.status);
  const ulvomxf_picture_essence_descriptor* r = nullptr;
  ASSERT_EQ(ulvomxf_picture_essence_descriptor_get(back, &r), 0);
  ASSERT_NE(r->texture_processing_subdescriptor, nullptr);
  ASSERT_NE(r->clip_subdescriptor, nullptr);
  EXPECT_EQ(memcmp(r->image_essence_processing_subdescriptor->image_processing_model,
                   ulvomxf_key_image_processing_generation_3.ul, 16), 0);
  EXPECT_EQ(r->image_essence_processing_subdescriptor->flop.value, 1);
  // 1.25 is exact in binary, so comparing with == is fine.
  EXPECT_EQ(r->texture_processing_subdescriptor->u.gen1.image_sharpness, 1.25f);
  const ulvomxf_color_processing_t& c = r->clip_subdescriptor->color_processing;
  ASSERT_EQ(c.lut_3d_count, 1u);
  ASSERT_EQ(c.lut_3ds[0].lut_3d_data.length, sizeof records.lut);
  EXPECT_EQ(memcmp(c.lut_3ds[0].lut_3d_data.data, records.lut, sizeof records.lut), 0);
  EXPECT_EQ(c.nd_filter_count, 2u);
  ASSERT_EQ(c.inverse_tbcc.count, 1u);
  // Compared with table[1], the inverse one, so a reader that returned the forward table would
  // fail.
  EXPECT_EQ(memcmp(c.inverse_tbcc.data[0].data, records.table[1], sizeof records.table[1]), 0);
  // The extra metadata must not disturb the essence: each frame is located through the index and
  // compared byte by byte with its packet.
  for (uint64_t n = 0; n < packets.size(); ++n) {
    uint64_t o = 0;
    uint32_t l = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(back, n, &o, &l), 0);
    ASSERT_EQ(l, packets[n].size());
    EXPECT_EQ(memcmp(sink.bytes.data() + o, packets[n].data(), l), 0);
  }

  // A library started without a metadata buffer size uses its default, which holds the sub-descriptors.
  ulvomxf_config_t zero{};
  ASSERT_EQ(ulvomxf_init(&zero), 0);
  EXPECT_EQ(ulvomxf_static_metadata_buffer_size_get(), uint32_t{ULVOMXF_DEFAULT_STATIC_METADATA_BUFFER_SIZE});
  {
    // The inner scope ends this handle's life before the library is started with other settings.
    const Opened again(sink.bytes);
    ASSERT_NE(again.handle, nullptr) << ulvomxf_strerror(again.status);
    EXPECT_EQ(again.status, 0);
    const ulvomxf_picture_essence_descriptor* d = nullptr;
    ASSERT_EQ(ulvomxf_picture_essence_descriptor_get(again.handle, &d), 0);
    EXPECT_NE(d->clip_subdescriptor, nullptr);
  }
  ulvomxf_config_t usual{};
  // The configuration is process-wide, so a 1 MiB buffer is set for whatever runs after this test.
  usual.static_metadata_buffer_size = 1 << 20;
  ulvomxf_init(&usual);

  // The process id keeps parallel runs from writing to the same file.
  const std::string path = dir + "subdescriptor_clip_" + std::to_string(getpid()) + ".mxf";
  // The temporary stream is closed at the end of the statement, so the whole file is on disk
  // before ffprobe reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(sink.bytes.data()), static_cast<long>(sink.bytes.size()));
  // Standard error is merged into the output, so a single complaint from ffprobe breaks the exact
  // match. The 3 is the number of packets written.
  EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_name,nb_read_packets -count_packets -of csv=p=0 '" + path + "' 2>&1"),
            "prores,3\n");
  if (haveMediainfo()) {
    const std::string info = run("mediainfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("ProRes"), std::string::npos) << info;
  }
  std::remove(path.c_str());
}

}  // namespace
