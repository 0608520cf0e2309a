// A whole ProRes clip whose picture descriptor carries the maker sub-descriptors: read back through
// ulvomxf_open, and read by ffprobe and mediainfo.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "FileInternal.h"
#include "MemoryFile.h"
#include "ulvomxf/ulvomxf.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

struct Sink {
  Bytes bytes;
  ulvomxf_file_t* file = nullptr;
  static int64_t write(ulvomxf_media_buffer_t* buffer, uint64_t offset, const ulvomxf_file_position_t* position,
                       uint64_t length, void* user, ulvomxf_media_buffer_t* completion) {
    auto* self = static_cast<Sink*>(user);
    self->put(static_cast<uint64_t>(position->offset), buffer->data + offset, length);
    if (completion) ulvomxf_notify_write_done(self->file, completion);
    return static_cast<int64_t>(length);
  }
  void put(uint64_t at, const uint8_t* data, uint64_t length) {
    if (bytes.size() < at + length) bytes.resize(at + length);
    memcpy(bytes.data() + at, data, length);
  }
};

void uuid(uint8_t u[16]) { memset(u, 0x77, 16); }

// Sub-records of the clip, owned by the test for the handle's lifetime.
struct Records {
  ulvomxf_image_essence_processing_subdescriptor_t proc{};
  ulvomxf_texture_processing_subdescriptor_t texture{};
  ulvomxf_clip_subdescriptor_t clip{};
  uint8_t lut[3 * 3 * 3 * 6] = {};
  uint8_t table[2][12] = {};
};

void fillRecords(Records& r) {
  memcpy(r.proc.key, ulvomxf_key_picture_essence_processing_subdescriptor.ul, 16);
  memcpy(r.proc.image_processing_model, ulvomxf_key_image_processing_generation_3.ul, 16);
  memcpy(r.proc.colorimetric_data_set_identifier, ulvomxf_key_colorimetric_data_set_k4.ul, 16);
  r.proc.flip = {1, 0};
  r.proc.flop = {1, 1};
  memcpy(r.texture.key, ulvomxf_key_texture_gen1_processing_subdescriptor.ul, 16);
  r.texture.texture_applied = 1;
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
  for (size_t i = 0; i < sizeof r.lut; ++i) r.lut[i] = static_cast<uint8_t>(i);
  c.lut_3ds[0].mesh_points_per_channel = 3;
  c.lut_3ds[0].lut_3d_data = {sizeof r.lut, r.lut};
  memcpy(c.lut_3ds[0].data_layout, ulvomxf_key_interleaved_16_bit_little_endian_rgb_blue_changes_fastest.ul, 16);
  c.nd_filter_count = 2;
  for (int d = 0; d < 2; ++d) memset(r.table[d], 0x10 + d, sizeof r.table[d]);
  c.forward_tbcc.count = c.inverse_tbcc.count = 1;
  c.forward_tbcc.data[0] = {sizeof r.table[0], r.table[0]};
  c.inverse_tbcc.data[0] = {sizeof r.table[1], r.table[1]};
}

