// Picture descriptors with their sub-descriptors, the MPEG video descriptor and the data descriptors,
// written into a buffer and read back through the reader's descriptor parsers.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "FileFixture.h"
#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/reader.h"
#include "ulvomxf/setwriter.h"
#include "ulvomxf/primer_writer.h"

namespace {

// Lets a unique_ptr release the read handle, so it is freed even when a failed ASSERT leaves the
// test early.
struct ReadFileDeleter {
  void operator()(ulvomxf_file_t* f) const { ulvomxf_file_free(f); }
};
using ReadFile = std::unique_ptr<ulvomxf_file_t, ReadFileDeleter>;

// ASSERT_EQ returns from this helper only. A failed conversion marks the test as failed, but the
// caller carries on.
void setText(ulvomxf_utf16_string_t* t, const char* s) { ASSERT_EQ(ulvomxf_cstr_ascii_to_utf16(s, t), 0); }
void setText(ulvomxf_opt_utf16_t* t, const char* s) {
  t->present = 1;
  setText(&t->value, s);
}
void copyUl(uint8_t out[16], const ulvomxf_key_t& key) { memcpy(out, key.ul, 16); }

// Byte storage the source records point into.
struct Blocks {
  std::vector<Bytes> storage;
  // The returned block points into heap memory owned by storage. Growing the outer vector moves
  // the inner ones without relocating their bytes, so earlier blocks stay valid until storage is
  // cleared.
  ulvomxf_data_block_t make(size_t n, uint8_t seed) {
    Bytes b(n);
    // The pattern is cut to eight bits: seed 3 gives 3, 10, 17 and so on. Different seeds make
    // exchanged blocks show up in a comparison.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    storage.push_back(std::move(b));
    return {static_cast<uint32_t>(n), storage.back().data()};
  }
};

// The sub-records of one picture descriptor, every optional member present.
struct Source {
  ulvomxf_image_essence_processing_subdescriptor_t proc{};
  ulvomxf_texture_processing_subdescriptor_t texture{};
  ulvomxf_clip_subdescriptor_t clip{};
  Blocks blocks;

  // Resets the records and sets them up for one processing key and one texture generation. Tests
  // alter single members afterwards, so this must run before any such change.
  void fill(const ulvomxf_key_t& processingKey, bool gen2) {
    // Zeroing makes every optional member absent until it is set below, which also clears what an
    // earlier fill left behind.
    memset(&proc, 0, sizeof proc);
    memset(&texture, 0, sizeof texture);
    memset(&clip, 0, sizeof clip);
    // Frees the blocks of an earlier fill. The records were zeroed just before, so none of them
    // still points at the freed bytes.
    blocks.storage.clear();
    blocks.storage.reserve(64);
    copyUl(proc.key, processingKey);
    copyUl(proc.image_processing_model, ulvomxf_key_image_processing_generation_2);
    copyUl(proc.colorimetric_data_set_identifier, ulvomxf_key_colorimetric_data_set_k3revc);
    proc.flip = {1, 1};
    proc.flop = {1, 0};
    proc.cfa_layout.present = 1;
    copyUl(proc.cfa_layout.value, ulvomxf_key_cfa_order_green_red_blue_green);
    proc.unit_calibration_data = {1, blocks.make(37, 3)};
    proc.unit_calibration_data_type.present = 1;
    copyUl(proc.unit_calibration_data_type.value, ulvomxf_key_colorimetric_data_set_k4);
    setText(&proc.image_processing_version, "4.2");
    setText(&proc.minimum_required_image_processing_version, "4.0");
    proc.model_parameter_table_count = 2;
    for (uint32_t i = 0; i < 2; ++i) {
      // Index 0 is named "offsets" and index 1 "gains". Names, lengths (10 and 11) and seeds all
      // differ, so a changed table order cannot pass.
      setText(&proc.tables[i].name, i ? "gains" : "offsets");
      setText(&proc.tables[i].version, "1");
      proc.tables[i].data = blocks.make(10 + i, static_cast<uint8_t>(40 + i));
    }
    setText(&proc.video_codec_version, "vrx 3");
    proc.black_level_offset = {1, 256};
    proc.max_sample_value = {1, 65535};
    const uint32_t base[6] = {4096, 2160, 4096, 2160, 8, 4};
    // The pointers run parallel to base: stored width and height, sampled width and height, then
    // the x and y offsets. Both arrays must keep the same order.
    ulvomxf_opt_u32_t* fields[6] = {&proc.base_image_stored_width,   &proc.base_image_stored_height,
                                    &proc.base_image_sampled_width,  &proc.base_image_sampled_height,
                                    &proc.base_image_sampled_x_offset, &proc.base_image_sampled_y_offset};
    for (int i = 0; i < 6; ++i) *fields[i] = {1, base[i]};

    // The key also says which member of the union u is valid. expectSameTexture chooses its branch
    // by it, so the key and the member filled below must agree.
    copyUl(texture.key, gen2 ? ulvomxf_key_texture_gen2_processing_subdescriptor : ulvomxf_key_texture_gen1_processing_subdescriptor);
    texture.texture_applied = 1;
    texture.temporal_processing_applied = 0;
    texture.burst_noise_reduction_applied = 1;
    if (gen2) {
      setText(&texture.u.gen2.texture_file_name, "grain.tex");
      texture.u.gen2.texture_data = blocks.make(300, 9);
    } else {
      texture.u.gen1.noise_reduction_mode = 2;
      texture.u.gen1.noise_reduction_strength = {1, 0.75f};
      texture.u.gen1.image_sharpness = 1.5f;
      texture.u.gen1.image_detail = -0.25f;
    }

    copyUl(clip.key, ulvomxf_key_clip_subdescriptor);
    ulvomxf_sensor_characteristics_t& s = clip.sensor_characteristics;
    setText(&s.sensor_name, "DV-35");
    s.sensor_pixel_pitch = 6.25f;
    s.overall_sensor_dimensions = {27.03f, 14.26f};
    s.sensor_acquisition_rectangle = {12, 16, 4096, 2160};
    s.sensor_user_pixel_mask_active = 1;
    s.sensor_user_pixel_mask_data = {1, blocks.make(64, 5)};
    ulvomxf_color_processing_t& c = clip.color_processing;
    c.white_balance_applied = 1;
    copyUl(c.scene_color_encoding.primaries_and_white_point, ulvomxf_key_ulvo_wide_gamut_3_and_d65_white);
    copyUl(c.scene_color_encoding.transfer_function, ulvomxf_key_ulvo_tonra3);
    c.color_look_applied = 1;
    c.look_modified = 0;
    // Slopes are 1.0, 1.1 and 1.2, offsets -0.0, -0.01 and -0.02. The first offset is a negative
    // zero, and since expectSameClip compares these arrays as bytes, its sign has to survive the
    // round trip.
    for (int i = 0; i < 3; ++i) {
      c.cdl_slope[i] = 1.0f + 0.1f * static_cast<float>(i);
      c.cdl_offset[i] = -0.01f * static_cast<float>(i);
      c.cdl_power[i] = 0.9f;
    }
    c.cdl_saturation = 1.1f;
    c.look_intensity = {1, 80};
    setText(&c.look_file_name, "day.look");
    setText(&c.look_note, "exterior");
    setText(&c.video_rendering_version, "2");
    c.lut_3d_count = 2;
    for (uint32_t i = 0; i < 2; ++i) {
      ulvomxf_lut3d_t& l = c.lut_3ds[i];
      l.scaling_factor = 4096 + i;
      l.normalization_gain = 1.0f;
      l.normalization_offset = 0.5f * static_cast<float>(i);
      l.mesh_points_per_channel = 3;
      // Three mesh points per channel give 27 points of three 16-bit values: 27 * 6 = 162 bytes.
      l.lut_3d_data = blocks.make(3 * 3 * 3 * 6, static_cast<uint8_t>(i));
      copyUl(l.data_layout, ulvomxf_key_interleaved_16_bit_little_endian_rgb_blue_changes_fastest);
      copyUl(l.source_color_encoding.primaries_and_white_point, ulvomxf_key_ulvo_wide_gamut_3_and_d65_white);
      copyUl(l.source_color_encoding.transfer_function, ulvomxf_key_ulvo_tonra3);
      copyUl(l.target_color_encoding.primaries_and_white_point, ulvomxf_key_ulvo_wide_gamut_4_and_d65_white);
      copyUl(l.target_color_encoding.transfer_function, ulvomxf_key_ulvo_tonra4);
      // Only the first LUT has an identifier, so one write covers both the present and the absent
      // case.
      if (i == 0) setText(&l.identifier, "show lut");
    }
    // Three filter positions share two tables. Table counts may not exceed this number, which the
    // tables_above_filters case checks.
    c.nd_filter_count = 3;
    c.forward_tbcc.count = 2;
    c.inverse_tbcc.count = 2;
    for (uint32_t i = 0; i < 2; ++i) {
      c.forward_tbcc.data[i] = blocks.make(20 + i, static_cast<uint8_t>(60 + i));
      c.inverse_tbcc.data[i] = blocks.make(24 + i, static_cast<uint8_t>(80 + i));
    }
    // One table index per ND filter: positions 0 and 2 use table 0, position 1 uses table 1. Each
    // entry must be below the table count.
    const uint8_t map[3] = {0, 1, 0};
    memcpy(c.forward_tbcc.map, map, 3);
    memcpy(c.inverse_tbcc.map, map, 3);
    clip.image_checksum_type = {1, 2};
  }
};

void expectSameText(const ulvomxf_utf16_string_t& a, const ulvomxf_utf16_string_t& b, const char* what) {
  // The length, counted in bytes, is asserted first, so memcmp cannot run past the end of the
  // shorter text.
  ASSERT_EQ(a.length, b.length) << what;
  EXPECT_EQ(memcmp(a.data, b.data, a.length), 0) << what;
}
void expectSameText(const ulvomxf_opt_utf16_t& a, const ulvomxf_opt_utf16_t& b, const char* what) {
  ASSERT_EQ(a.present, b.present) << what;
  // Two absent texts count as equal; their values are not looked at.
  if (a.present) expectSameText(a.value, b.value, what);
}
void expectSameBlock(const ulvomxf_data_block_t& a, const ulvomxf_data_block_t& b, const char* what) {
  ASSERT_EQ(a.length, b.length) << what;
  // An empty block may carry a null pointer, as the gen2_empty_data case does, so memcmp is
  // skipped for length 0.
  if (a.length) {
    EXPECT_EQ(memcmp(a.data, b.data, a.length), 0) << what;
  }
}
// Works for any optional with a present flag and a value that compares with ==. Labels and blocks
// need their own overloads because they are compared as bytes.
template <typename Opt>
void expectSameOpt(const Opt& a, const Opt& b, const char* what) {
  ASSERT_EQ(a.present, b.present) << what;
  if (a.present) {
    EXPECT_EQ(a.value, b.value) << what;
  }
}
void expectSameUl(const uint8_t* a, const uint8_t* b, const char* what) { EXPECT_EQ(memcmp(a, b, 16), 0) << what; }
void expectSameUl(const ulvomxf_opt_ul_t& a, const ulvomxf_opt_ul_t& b, const char* what) {
  ASSERT_EQ(a.present, b.present) << what;
  if (a.present) expectSameUl(a.value, b.value, what);
}

// Compares a source record a with the record b read back. The form says which items the processing
// set can carry: 0 stops after the shared ones, 1 adds the CFA layout, 2 adds the base image
// geometry, and both 1 and 2 include calibration and levels.
void expectSameProcessing(const ulvomxf_image_essence_processing_subdescriptor_t& a,
                          const ulvomxf_image_essence_processing_subdescriptor_t& b, int form) {
  expectSameUl(a.key, b.key, "key");
  expectSameUl(a.image_processing_model, b.image_processing_model, "model");
  expectSameUl(a.colorimetric_data_set_identifier, b.colorimetric_data_set_identifier, "colorimetric");
  expectSameOpt(a.flip, b.flip, "flip");
  expectSameOpt(a.flop, b.flop, "flop");
  expectSameText(a.image_processing_version, b.image_processing_version, "version");
  expectSameText(a.minimum_required_image_processing_version, b.minimum_required_image_processing_version, "minimum");
  ASSERT_EQ(a.model_parameter_table_count, b.model_parameter_table_count);
  for (uint32_t i = 0; i < a.model_parameter_table_count; ++i) {
    expectSameText(a.tables[i].name, b.tables[i].name, "table name");
    expectSameText(a.tables[i].version, b.tables[i].version, "table version");
    expectSameBlock(a.tables[i].data, b.tables[i].data, "table data");
  }
  expectSameText(a.video_codec_version, b.video_codec_version, "codec version");
  // The source still holds calibration and level values here, but the generic set is not expected
  // to return them.
  if (form == 0) return;
  if (form == 1) expectSameUl(a.cfa_layout, b.cfa_layout, "cfa");
  ASSERT_EQ(a.unit_calibration_data.present, b.unit_calibration_data.present);
  if (a.unit_calibration_data.present) expectSameBlock(a.unit_calibration_data.value, b.unit_calibration_data.value, "calibration");
  expectSameUl(a.unit_calibration_data_type, b.unit_calibration_data_type, "calibration type");
  expectSameOpt(a.black_level_offset, b.black_level_offset, "black level");
  expectSameOpt(a.max_sample_value, b.max_sample_value, "max sample");
  if (form == 2) {
    expectSameOpt(a.base_image_stored_width, b.base_image_stored_width, "base stored width");
    expectSameOpt(a.base_image_stored_height, b.base_image_stored_height, "base stored height");
    expectSameOpt(a.base_image_sampled_width, b.base_image_sampled_width, "base sampled width");
    expectSameOpt(a.base_image_sampled_height, b.base_image_sampled_height, "base sampled height");
    expectSameOpt(a.base_image_sampled_x_offset, b.base_image_sampled_x_offset, "base x");
    expectSameOpt(a.base_image_sampled_y_offset, b.base_image_sampled_y_offset, "base y");
  }
}

void expectSameTexture(const ulvomxf_texture_processing_subdescriptor_t& a, const ulvomxf_texture_processing_subdescriptor_t& b) {
  expectSameUl(a.key, b.key, "texture key");
  EXPECT_EQ(a.texture_applied, b.texture_applied);
  EXPECT_EQ(a.temporal_processing_applied, b.temporal_processing_applied);
  EXPECT_EQ(a.burst_noise_reduction_applied, b.burst_noise_reduction_applied);
  // The key selects the union member. Reading the other one would interpret its bytes as unrelated
  // fields.
  if (memcmp(a.key, ulvomxf_key_texture_gen2_processing_subdescriptor.ul, 16) == 0) {
    // The file name item is always written: an absent name reads back as an empty one.
    ulvomxf_opt_utf16_t name = a.u.gen2.texture_file_name;
    if (!name.present) name = {1, {}};
    expectSameText(name, b.u.gen2.texture_file_name, "texture file name");
    expectSameBlock(a.u.gen2.texture_data, b.u.gen2.texture_data, "texture data");
  } else {
    EXPECT_EQ(a.u.gen1.noise_reduction_mode, b.u.gen1.noise_reduction_mode);
    expectSameOpt(a.u.gen1.noise_reduction_strength, b.u.gen1.noise_reduction_strength, "strength");
    EXPECT_EQ(a.u.gen1.image_sharpness, b.u.gen1.image_sharpness);
    EXPECT_EQ(a.u.gen1.image_detail, b.u.gen1.image_detail);
  }
}

void expectSameEncoding(const ulvomxf_color_encoding_t& a, const ulvomxf_color_encoding_t& b, const char* what) {
  expectSameUl(a.primaries_and_white_point, b.primaries_and_white_point, what);
  expectSameUl(a.transfer_function, b.transfer_function, what);
}

// Compares the tables and only the first nd map entries, as positions beyond the filter count
// carry no meaning. With nd 0 the map is not compared at all.
void expectSameTbcc(const ulvomxf_tbcc_data_set_t& a, const ulvomxf_tbcc_data_set_t& b, uint32_t nd) {
  ASSERT_EQ(a.count, b.count);
  for (uint32_t i = 0; i < a.count; ++i) expectSameBlock(a.data[i], b.data[i], "tbcc data");
  EXPECT_EQ(memcmp(a.map, b.map, nd), 0);
}

void expectSameClip(const ulvomxf_clip_subdescriptor_t& a, const ulvomxf_clip_subdescriptor_t& b) {
  expectSameUl(a.key, b.key, "clip key");
  const ulvomxf_sensor_characteristics_t &s = a.sensor_characteristics, &t = b.sensor_characteristics;
  expectSameText(s.sensor_name, t.sensor_name, "sensor name");
  // Floats are compared for exact equality because a 32-bit pattern that is written and read
  // unchanged must not differ, even for values such as 27.03f that binary cannot hold exactly.
  EXPECT_EQ(s.sensor_pixel_pitch, t.sensor_pixel_pitch);
  EXPECT_EQ(s.overall_sensor_dimensions.sensor_width, t.overall_sensor_dimensions.sensor_width);
  EXPECT_EQ(s.overall_sensor_dimensions.sensor_height, t.overall_sensor_dimensions.sensor_height);
  EXPECT_EQ(memcmp(&s.sensor_acquisition_rectangle, &t.sensor_acquisition_rectangle, sizeof s.sensor_acquisition_rectangle), 0);
  EXPECT_EQ(s.sensor_user_pixel_mask_active, t.sensor_user_pixel_mask_active);
  ASSERT_EQ(s.sensor_user_pixel_mask_data.present, t.sensor_user_pixel_mask_data.present);
  if (s.sensor_user_pixel_mask_data.present)
    expectSameBlock(s.sensor_user_pixel_mask_data.value, t.sensor_user_pixel_mask_data.value, "pixel mask");
  const ulvomxf_color_processing_t &c = a.color_processing, &d = b.color_processing;
  EXPECT_EQ(c.white_balance_applied, d.white_balance_applied);
  expectSameEncoding(c.scene_color_encoding, d.scene_color_encoding, "scene encoding");
  EXPECT_EQ(c.color_look_applied, d.color_look_applied);
  EXPECT_EQ(c.look_modified, d.look_modified);
  // A byte comparison is stricter than == here: it also tells 0.0 from -0.0.
  EXPECT_EQ(memcmp(c.cdl_slope, d.cdl_slope, sizeof c.cdl_slope), 0);
  EXPECT_EQ(memcmp(c.cdl_offset, d.cdl_offset, sizeof c.cdl_offset), 0);
  EXPECT_EQ(memcmp(c.cdl_power, d.cdl_power, sizeof c.cdl_power), 0);
  EXPECT_EQ(c.cdl_saturation, d.cdl_saturation);
  expectSameOpt(c.look_intensity, d.look_intensity, "look intensity");
  expectSameText(c.look_file_name, d.look_file_name, "look file");
  expectSameText(c.look_note, d.look_note, "look note");
  expectSameText(c.video_rendering_version, d.video_rendering_version, "rendering version");
  ASSERT_EQ(c.lut_3d_count, d.lut_3d_count);
  for (uint32_t i = 0; i < c.lut_3d_count; ++i) {
    const ulvomxf_lut3d_t &l = c.lut_3ds[i], &m = d.lut_3ds[i];
    EXPECT_EQ(l.scaling_factor, m.scaling_factor);
    EXPECT_EQ(l.normalization_gain, m.normalization_gain);
    EXPECT_EQ(l.normalization_offset, m.normalization_offset);
    EXPECT_EQ(l.mesh_points_per_channel, m.mesh_points_per_channel);
    expectSameBlock(l.lut_3d_data, m.lut_3d_data, "lut data");
    expectSameUl(l.data_layout, m.data_layout, "lut layout");
    expectSameEncoding(l.source_color_encoding, m.source_color_encoding, "lut source");
    expectSameEncoding(l.target_color_encoding, m.target_color_encoding, "lut target");
    expectSameText(l.identifier, m.identifier, "lut identifier");
  }
  // The reader takes the filter count from the listed table UIDs. Without tables nothing carries
  // it, so a source value of 3 is expected back as 0.
  const uint32_t nd = c.forward_tbcc.count ? c.nd_filter_count : 0;
  EXPECT_EQ(d.nd_filter_count, nd);
  expectSameTbcc(c.forward_tbcc, d.forward_tbcc, nd);
  expectSameTbcc(c.inverse_tbcc, d.inverse_tbcc, nd);
  expectSameOpt(a.image_checksum_type, b.image_checksum_type, "checksum type");
}

class SubDescriptorWriter : public FileFixture {
 protected:
  void SetUp() override {
    FileFixture::SetUp();
    ulvomxf_config_t config{};
    config.static_metadata_buffer_size = 1 << 20;
    ulvomxf_init(&config);
    // The set writers refuse a handle without this flag, as the end of MissingBlocksAreRefused
    // shows.
    file->state_flags |= ULVOMXF_STATE_WRITE_FILE;
    // A fixed UMID and a fixed UUID callback take chance out of the output, so two writes of one
    // record can be compared byte for byte.
    for (int i = 0; i < 32; ++i) file->wr.clip_umid[i] = static_cast<uint8_t>(0x30 + 3 * i);
    file->callbacks.generate_uuid = [](uint8_t u[16]) { memset(u, 0x5A, 16); };
    // The descriptors' sample rate comes from here: the data descriptor tests expect 24/1 back.
    file->wr.edit_rate = {24, 1};
  }