TEST(SubDescriptorFile, ProResClipWithSubDescriptorsReadsBack) {
  if (!have("ffmpeg") || !have("ffprobe")) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/install-deps.sh installs them)";
  ulvomxf_config_t config{};
  config.static_metadata_buffer_size = 1 << 20;
  ulvomxf_init(&config);
  const std::string dir = ::testing::TempDir();
  const std::string src = dir + "subdescriptor_source_" + std::to_string(getpid()) + ".mxf";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -c:v prores_aw "
                         "-profile:v 2 -pix_fmt yuv422p10le -f mxf '" + src + "'").c_str()),
            0);
  MemoryFile in = MemoryFile::load(src);
  std::remove(src.c_str());
  ulvomxf_callbacks_t rcb = in.callbacks();
  ulvomxf_status_t st = 0;
  ulvomxf_file_t* reader = ulvomxf_open(&rcb, ULVOMXF_OPEN_LENIENT, &st);
  ASSERT_NE(reader, nullptr);
  std::vector<Bytes> packets;
  for (uint64_t f = 0; f < 3; ++f) {
    uint64_t o = 0;
    uint32_t l = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(reader, f, &o, &l), 0);
    packets.emplace_back(in.bytes.begin() + static_cast<long>(o), in.bytes.begin() + static_cast<long>(o + l));
  }
  const ulvomxf_picture_essence_descriptor* pd = nullptr;
  ASSERT_EQ(ulvomxf_picture_essence_descriptor_get(reader, &pd), 0);
  ulvomxf_picture_essence_descriptor picture = *pd;
  picture.image_essence_processing_subdescriptor = nullptr;
  picture.texture_processing_subdescriptor = nullptr;
  picture.clip_subdescriptor = nullptr;
  ulvomxf_close(reader);

  Sink sink;
  ulvomxf_builder_t* b = ulvomxf_builder_create();
  ASSERT_NE(b, nullptr);
  ulvomxf_callbacks_t cb{};
  cb.write = &Sink::write;
  cb.generate_uuid = &uuid;
  cb.user = &sink;
  cb.min_io = 1;
  const ulvomxf_alignments_t al{512, 4096, 0x14, 0, 1, 1};
  ulvomxf_identification_t id{};
  ulvomxf_cstr_ascii_to_utf16("ULVO", &id.company_name);
  ulvomxf_cstr_ascii_to_utf16("Dalvren Viewer", &id.product_name);
  ulvomxf_cstr_ascii_to_utf16("1.0.0", &id.version_string);
  ASSERT_EQ(ulvomxfb_callbacks(b, &cb), 0);
  ASSERT_EQ(ulvomxfb_file_layout(b, ULVOMXF_LAYOUT_SEGMENTED), 0);
  ASSERT_EQ(ulvomxfb_constraints_alignments_set(b, &al), 0);
  ASSERT_EQ(ulvomxfb_identification_set_set(b, &id), 0);
  ASSERT_EQ(ulvomxfb_metadata_variants_set(b, 1, 0), 0);
  ASSERT_EQ(ulvomxfb_picture_essence_descriptor_set(b, &picture), 0);
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b), 0);
  uint8_t umid[32];
  ulvomxf_fill_umid_smpte_header(umid);
  for (int i = 16; i < 32; ++i) umid[i] = static_cast<uint8_t>(0x40 + i);
  ulvomxf_file_t* f = ulvomxf_file_create(b, umid, &st);
  ulvomxf_builder_destroy(b);
  ASSERT_NE(f, nullptr) << st;
  sink.file = f;
  // What the essence configuration of a clip with clip metadata sets prepares for the descriptor.
  static Records records;
  fillRecords(records);
  ulvomxf_writer_state& w = f->wr;
  w.static_variant = 3;
  w.picture.image_essence_processing_subdescriptor = &records.proc;
  w.picture.texture_processing_subdescriptor = &records.texture;
  w.picture.clip_subdescriptor = &records.clip;
  w.subdescriptor_count = 3;
  w.subdescriptor_keys[0] = &ulvomxf_key_picture_essence_processing_subdescriptor;
  w.subdescriptor_keys[1] = &ulvomxf_key_texture_gen1_processing_subdescriptor;
  w.subdescriptor_keys[2] = &ulvomxf_key_clip_subdescriptor;
  ASSERT_EQ(ulvomxf_start_clip(f, 25 * 3600), 0);
  ulvomxf_cp_sizes_t z{};
  ASSERT_EQ(ulvomxf_cp_sizes(f, &z), 0);
  for (const Bytes& p : packets) {
    Bytes buffer(p.size() + 65536, 0);
    ulvomxf_cp_structures_t cp{};
    cp.cp.data = buffer.data();
    cp.cp.size = static_cast<uint32_t>(buffer.size());
    cp.video_bytes = static_cast<uint32_t>(p.size());
    ASSERT_EQ(ulvomxf_add_cp_structures(f, &cp, 0), 0);
    memcpy(cp.video.data + z.video_hdr, p.data(), p.size());
    ulvomxf_file_position_t at{};
    ASSERT_EQ(ulvomxf_add_frame(f, &cp, &at), 0);
    sink.put(static_cast<uint64_t>(at.offset), buffer.data(), cp.cp_length);
  }
  uint64_t total = 0;
  ASSERT_EQ(ulvomxf_finalize_clip(f, &total), 0);
  ulvomxf_close(f);

  MemoryFile written;
  written.bytes = sink.bytes;
  ulvomxf_callbacks_t wcb = written.callbacks();
  ulvomxf_file_t* back = ulvomxf_open(&wcb, ULVOMXF_OPEN_LENIENT, &st);
  ASSERT_NE(back, nullptr) << ulvomxf_strerror(st);
  const ulvomxf_picture_essence_descriptor* r = nullptr;
  ASSERT_EQ(ulvomxf_picture_essence_descriptor_get(back, &r), 0);
  ASSERT_NE(r->texture_processing_subdescriptor, nullptr);
  ASSERT_NE(r->clip_subdescriptor, nullptr);
  EXPECT_EQ(memcmp(r->image_essence_processing_subdescriptor->image_processing_model,
                   ulvomxf_key_image_processing_generation_3.ul, 16), 0);
  EXPECT_EQ(r->image_essence_processing_subdescriptor->flop.value, 1);
  EXPECT_EQ(r->texture_processing_subdescriptor->u.gen1.image_sharpness, 1.25f);
  const ulvomxf_color_processing_t& c = r->clip_subdescriptor->color_processing;
  ASSERT_EQ(c.lut_3d_count, 1u);
  ASSERT_EQ(c.lut_3ds[0].lut_3d_data.length, sizeof records.lut);
  EXPECT_EQ(memcmp(c.lut_3ds[0].lut_3d_data.data, records.lut, sizeof records.lut), 0);
  EXPECT_EQ(c.nd_filter_count, 2u);
  ASSERT_EQ(c.inverse_tbcc.count, 1u);
  EXPECT_EQ(memcmp(c.inverse_tbcc.data[0].data, records.table[1], sizeof records.table[1]), 0);
  for (uint64_t n = 0; n < packets.size(); ++n) {
    uint64_t o = 0;
    uint32_t l = 0;
    ASSERT_EQ(ulvomxf_get_video_frame_span(back, n, &o, &l), 0);
    ASSERT_EQ(l, packets[n].size());
    EXPECT_EQ(memcmp(sink.bytes.data() + o, packets[n].data(), l), 0);
  }
  ulvomxf_close(back);

  const std::string path = dir + "subdescriptor_clip_" + std::to_string(getpid()) + ".mxf";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(sink.bytes.data()), static_cast<long>(sink.bytes.size()));
  EXPECT_EQ(run("ffprobe -v error -show_entries stream=codec_name,nb_read_packets -count_packets -of csv=p=0 '" + path + "' 2>&1"),
            "prores,3\n");
  if (have("mediainfo")) {
    const std::string info = run("mediainfo '" + path + "' 2>&1");
    EXPECT_NE(info.find("ProRes"), std::string::npos) << info;
  }
  std::remove(path.c_str());
}

}  // namespace