  // A picture of the given kind described by `key`, its sub-descriptors in `subs` order.
  void picture(uint32_t type, const ulvomxf_key_t& key, std::vector<const ulvomxf_key_t*> subs) {
    ulvomxf_picture_essence_descriptor& d = file->wr.picture;
    d.stored_width = 4096;
    d.stored_height = 2160;
    d.sampled_width = 4096;
    d.sampled_height = 2160;
    d.display_width = 4096;
    d.display_height = 2160;
    d.aspect_ratio = {256, 135};
    d.component_depth = type == 5 ? 10 : 12;
    d.horizontal_subsampling = 2;
    d.vertical_subsampling = 1;
    copyUl(d.picture_essence_coding, type == 5 ? ulvomxf_key_picture_essence_coding : ulvomxf_key_ulvoraw_essence_12_bit_reverse_coding);
    // The picture refers to the members of src instead of copying them. Changes made to src after
    // this call therefore reach the next write.
    d.image_essence_processing_subdescriptor = &src.proc;
    d.texture_processing_subdescriptor = &src.texture;
    d.clip_subdescriptor = &src.clip;
    file->wr.picture_type = type;
    file->wr.picture_descriptor_key = &key;
    file->wr.picture_container = type == 5 ? &ulvomxf_key_picture_essence_container_prores : &ulvomxf_key_ulvoraw_picture_essence_container;
    file->wr.subdescriptor_count = static_cast<uint32_t>(subs.size());
    // Only the addresses of the keys are stored, so they must outlive the write. Slots past the
    // count keep earlier entries, which subdescriptor_count keeps out of use.
    for (size_t i = 0; i < subs.size(); ++i) file->wr.subdescriptor_keys[i] = subs[i];
    // Remembered for writeSets, readBack and writePrimer. Tests that do not call picture() must
    // set these two themselves.
    descriptorKey = &key;
    primerType = type;
  }

  // Produces the primer that readBack puts in front of the sets. It uses primerType, so picture()
  // or a direct assignment has to come first, and the variant should match the one given to
  // readBack.
  void writePrimer(uint32_t variant = 3) {
    primer.assign(1 << 14, 0);
    ulvomxf_wbuffer_t b{primer.data(), primer.size()};
    const ulvomxf_primer_config_t config{1, primerType, variant, 0};
    ASSERT_GT(ulvomxf_write_primer_pack(file, &b, &config), 0);
    // Trims the 16 KiB buffer to what was used: remaining counts the bytes left over. Zeros left
    // behind the primer would otherwise sit between it and the first set.
    primer.resize(primer.size() - b.remaining);
  }

  // The descriptor set and the sets queued behind it, into `room` bytes of a guarded buffer.
  int64_t writeSets(uint64_t room, Bytes* out, const void* context = nullptr) {
    // Both values advance during a write. Resetting them gives every call the same starting point,
    // so repeated writes use equal UIDs and a failed write leaves no queued sets to the next one.
    file->write_stack_count = 0;
    file->wr.uid_counter = 9;
    // The writer is told of room bytes only, while the buffer holds 64 more with a known value. An
    // overrun lands in those and is detected instead of damaging the heap.
    out->assign(room + kGuard, kGuardByte);
    ulvomxf_wbuffer_t b{out->data(), room};
    ulvomxf_track_context_t track{};
    track.track_id = 2;
    // The context goes through a void pointer, so its type must be the one the descriptor's writer
    // expects. Without an argument, a track context with track id 2 is used, which is where the
    // linked track id 2 in the picture tests comes from.
    const int64_t n = ulvomxf_write_generic_structure(file, &b, descriptorKey, 200, context ? const_cast<void*>(context) : &track);
    // Stops at the first changed guard byte, so an overrun gives one failure and not up to 64.
    for (uint64_t i = room; i < out->size(); ++i)
      if ((*out)[i] != kGuardByte) {
        ADD_FAILURE() << "byte " << i << " written past the room of " << room;
        break;
      }
    // On success the return value must equal the bytes consumed, and out is cut to them. After an
    // error out keeps its full size, guard included, so its content should not be used.
    if (n >= 0) {
      EXPECT_EQ(static_cast<uint64_t>(n), room - b.remaining);
      out->resize(room - b.remaining);
    }
    return n;
  }

  // Joins primer and sets into a header and opens a fresh read handle on it. The caller still has
  // to run the descriptor parser it wants to test.
  ReadFile readBack(const Bytes& sets, uint32_t type, uint32_t variant = 3) {
    // The handle's region points into this member, which is why it is not a local. A second call
    // replaces the bytes, so an earlier handle must not be used after it.
    all = primer;
    append(all, sets);
    ulvomxf_file_t* rf = ulvomxf_file_alloc(nullptr);
    EXPECT_NE(rf, nullptr);
    // ASSERT cannot be used in a function that returns a value, so an empty handle is returned and
    // callers test it with ASSERT_TRUE.
    if (!rf) return ReadFile();
    rf->header_region = {all.data(), all.size()};
    EXPECT_EQ(ulvomxf_find_primer_pack(rf), 0);
    rf->rd.picture_type = type;
    // The parser looks for the same descriptor key that was written. A test that wrote an
    // enclosing descriptor has to replace it before parsing the picture.
    rf->rd.picture_descriptor_key = descriptorKey;
    rf->metadata_variant = variant;
    return ReadFile(rf);
  }

  // Keys of the top-level sets in order.
  static std::vector<Bytes> setKeys(const Bytes& sets) {
    std::vector<Bytes> keys;
    size_t at = 0;
    // A set starts with a 16-byte key and a 4-byte length field, so fewer than 20 remaining bytes
    // cannot hold another one.
    while (at + 20 <= sets.size()) {
      keys.emplace_back(sets.begin() + static_cast<long>(at), sets.begin() + static_cast<long>(at) + 16);
      // Byte 16 is the BER marker, and the three bytes after it are the length. For 00 01 2C that
      // is 300, so the next set begins 320 bytes further on.
      const size_t length = size_t{sets[at + 17]} << 16 | size_t{sets[at + 18]} << 8 | sets[at + 19];
      at += 20 + length;
    }
    // The last set has to end exactly at the end of the buffer. A wrong length or stray bytes
    // would miss it.
    EXPECT_EQ(at, sets.size());
    return keys;
  }

  static constexpr uint64_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xEE;
  Source src;
  Bytes primer, all;
  const ulvomxf_key_t* descriptorKey = nullptr;
  uint32_t primerType = 1;
};

// One picture kind with the keys it is written under. form is passed to expectSameProcessing and
// must suit the processing key, and gen2 selects the texture record.
struct Kind {
  const char* name;
  uint32_t type;
  const ulvomxf_key_t* descriptor;
  const ulvomxf_key_t* processing;
  int form;  // 0 generic, 1 ULVORAW, 2 ULVOCORE processing items
  bool gen2;
};
// Makes googletest print the case name in messages instead of the raw bytes of the struct.
void PrintTo(const Kind& c, std::ostream* os) { *os << c.name; }

class SubDescriptorKinds : public SubDescriptorWriter, public ::testing::WithParamInterface<Kind> {};

TEST_P(SubDescriptorKinds, ReadBackWithEveryItem) {
  const Kind& k = GetParam();
  // Fills the source, writes primer and sets, parses them through a separate handle and compares
  // every record with the source.
  src.fill(*k.processing, k.gen2);
  const ulvomxf_key_t& texture = k.gen2 ? ulvomxf_key_texture_gen2_processing_subdescriptor : ulvomxf_key_texture_gen1_processing_subdescriptor;
  picture(k.type, *k.descriptor, {k.processing, &texture, &ulvomxf_key_clip_subdescriptor});
  writePrimer();
  Bytes sets;
  ASSERT_GT(writeSets(1 << 16, &sets), 0);
  // Sub-sets are queued on this stack while their parent is written. Zero shows that all of them
  // were written out.
  EXPECT_EQ(file->write_stack_count, 0u);
  ReadFile rf = readBack(sets, k.type);
  ASSERT_TRUE(rf);
  ASSERT_EQ(ulvomxf_parse_picture_essence_descriptor(rf.get()), 0);
  const ulvomxf_picture_essence_descriptor& d = rf->rd.picture;
  EXPECT_EQ(d.stored_width, 4096u);
  EXPECT_EQ(d.linked_track_id, 2u);
  ASSERT_NE(d.image_essence_processing_subdescriptor, nullptr);
  ASSERT_NE(d.texture_processing_subdescriptor, nullptr);
  ASSERT_NE(d.clip_subdescriptor, nullptr);
  expectSameProcessing(src.proc, *d.image_essence_processing_subdescriptor, k.form);
  expectSameTexture(src.texture, *d.texture_processing_subdescriptor);
  expectSameClip(src.clip, *d.clip_subdescriptor);

  // Two writes of the same record give the same bytes.
  Bytes again;
  // Holds only because writeSets resets the UID counter and SetUp fixes the UUID source.
  ASSERT_GT(writeSets(1 << 16, &again), 0);
  EXPECT_EQ(sets, again);
}

// The four kinds cover forms 0, 1 and 2 and both texture generations. The names become part of the
// test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, SubDescriptorKinds,
    ::testing::Values(Kind{"ulvoraw", 1, &ulvomxf_key_picture_descriptor, &ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor, 1, false},
                      Kind{"ulvoraw_vrx_gen2", 2, &ulvomxf_key_picture_descriptor,
                           &ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor, 1, true},
                      Kind{"ulvocore", 7, &ulvomxf_key_picture_descriptor, &ulvomxf_key_ulvocore_picture_essence_processing_subdescriptor, 2, true},
                      Kind{"prores_cdci", 5, &ulvomxf_key_cdci_descriptor, &ulvomxf_key_picture_essence_processing_subdescriptor, 0, false}),
    [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

// Optional members switched off one at a time.
struct Absent {
  // A case is a name and a function that removes members from a filled source. The name is more
  // than a label: the test picks the texture generation by its prefix.
  const char* name;
  std::function<void(Source&)> clear;
};
void PrintTo(const Absent& c, std::ostream* os) { *os << c.name; }

class OptionalItems : public SubDescriptorWriter, public ::testing::WithParamInterface<Absent> {};

TEST_P(OptionalItems, AbsentItemsStayAbsent) {
  // A case whose name starts with "gen2" gets the second texture generation, any other the first.
  // A new case that clears a member of u.gen2 needs that prefix, or it would overwrite bytes of
  // the gen1 member.
  src.fill(ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor, std::string(GetParam().name).find("gen2") == 0);
  GetParam().clear(src);
  picture(1, ulvomxf_key_picture_descriptor,
          {&ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor,
           memcmp(src.texture.key, ulvomxf_key_texture_gen2_processing_subdescriptor.ul, 16) == 0
               ? &ulvomxf_key_texture_gen2_processing_subdescriptor
               : &ulvomxf_key_texture_gen1_processing_subdescriptor,
           &ulvomxf_key_clip_subdescriptor});
  writePrimer();
  Bytes sets;
  ASSERT_GT(writeSets(1 << 16, &sets), 0);
  ReadFile rf = readBack(sets, 1);
  ASSERT_TRUE(rf);
  ASSERT_EQ(ulvomxf_parse_picture_essence_descriptor(rf.get()), 0);
  const ulvomxf_picture_essence_descriptor& d = rf->rd.picture;
  // The comparison helpers check the present flags before the values, so an item that comes back
  // although it was cleared fails here.
  expectSameProcessing(src.proc, *d.image_essence_processing_subdescriptor, 1);
  expectSameTexture(src.texture, *d.texture_processing_subdescriptor);
  expectSameClip(src.clip, *d.clip_subdescriptor);
}

// Each case clears one member or a small related group and leaves the rest filled, so a failure
// points to the items its name mentions.
INSTANTIATE_TEST_SUITE_P(
    Members, OptionalItems,
    ::testing::Values(
        Absent{"flip_flop", [](Source& s) { s.proc.flip.present = s.proc.flop.present = 0; }},
        Absent{"processing_texts",
               [](Source& s) {
                 s.proc.image_processing_version.present = 0;
                 s.proc.minimum_required_image_processing_version.present = 0;
                 s.proc.video_codec_version.present = 0;
               }},
        Absent{"parameter_tables", [](Source& s) { s.proc.model_parameter_table_count = 0; }},
        Absent{"calibration",
               [](Source& s) {
                 // Data and type are cleared as a pair. The core_calibration_type case shows that
                 // a type without its data is refused for ULVOCORE.
                 s.proc.unit_calibration_data.present = 0;
                 s.proc.unit_calibration_data_type.present = 0;
               }},
        Absent{"levels", [](Source& s) { s.proc.black_level_offset.present = s.proc.max_sample_value.present = 0; }},
        Absent{"noise_strength", [](Source& s) { s.texture.u.gen1.noise_reduction_strength.present = 0; }},
        Absent{"gen2_file_name", [](Source& s) { s.texture.u.gen2.texture_file_name.present = 0; }},
        Absent{"gen2_empty_data", [](Source& s) { s.texture.u.gen2.texture_data = {0, nullptr}; }},
        Absent{"pixel_mask", [](Source& s) { s.clip.sensor_characteristics.sensor_user_pixel_mask_data.present = 0; }},
        Absent{"look_values",
               [](Source& s) {
                 s.clip.color_processing.look_intensity.present = 0;
                 s.clip.color_processing.look_file_name.present = 0;
                 s.clip.color_processing.look_note.present = 0;
                 s.clip.color_processing.video_rendering_version.present = 0;
               }},
        Absent{"luts", [](Source& s) { s.clip.color_processing.lut_3d_count = 0; }},
        Absent{"lut_identifier", [](Source& s) { s.clip.color_processing.lut_3ds[0].identifier.present = 0; }},
        Absent{"tbcc",
               [](Source& s) {
                 // Both directions go together, because tables in one direction only are refused.
                 // With the counts at 0, expectSameClip expects zero ND filters back.
                 s.clip.color_processing.forward_tbcc.count = 0;
                 s.clip.color_processing.inverse_tbcc.count = 0;
               }},
        Absent{"checksum_type", [](Source& s) { s.clip.image_checksum_type.present = 0; }}),
    [](const ::testing::TestParamInfo<Absent>& i) { return std::string(i.param.name); });

TEST_F(SubDescriptorWriter, SetsFollowTheDescriptorInReverseListOrder) {
  src.fill(ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor, false);
  // LUTs, correction tables and one of the two parameter tables are dropped, so that each kind of
  // set appears just once and the expected list stays short.
  src.clip.color_processing.lut_3d_count = 0;
  src.clip.color_processing.forward_tbcc.count = src.clip.color_processing.inverse_tbcc.count = 0;
  src.proc.model_parameter_table_count = 1;
  picture(1, ulvomxf_key_picture_descriptor, {&ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor, &ulvomxf_key_clip_subdescriptor});
  writePrimer();
  Bytes sets;
  ASSERT_GT(writeSets(1 << 16, &sets), 0);
  std::vector<Bytes> keys = setKeys(sets);
  Bytes table = ulOf(ulvomxf_key_image_processing_model_parameters_table);
  // The parameter table is expected in BER form, so byte 5 of its key is 0x13 here. The other sets
  // in the list keep their plain keys.
  table[5] = 0x13;
  // Queued sets are taken last in, first out, and a set's children come before its older siblings.
  // Processing and clip are listed in that order, so the clip comes out first, followed by its
  // colour processing with the encoding, then the sensor with rectangle and dimensions, and the
  // processing set with its table last.
  const std::vector<Bytes> expected = {ulOf(ulvomxf_key_picture_descriptor),
                                       ulOf(ulvomxf_key_clip_subdescriptor),
                                       ulOf(ulvomxf_key_color_processing),
                                       ulOf(ulvomxf_key_color_encoding),
                                       ulOf(ulvomxf_key_sensor_characteristics),
                                       ulOf(ulvomxf_key_rectangle),
                                       ulOf(ulvomxf_key_sensor_dimensions),
                                       ulOf(ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor),
                                       table};
  EXPECT_EQ(keys, expected);
}

TEST_F(SubDescriptorWriter, LongPixelMaskMakesTheSensorSetBerCoded) {
  src.fill(ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor, false);
  // 0x11170 is 70000 bytes, more than the 65535 a two-byte item length can state. The whole sensor
  // set has to change to BER lengths, since its key declares one coding for all its items.
  src.clip.sensor_characteristics.sensor_user_pixel_mask_data = {1, src.blocks.make(0x11170, 1)};
  picture(1, ulvomxf_key_picture_descriptor, {&ulvomxf_key_clip_subdescriptor});
  writePrimer();
  Bytes sets;
  // The usual room of 65536 bytes could not hold the 70000-byte mask, so this write gets 262144.
  ASSERT_GT(writeSets(1 << 18, &sets), 0);
  bool berSensor = false;
  for (const Bytes& k : setKeys(sets)) {
    Bytes sensor = ulOf(ulvomxf_key_sensor_characteristics);
    // The same key with byte 5 set to 0x13 marks the BER form. A set still under the plain key
    // would not match.
    sensor[5] = 0x13;
    berSensor = berSensor || k == sensor;
  }
  EXPECT_TRUE(berSensor);
  ReadFile rf = readBack(sets, 1);
  ASSERT_TRUE(rf);
  ASSERT_EQ(ulvomxf_parse_picture_essence_descriptor(rf.get()), 0);
  expectSameClip(src.clip, *rf->rd.picture.clip_subdescriptor);
}

TEST_F(SubDescriptorWriter, TextureWithoutDataNeverWritesTheLogText) {
  src.fill(ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor, true);
  // An empty block is accepted with a log message, whereas a non-zero length with a null pointer
  // is an error. This test covers both.
  src.texture.u.gen2.texture_data = {0, nullptr};
  picture(1, ulvomxf_key_picture_descriptor, {&ulvomxf_key_texture_gen2_processing_subdescriptor});
  writePrimer();
  Bytes sets;
  LogCapture capture;
  ASSERT_GT(writeSets(1 << 16, &sets), 0);
  EXPECT_TRUE(capture.contains("req'd element texture_data is empty"));
  const std::string text = "req'd element texture_data is empty";
  // Searches the whole output for the message, so the log text must not have ended up as the
  // content of the empty item.
  EXPECT_EQ(std::search(sets.begin(), sets.end(), text.begin(), text.end()), sets.end());
  ReadFile rf = readBack(sets, 1);
  ASSERT_TRUE(rf);
  ASSERT_EQ(ulvomxf_parse_picture_essence_descriptor(rf.get()), 0);
  EXPECT_EQ(rf->rd.picture.texture_processing_subdescriptor->u.gen2.texture_data.length, 0u);

  // A length without bytes is refused.
  src.texture.u.gen2.texture_data = {35, nullptr};
  EXPECT_EQ(writeSets(1 << 16, &sets), ULVOMXF_ERR_INVALID_DATA);
}

TEST_F(SubDescriptorWriter, ShortBuffersFailWithoutWritingPastTheRoom) {
  src.fill(ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor, true);
  picture(1, ulvomxf_key_picture_descriptor,
          {&ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor, &ulvomxf_key_texture_gen2_processing_subdescriptor,
           &ulvomxf_key_clip_subdescriptor});
  writePrimer();
  Bytes sets;
  // The full size is measured first and serves as the limit for every shorter room below.
  const int64_t full = writeSets(1 << 16, &sets);
  ASSERT_GT(full, 0);
  LogCapture quiet(ULVOMXF_LOG_ERROR);
  // Every room short of the whole tree: -12, and nothing beyond the room.
  for (uint64_t room = 0; room < static_cast<uint64_t>(full); ++room) {
    Bytes out;
    ASSERT_EQ(writeSets(room, &out), ULVOMXF_ERR_NO_SPACE) << "room " << room;
  }
  // One byte short of the last item of the last set.
  LogCapture::messages().clear();
  Bytes out;
  ASSERT_EQ(writeSets(static_cast<uint64_t>(full) - 1, &out), ULVOMXF_ERR_NO_SPACE);
  EXPECT_TRUE(quiet.contains("total length")) << "no room message";
  Bytes exact;
  // The other side of the limit: a room of exactly the full size must succeed, leave nothing over
  // and give the same bytes as the roomy write.
  EXPECT_EQ(writeSets(static_cast<uint64_t>(full), &exact), full);
  EXPECT_EQ(exact, sets);
}

// One invalid record: spoil breaks a filled source, and the write must then return status and log
// message. Checking the text as well makes sure that the intended rule refused it and not another
// one with the same status.
struct Refusal {
  const char* name;
  const ulvomxf_key_t* processing;
  std::function<void(Source&)> spoil;
  ulvomxf_status_t status;
  const char* message;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class Refusals : public SubDescriptorWriter, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, InvalidRecordsAreRefused) {
  const Refusal& r = GetParam();
  src.fill(*r.processing, false);
  r.spoil(src);
  // The processing key is compared by address, so cases must use kRaw or kCore. The ULVOCORE key
  // is written as picture type 7, the other as type 1.
  picture(r.processing == &ulvomxf_key_ulvocore_picture_essence_processing_subdescriptor ? 7 : 1, ulvomxf_key_picture_descriptor,
          {r.processing, &ulvomxf_key_texture_gen1_processing_subdescriptor, &ulvomxf_key_clip_subdescriptor});
  writePrimer();
  LogCapture capture;
  Bytes sets;
  EXPECT_EQ(writeSets(1 << 16, &sets), r.status);
  EXPECT_TRUE(capture.contains(r.message)) << r.message;
}

// Short names for the two processing keys used by the cases below, and the addresses that the test
// compares against.
const ulvomxf_key_t* const kRaw = &ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor;
const ulvomxf_key_t* const kCore = &ulvomxf_key_ulvocore_picture_essence_processing_subdescriptor;

// Each case breaks one field of a record that is otherwise valid. Several sit just over a limit: 9
// LUTs where 8 are allowed, 17 ND filters against 16, one filter for two tables, and map entry 2
// where only 0 and 1 exist.
INSTANTIATE_TEST_SUITE_P(
    Records, Refusals,
    ::testing::Values(
        Refusal{"no_cfa", kRaw, [](Source& s) { s.proc.cfa_layout.present = 0; }, ULVOMXF_ERR_INVALID_DATA, "no bayer pattern set"},
        Refusal{"core_levels", kCore, [](Source& s) { s.proc.max_sample_value.present = 0; }, ULVOMXF_ERR_INVALID_DATA,
                "black level offset and max sample value must be set for ULVOCORE essence."},
        Refusal{"core_base", kCore, [](Source& s) { s.proc.base_image_sampled_y_offset.present = 0; }, ULVOMXF_ERR_INVALID_DATA,
                "base image sampled y offset must be set in subdescriptor."},
        Refusal{"core_calibration_type", kCore, [](Source& s) { s.proc.unit_calibration_data.present = 0; },
                ULVOMXF_ERR_INVALID_DATA, "unit calibration data type is present, but unit calibration data is not"},
        Refusal{"table_count", kRaw, [](Source& s) { s.proc.model_parameter_table_count = 17; }, ULVOMXF_ERR_INVALID_DATA,
                "image processing model parameter tables count is greater than allowed max count"},
        Refusal{"lut_count", kRaw, [](Source& s) { s.clip.color_processing.lut_3d_count = 9; }, ULVOMXF_ERR_INVALID_DATA,
                "3D LUTs exceed"},
        Refusal{"nd_filters", kRaw, [](Source& s) { s.clip.color_processing.nd_filter_count = 17; }, ULVOMXF_ERR_BAD_PARAMETER,
                "nd_filter_count 17 exceeds max ND filter count 16"},
        Refusal{"tables_above_filters", kRaw, [](Source& s) { s.clip.color_processing.nd_filter_count = 1; },
                ULVOMXF_ERR_BAD_PARAMETER, "more tbcc data sets then ND filters"},
        Refusal{"map_entry", kRaw, [](Source& s) { s.clip.color_processing.inverse_tbcc.map[2] = 2; }, ULVOMXF_ERR_BAD_PARAMETER,
                "tbcc data set index is out of bounds"},
        Refusal{"one_direction", kRaw, [](Source& s) { s.clip.color_processing.inverse_tbcc.count = 0; },
                ULVOMXF_ERR_INVALID_DATA, "tbcc data sets in one direction only"},
        Refusal{"lut_data", kRaw, [](Source& s) { s.clip.color_processing.lut_3ds[1].lut_3d_data.data = nullptr; },
                ULVOMXF_ERR_INVALID_DATA, "but no data"},
        Refusal{"long_text", kRaw, [](Source& s) { s.clip.sensor_characteristics.sensor_name.length = 300; },
                ULVOMXF_ERR_INVALID_DATA, "exceeds 256"}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

TEST_F(SubDescriptorWriter, MissingBlocksAreRefused) {
  src.fill(ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor, false);
  picture(1, ulvomxf_key_picture_descriptor,
          {&ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor, &ulvomxf_key_texture_gen1_processing_subdescriptor,
           &ulvomxf_key_clip_subdescriptor});
  writePrimer();
  // A case removes one record pointer from the picture while its key stays in the sub-descriptor
  // list, so the list promises a set that has no source.
  struct Case {
    std::function<void()> unsetBlock;
    const char* message;
  };
  // A reference into the write state, captured by the functions below, so they change the very
  // picture that writeSets uses.
  ulvomxf_picture_essence_descriptor& d = file->wr.picture;
  const std::vector<Case> cases = {{[&] { d.image_essence_processing_subdescriptor = nullptr; }, "image_essence_processing_subdescriptor unset"},
                                   {[&] { d.texture_processing_subdescriptor = nullptr; }, "texture_processing_subdescriptor unset"},
                                   {[&] { d.clip_subdescriptor = nullptr; }, "clip_subdescriptor unset"}};
  for (const Case& c : cases) {
    // Called again on every pass to restore the pointer that the previous case set to null.
    // Otherwise the second case would already fail on the first one's missing block.
    picture(1, ulvomxf_key_picture_descriptor,
            {&ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor, &ulvomxf_key_texture_gen1_processing_subdescriptor,
             &ulvomxf_key_clip_subdescriptor});
    c.unsetBlock();
    LogCapture capture;
    Bytes sets;
    EXPECT_EQ(writeSets(1 << 16, &sets), ULVOMXF_ERR_INVALID_DATA) << c.message;
    EXPECT_TRUE(capture.contains(c.message)) << c.message;
  }
  // A read handle is refused by every writer.
  file->state_flags &= ~ULVOMXF_STATE_WRITE_FILE;
  Bytes out(256);
  ulvomxf_wbuffer_t b{out.data(), out.size()};
  EXPECT_EQ(ulvomxf_write_clip_subdescriptor(file, &b, nullptr), ULVOMXF_ERR_WRONG_FILE_MODE);
  EXPECT_EQ(ulvomxf_write_mped(file, &b, nullptr), ULVOMXF_ERR_WRONG_FILE_MODE);
  EXPECT_EQ(ulvomxf_write_gded(nullptr, &b, nullptr), ULVOMXF_ERR_BAD_PARAMETER);
}

TEST_F(SubDescriptorWriter, MpegVideoDescriptorReadsBack) {
  picture(3, ulvomxf_key_mpeg_video_descriptor, {});
  // These overrides must follow picture(), which stores the ULVORAW container and coding and a
  // depth of 12 for every type other than 5.
  file->wr.picture_container = &ulvomxf_key_mpeg_picture_essence_wrapping;
  copyUl(file->wr.picture.picture_essence_coding, ulvomxf_key_mpeg_2_422p_hl_long_gop);
  ulvomxf_picture_essence_descriptor& d = file->wr.picture;
  d.component_depth = 8;
  d.frame_layout = 1;
  // Two lines are mapped, one for each entry of the array. The second is checked after reading, so
  // a writer that repeats or drops it is found.
  d.video_line_map[0] = 21;
  d.video_line_map[1] = 584;
  d.signal_standard = 4;
  d.coding_equations.present = 1;
  copyUl(d.coding_equations.value, ulvomxf_key_itu_r_bt_709_coding_equations);
  d.bit_rate = {1, 50000000};
  d.max_gop = {1, 12};
  d.b_picture_count = {1, 2};
  d.closed_gop = {1, 1};
  d.image_alignment_offset = {1, 7};
  d.field_dominance = {1, 1};
  d.active_format_descriptor = {1, 9};
  d.profile_and_level = {1, 0x82};
  d.black_ref_level = {1, 16};
  d.white_ref_level = {1, 235};
  d.color_range = {1, 225};
  d.color_siting = {1, 0};
  // Variant 2 is used for the primer and again for the read handle. The two must stay the same.
  writePrimer(2);
  Bytes sets;
  ASSERT_GT(writeSets(4096, &sets), 0);
  ReadFile rf = readBack(sets, ULVOMXF_PICTURE_MPEG, 2);
  ASSERT_TRUE(rf);
  ASSERT_EQ(ulvomxf_parse_picture_essence_descriptor(rf.get()), 0);
  const ulvomxf_picture_essence_descriptor& r = rf->rd.picture;
  EXPECT_EQ(r.frame_layout, 1);
  EXPECT_EQ(r.video_line_map[1], 584);
  EXPECT_EQ(r.component_depth, 8u);
  // These two values were not set in this test; they are the 2 and 1 that picture() stores.
  EXPECT_EQ(r.horizontal_subsampling, 2);
  EXPECT_EQ(r.vertical_subsampling, 1);
  expectSameUl(r.coding_equations, d.coding_equations, "coding equations");
  expectSameOpt(r.bit_rate, d.bit_rate, "bit rate");
  expectSameOpt(r.max_gop, d.max_gop, "max gop");
  expectSameOpt(r.b_picture_count, d.b_picture_count, "b pictures");
  expectSameOpt(r.closed_gop, d.closed_gop, "closed gop");
  expectSameOpt(r.image_alignment_offset, d.image_alignment_offset, "alignment offset");
  expectSameOpt(r.field_dominance, d.field_dominance, "field dominance");
  expectSameOpt(r.active_format_descriptor, d.active_format_descriptor, "afd");
  expectSameOpt(r.black_ref_level, d.black_ref_level, "black ref");
  expectSameOpt(r.white_ref_level, d.white_ref_level, "white ref");
  expectSameOpt(r.color_range, d.color_range, "range");
  expectSameOpt(r.color_siting, d.color_siting, "siting");
  EXPECT_EQ(r.descriptor_type, ULVOMXF_DESCRIPTOR_CODED);
  // No sub-descriptors on an MPEG descriptor.
  EXPECT_EQ(setKeys(sets).size(), 1u);
}

class DataDescriptorWriter : public SubDescriptorWriter {
 protected:
  // Fills stream i and sets the stream count to i + 1. Streams must therefore be added from 0
  // upwards without gaps, as a lower index later would cut the list short.
  void stream(uint32_t i, const ulvomxf_key_t& key, const char* uri) {
    ulvomxf_data_stream_subdescriptor_t& s = file->wr.data[i].subdescriptor;
    copyUl(s.key, key);
    setText(&s.data_stream_scheme_uri, uri);
    // Every stream gets its own id, 0x20 + i repeated 16 times, so records read back in the wrong
    // order do not match.
    memset(s.linked_data_stream_id, 0x20 + static_cast<int>(i), 16);
    // The key is compared by address. Device streams receive four texts, the others a sample rate
    // of 48/1, and the members not set show whether absent items stay absent.
    if (&key == &ulvomxf_key_data_stream_device_subdescriptor) {
      setText(&s.device_creator_name, "ULVO");
      setText(&s.device_product_name, "DV-35");
      setText(&s.device_version, "3.1");
      setText(&s.device_instance_identifier, "SN 4711");
    } else {
      s.data_stream_sample_rate_present = 1;
      s.data_stream_sample_rate = {48, 1};
    }
    file->wr.data_streams = i + 1;
  }
};

TEST_F(DataDescriptorWriter, SupplementalDataDescriptorWithDeviceSubDescriptorReadsBack) {
  // picture() is not used here, so primerType and, further down, descriptorKey are set by hand.
  primerType = 1;
  writePrimer();
  stream(0, ulvomxf_key_data_stream_subdescriptor, "urn:ulvo:frame");
  stream(1, ulvomxf_key_data_stream_device_subdescriptor, "urn:ulvo:device");
  descriptorKey = &ulvomxf_key_supplemental_data_essence_descriptor;
  Bytes sets;
  ulvomxf_track_context_t track{};
  // Track id 3 differs from the default 2 in writeSets, which shows that the id comes from the
  // context passed in.
  track.track_id = 3;
  ASSERT_GT(writeSets(4096, &sets, &track), 0);
  // The descriptor itself and one set for each of the two streams.
  EXPECT_EQ(setKeys(sets).size(), 3u);
  ReadFile rf = readBack(sets, 1);
  ASSERT_TRUE(rf);
  ASSERT_EQ(ulvomxf_parse_data_essence_descriptor(rf.get(), 0), 0);
  ASSERT_EQ(rf->rd.data_descriptor_count, 2u);
  // One descriptor with two sub-descriptors is read as two records. Each repeats the shared fields
  // (track id, sample rate, container) and holds its own stream.
  for (uint32_t i = 0; i < 2; ++i) {
    const ulvomxf_data_essence_descriptor_t& r = rf->rd.data[i];
    const ulvomxf_data_stream_subdescriptor_t &s = file->wr.data[i].subdescriptor, &t = r.subdescriptor;
    EXPECT_EQ(r.linked_track_id, 3u);
    EXPECT_EQ(r.sample_rate.numerator, 24u);
    expectSameUl(r.essence_container, ulvomxf_key_supplemental_data_essence_container.ul, "container");
    expectSameUl(t.key, s.key, "sub-descriptor key");
    expectSameText(t.data_stream_scheme_uri, s.data_stream_scheme_uri, "uri");
    EXPECT_EQ(memcmp(t.linked_data_stream_id, s.linked_data_stream_id, 16), 0);
    EXPECT_EQ(t.data_stream_sample_rate_present, s.data_stream_sample_rate_present);
    EXPECT_EQ(t.data_stream_sample_rate.numerator, s.data_stream_sample_rate.numerator);
    expectSameText(t.device_creator_name, s.device_creator_name, "creator");
    expectSameText(t.device_product_name, s.device_product_name, "product");
    expectSameText(t.device_version, s.device_version, "version");
    expectSameText(t.device_instance_identifier, s.device_instance_identifier, "instance");
  }

  // The clip key is a valid sub-descriptor key, but not one of a data stream, so the writer has to
  // refuse it by kind.
  copyUl(file->wr.data[1].subdescriptor.key, ulvomxf_key_clip_subdescriptor);
  LogCapture capture;
  EXPECT_EQ(writeSets(4096, &sets, &track), ULVOMXF_ERR_INVALID_DATA);
  EXPECT_TRUE(capture.contains("invalid data stream subdescriptor UL"));
}

// One data descriptor kind and the container label it must carry. streaming adds the streaming
// state flag to the handle before the sets are written.
struct GenericData {
  const char* name;
  const ulvomxf_key_t* descriptor;
  bool streaming;
  const ulvomxf_key_t* container;
};
void PrintTo(const GenericData& c, std::ostream* os) { *os << c.name; }

class GenericDataDescriptors : public DataDescriptorWriter, public ::testing::WithParamInterface<GenericData> {};

TEST_P(GenericDataDescriptors, ContainerAndCodingLabels) {
  const GenericData& g = GetParam();
  primerType = 1;
  writePrimer();
  if (g.streaming) file->state_flags |= ULVOMXF_STATE_STREAMING;
  descriptorKey = g.descriptor;
  // These descriptors take a set context with a track id and a coding label, not the track context
  // used elsewhere. The pointer is untyped on the way, so the compiler would not catch a mix-up.
  ulvomxf_set_context_t context{};
  context.track_id = 4;
  copyUl(context.label, ulvomxf_key_data_stream_data_essence_coding);
  Bytes sets;
  ASSERT_GT(writeSets(1024, &sets, &context), 0);
  ReadFile rf = readBack(sets, 1);
  ASSERT_TRUE(rf);
  ulvomxf_region_t set{}, v{};
  uint8_t fs = 0;
  // No descriptor parser is used here: the set is located by its key, and each item is then looked
  // up by its own key and compared as raw bytes.
  ASSERT_EQ(ulvomxf_find_section_with_len(rf.get(), &set, &fs, &rf->header_region, g.descriptor), 0);
  struct Item {
    const ulvomxf_key_t& key;
    Bytes value;
  };
  // The expected values come from the context (track id 4 and the coding label), from the edit
  // rate set in SetUp (24/1) and from the container of the case.
  const std::vector<Item> items = {{ulvomxf_key_file_descriptor_linked_track_id, be32b(4)},
                                   {ulvomxf_key_file_descriptor_sample_rate, {0, 0, 0, 24, 0, 0, 0, 1}},
                                   {ulvomxf_key_file_descriptor_essence_container, ulOf(*g.container)},
                                   {ulvomxf_key_generic_data_essence_coding, ulOf(ulvomxf_key_data_stream_data_essence_coding)}};
  for (const Item& i : items) {
    // Passed by address, so each lookup starts with a fresh value.
    uint8_t ls = 2;
    ASSERT_EQ(ulvomxf_find_local_tag_via_key(rf.get(), &v, &set, &i.key, &ls, 1), 0) << i.key.item_name;
    EXPECT_EQ(Bytes(v.data, v.data + v.length), i.value) << i.key.item_name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, GenericDataDescriptors,
    ::testing::Values(GenericData{"generic", &ulvomxf_key_generic_data_essence_descriptor, false, &ulvomxf_key_aux_data_essence_container_label},
                      GenericData{"aux", &ulvomxf_key_aux_data_essence_descriptor, false, &ulvomxf_key_aux_data_essence_container_label},
                      GenericData{"rdd18_streaming", &ulvomxf_key_ulvo_rdd18_data_essence_descriptor, true,
                                  &ulvomxf_key_ulvo_rdd18_frame_wrapped_track_container_label_masked}),
    [](const ::testing::TestParamInfo<GenericData>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

TEST_F(DataDescriptorWriter, MultipleDescriptorListsPictureSoundAndDataWithItsConstraints) {
  picture(5, ulvomxf_key_cdci_descriptor, {});
  file->wr.static_variant = 3;
  // Two audio streams give two sound descriptors with the same key, which therefore appears twice
  // in the expected list.
  file->wr.audio_streams = 2;
  file->wr.sound.sample_rate = {48000, 1};
  file->wr.sound.quantization_bits = 24;
  stream(0, ulvomxf_key_data_stream_subdescriptor, "urn:ulvo:frame");
  // Descriptor UIDs are numbered from this offset, so the picture, being the first, must have
  // number 201. The check near the end depends on it.
  file->wr.descriptor_uid_offset = 200;
  writePrimer();
  descriptorKey = &ulvomxf_key_multiple_descriptor;
  Bytes sets;
  ASSERT_GT(writeSets(8192, &sets), 0);
  // The last queued set comes first again: constraints, data with its stream, both sound
  // descriptors, and the picture at the end, although the picture leads the reference list.
  const std::vector<Bytes> expected = {ulOf(ulvomxf_key_multiple_descriptor),
                                       ulOf(ulvomxf_key_container_constraints_sub_descriptor),
                                       ulOf(ulvomxf_key_supplemental_data_essence_descriptor),
                                       ulOf(ulvomxf_key_data_stream_subdescriptor),
                                       ulOf(ulvomxf_key_aes3_sound_essence_descriptor),
                                       ulOf(ulvomxf_key_aes3_sound_essence_descriptor),
                                       ulOf(ulvomxf_key_cdci_descriptor)};
  EXPECT_EQ(setKeys(sets), expected);
  ReadFile rf = readBack(sets, ULVOMXF_PICTURE_PRORES);
  ASSERT_TRUE(rf);
  ulvomxf_region_t set{}, v{};
  uint8_t fs = 0, ls = 2;
  ASSERT_EQ(ulvomxf_find_section_with_len(rf.get(), &set, &fs, &rf->header_region, &ulvomxf_key_multiple_descriptor), 0);
  ASSERT_EQ(ulvomxf_find_local_tag_via_key(rf.get(), &v, &set, &ulvomxf_key_file_descriptors, &ls, 1), 0);
  uint32_t n = 0;
  ASSERT_EQ(ulvomxf_batch_check(&v, 16, &n), 0);
  // One picture, two sound and one data descriptor. The container constraints set is referenced
  // from the sub-descriptor list and does not count here.
  EXPECT_EQ(n, 4u);
  // The picture descriptor is the one the file package references (offset 200 + 1).
  uint8_t pictureUid[16];
  ASSERT_EQ(ulvomxf_write_uid(file, pictureUid, 201), 0);
  // The first 8 bytes of the batch are its count and element size, so the first UID starts at
  // offset 8.
  EXPECT_EQ(memcmp(v.data + 8, pictureUid, 16), 0);
  // The earlier lookup received the address of ls, so it is set again before the next one.
  ls = 2;
  ASSERT_EQ(ulvomxf_find_local_tag_via_key(rf.get(), &v, &set, &ulvomxf_key_sub_descriptors, &ls, 1), 0);
  ASSERT_EQ(ulvomxf_batch_check(&v, 16, &n), 0);
  ASSERT_EQ(n, 1u);
  ulvomxf_region_t constraints{};
  // Being listed is not enough: the UID must also lead to a constraints set that is present in the
  // header.
  EXPECT_EQ(ulvomxf_find_set_by_instance_uid(rf.get(), v.data + 8, nullptr, &ulvomxf_key_container_constraints_sub_descriptor,
                                             &constraints),
            0);
  ASSERT_EQ(ulvomxf_parse_data_essence_descriptor(rf.get(), 0), 0);
  EXPECT_EQ(rf->rd.data[0].linked_track_id, 5u);  // after the picture (2) and two sound tracks
  // readBack stored the key of the multiple descriptor, because that is what was written. The
  // picture parser has to be pointed at the CDCI set instead.
  rf->rd.picture_descriptor_key = &ulvomxf_key_cdci_descriptor;
  ASSERT_EQ(ulvomxf_parse_picture_essence_descriptor(rf.get()), 0);
  EXPECT_EQ(rf->rd.picture.linked_track_id, 2u);
}

}  // namespace
