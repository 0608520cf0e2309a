// The maker sub-descriptor walk over header metadata built byte by byte.
#include <gtest/gtest.h>

#include <map>

#include "FileFixture.h"
#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"

namespace {

// Emits the low n bytes of v, most significant first, so be(4096, 2) is 10 00. Bits above the
// chosen width are dropped without notice, and n may be at most 8.
Bytes be(uint64_t v, int n) {
  Bytes b;
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}
// Moves the bit pattern into an integer with memcpy, which avoids aliasing trouble, and then
// writes it big-endian: 1.0f becomes 3F 80 00 00.
Bytes f32(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return be(u, 4);
}
// The first argument is taken by value, so append grows a local copy. That is what lets calls nest
// on temporaries without touching the caller's bytes.
Bytes cat(Bytes a, const Bytes& b) { return append(a, b); }

// Header metadata with dynamic tags for every maker item, assigned on first use.
class HeaderBuilder {
 public:
  uint16_t tag(const ulvomxf_key_t& key) {
    // A non-zero tagOf result is used as it stands and gets no primer entry. Zero means that a
    // dynamic tag has to be assigned below.
    if (tagOf(key)) return tagOf(key);
    // The lookup goes by the address of the key, not its bytes, so a copied key would be given a
    // second tag. Pass the library's key objects themselves.
    auto it = tags_.find(&key);
    if (it != tags_.end()) return it->second;
    // The map size is read before the insertion, so the first dynamic tag is 0x8000, the next
    // 0x8001, and none repeats.
    const uint16_t t = static_cast<uint16_t>(0x8000 + tags_.size());
    tags_[&key] = t;
    entries_.push_back({t, ulOf(key)});
    return t;
  }
  Bytes it(const ulvomxf_key_t& key, const Bytes& value) { return item(tag(key), value); }
  // Writes the tag, then a long-form BER length: 0x83 announces three length bytes. A value of 48
  // bytes is preceded by 83 00 00 30.
  Bytes berItem(const ulvomxf_key_t& key, const Bytes& value) {
    const uint16_t t = tag(key);
    Bytes out = {static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t), 0x83};
    append(out, be(value.size(), 3));
    return append(out, value);
  }
  // Appends one complete set, with its instance UID as the first item. The ber flag must agree
  // with how the caller built the items: berItem for true, it for false.
  void set(const ulvomxf_key_t& key, uint8_t id, const Bytes& items, bool ber = false) {
    Bytes k = ulOf(key);
    // Byte 5 of a set key declares how item lengths are coded, and 0x13 stands for BER lengths
    // with two-byte tags. Left unchanged, a reader would take 0x83 for part of a two-byte length.
    if (ber) k[5] = 0x13;
    Bytes value = ber ? berItem(ulvomxf_key_instance_uid, uid(id)) : item(0x3c0a, uid(id));
    append(value, items);
    append(sets_, klv(k, value));
  }
  // The primer comes first in the output but is built last, because it must list every tag handed
  // out while the sets were added. Call this after the final set.
  Bytes bytes() {
    Bytes out = klv(ulOf(ulvomxf_key_primerpack), primerValue(entries_));
    return append(out, sets_);
  }

 private:
  std::map<const ulvomxf_key_t*, uint16_t> tags_;
  std::vector<PrimerEntry> entries_;
  Bytes sets_;
};

Bytes uids(const std::vector<uint8_t>& ids) {
  std::vector<Bytes> e;
  for (uint8_t i : ids) e.push_back(uid(i));
  return batch(e, 16);
}

// An array header of count 3 and element size 4, followed by the three floats: 8 + 12 = 20 bytes.
Bytes cdl(float a, float b, float c) { return cat(cat(cat(be(3, 4), be(4, 4)), cat(f32(a), f32(b))), f32(c)); }

class SubDescriptors : public FileFixture {
 protected:
  void SetUp() override {
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1 << 16;
    ulvomxf_init(&c);
    FileFixture::SetUp();
    void* p = nullptr;
    // The processing record is reserved and attached to the picture before any walk. FullTree
    // reads the parsed values back through this same pointer.
    ASSERT_EQ(ulvomxf_static_metadata_buffer_reserve(file, sizeof(ulvomxf_image_essence_processing_subdescriptor_t), &p), 0);
    file->rd.picture.image_essence_processing_subdescriptor = static_cast<ulvomxf_image_essence_processing_subdescriptor_t*>(p);
  }
  // Builds the whole tree, linked by UID. Ids 1, 2 and 3 are processing, texture and clip; the
  // clip points to 10 (sensor) and 20 (colour). The sensor points to 11 and 12, the colour set to
  // encoding 30, LUTs from 0x40, forward tables from 0x60 and inverse tables from 0x70. The test
  // then picks the entry points with walk.
  void build(const std::vector<uint8_t>& forwardMap, const std::vector<uint8_t>& inverseMap, int lutCount) {
    HeaderBuilder& h = builder;
    h.set(ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor, 1,
          cat(cat(h.it(ulvomxf_key_image_processing_model, ulOf(ulvomxf_key_image_processing_generation_3)),
                  h.it(ulvomxf_key_colorimetric_data_set_identifier, ulOf(ulvomxf_key_colorimetric_data_set_k4))),
              cat(h.it(ulvomxf_key_cfa_layout, ulOf(ulvomxf_key_cfa_order_red_green_green_blue)),
                  h.it(ulvomxf_key_unit_calibration_data, Bytes(40, 7)))));
    // No texture data item is written here; FullTree relies on that to see an empty block with a
    // non-null pointer.
    h.set(ulvomxf_key_texture_gen2_processing_subdescriptor, 2,
          cat(cat(h.it(ulvomxf_key_texture_applied, {1}), h.it(ulvomxf_key_temporal_processing_applied, {0})),
              h.it(ulvomxf_key_burst_noise_reduction_applied, {1})));
    h.set(ulvomxf_key_clip_subdescriptor, 3,
          cat(cat(h.it(ulvomxf_key_image_checksum_type, {2}), h.it(ulvomxf_key_image_sensor_characteristics, uid(10))),
              h.it(ulvomxf_key_clip_color_processing, uid(20))));
    h.set(ulvomxf_key_sensor_characteristics, 10,
          cat(cat(cat(h.it(ulvomxf_key_sensor_name, {0, 'K', 0, '4'}), h.it(ulvomxf_key_sensor_pixel_pitch, f32(6.075f))),
                  cat(h.it(ulvomxf_key_overall_sensor_dimensions, uid(11)),
                      h.it(ulvomxf_key_sensor_acquisition_rectangle, uid(12)))),
              h.it(ulvomxf_key_sensor_user_pixel_mask_active, {1})));
    h.set(ulvomxf_key_sensor_dimensions, 11,
          cat(h.it(ulvomxf_key_sensor_width, f32(27.99f)), h.it(ulvomxf_key_sensor_height, f32(19.22f))));
    h.set(ulvomxf_key_rectangle, 12,
          cat(cat(h.it(ulvomxf_key_rectangle_top_offset, be(4, 2)), h.it(ulvomxf_key_rectangle_left_offset, be(8, 2))),
              cat(h.it(ulvomxf_key_rectangle_width, be(4096, 2)), h.it(ulvomxf_key_rectangle_height, be(2160, 2)))));
    h.set(ulvomxf_key_color_encoding, 30,
          cat(h.it(ulvomxf_key_color_encoding_primaries_and_white_point, ulOf(ulvomxf_key_ulvo_wide_gamut_4_and_d65_white)),
              h.it(ulvomxf_key_color_encoding_transfer_function, ulOf(ulvomxf_key_ulvo_tonra4))));
    std::vector<uint8_t> luts;
    // Ten LUTs use ids 0x40 to 0x49. More than 32 would run into the correction tables at 0x60.
    for (int i = 0; i < lutCount; ++i) luts.push_back(static_cast<uint8_t>(0x40 + i));
    Bytes cp = cat(cat(h.it(ulvomxf_key_white_balance_applied, {1}), h.it(ulvomxf_key_scene_color_encoding, uid(30))),
                   cat(h.it(ulvomxf_key_color_look_applied, {0}), h.it(ulvomxf_key_look_modified, {0})));
    append(cp, h.it(ulvomxf_key_cdl_slope, cdl(1, 1, 1)));
    append(cp, h.it(ulvomxf_key_cdl_offset, cdl(0, 0, 0)));
    append(cp, h.it(ulvomxf_key_cdl_power, cdl(1, 1, 1)));
    append(cp, h.it(ulvomxf_key_cdl_saturation, f32(1)));
    append(cp, h.it(ulvomxf_key_3d_luts, uids(luts)));
    // Older TBCC form: one table UID per ND filter position.
    std::vector<uint8_t> fwd, inv;
    // Sharing a table is expressed by repeating its UID: a map of {0, 1, 0} lists 0x60, 0x61,
    // 0x60.
    for (uint8_t m : forwardMap) fwd.push_back(static_cast<uint8_t>(0x60 + m));
    for (uint8_t m : inverseMap) inv.push_back(static_cast<uint8_t>(0x70 + m));
    append(cp, h.it(ulvomxf_key_forward_color_correction, uids(fwd)));
    append(cp, h.it(ulvomxf_key_inverse_color_correction, uids(inv)));
    h.set(ulvomxf_key_color_processing, 20, cp);
    for (int i = 0; i < lutCount; ++i) {
      Bytes l = cat(cat(h.berItem(ulvomxf_key_3d_lut_scaling_factor, be(1, 4)), h.berItem(ulvomxf_key_3d_lut_normalization_gain, f32(1))),
                    cat(h.berItem(ulvomxf_key_3d_lut_normalization_offset, f32(0)),
                        h.berItem(ulvomxf_key_3d_lut_mesh_points_per_channel, be(2, 2))));
      // Two mesh points per channel make 8 points of three 16-bit values, hence 48 bytes. The fill
      // byte is the LUT's index, so a swapped LUT is noticed.
      append(l, h.berItem(ulvomxf_key_3d_lut_data, Bytes(48, static_cast<uint8_t>(i))));
      append(l, h.berItem(ulvomxf_key_3d_lut_data_layout, ulOf(ulvomxf_key_interleaved_16_bit_little_endian_rgb_blue_changes_fastest)));
      append(l, h.berItem(ulvomxf_key_3d_lut_source_color_encoding, uid(30)));
      append(l, h.berItem(ulvomxf_key_3d_lut_target_color_encoding, uid(30)));
      h.set(ulvomxf_key_3d_lut, static_cast<uint8_t>(0x40 + i), l, true);
    }
    // Four tables per direction are written whatever the maps hold, so map entries must stay below
    // 4 to resolve.
    for (uint8_t m = 0; m < 4; ++m) {
      h.set(ulvomxf_key_color_correction_table, static_cast<uint8_t>(0x60 + m),
            h.berItem(ulvomxf_key_color_correction_table_data, Bytes(8, m)), true);
      h.set(ulvomxf_key_color_correction_table, static_cast<uint8_t>(0x70 + m),
            h.berItem(ulvomxf_key_color_correction_table_data, Bytes(8, m)), true);
    }
    setHeader(h.bytes());
    // Item tags can only be resolved once the primer has been found, so this has to precede every
    // parse.
    ASSERT_EQ(ulvomxf_find_primer_pack(file), 0);
  }
  // Starts the walk at the given set ids only. The batch is held in a member, so its bytes outlive
  // the call.
  ulvomxf_status_t walk(const std::vector<uint8_t>& ids) {
    subs = uids(ids);
    ulvomxf_region_t r = region(subs);
    return ulvomxf_picture_essence_subdescriptors_parse(file, &r);
  }
  HeaderBuilder builder;
  Bytes subs;
};

TEST_F(SubDescriptors, FullTree) {
  build({0, 1, 0}, {0, 1, 0}, 2);
  ASSERT_EQ(walk({1, 2, 3}), 0);
  const ulvomxf_picture_essence_descriptor& d = file->rd.picture;
  const auto* proc = d.image_essence_processing_subdescriptor;
  EXPECT_EQ(memcmp(proc->cfa_layout.value, ulvomxf_key_cfa_order_red_green_green_blue.ul, 16), 0);
  EXPECT_EQ(proc->unit_calibration_data.value.length, 40u);
  ASSERT_NE(d.texture_processing_subdescriptor, nullptr);
  EXPECT_EQ(d.texture_processing_subdescriptor->burst_noise_reduction_applied, 1);
  EXPECT_EQ(d.texture_processing_subdescriptor->u.gen2.texture_data.length, 0u);  // missing: an empty block
  EXPECT_NE(d.texture_processing_subdescriptor->u.gen2.texture_data.data, nullptr);
  ASSERT_NE(d.clip_subdescriptor, nullptr);
  const auto& s = d.clip_subdescriptor->sensor_characteristics;
  EXPECT_FLOAT_EQ(s.sensor_pixel_pitch, 6.075f);
  EXPECT_FLOAT_EQ(s.overall_sensor_dimensions.sensor_height, 19.22f);
  EXPECT_EQ(s.sensor_acquisition_rectangle.width, 4096);
  EXPECT_EQ(s.sensor_user_pixel_mask_active, 1);
  const auto& cp = d.clip_subdescriptor->color_processing;
  EXPECT_EQ(cp.lut_3d_count, 2u);
  // Each LUT is filled with its own index, so a first byte of 1 shows that the second LUT landed
  // in the second slot.
  EXPECT_EQ(cp.lut_3ds[1].lut_3d_data.data[0], 1);
  EXPECT_EQ(cp.forward_tbcc.count, 2u);  // A, B, A: two tables
  EXPECT_EQ(cp.forward_tbcc.map[2], 0);
  // The count comes from the three UIDs listed per direction, not from the two distinct tables.
  EXPECT_EQ(cp.nd_filter_count, 3u);
}

TEST_F(SubDescriptors, LimitsAndMismatches) {
  {
    // Three forward positions against two inverse ones: the maps must cover the same ND filters,
    // and the walk enters at the clip alone.
    build({0, 1, 2}, {0, 1}, 1);
    LogCapture capture;
    EXPECT_EQ(walk({3}), ULVOMXF_ERR_INVALID_DATA);
    EXPECT_TRUE(capture.contains("does not match inverse tbcc data count"));
  }
}

TEST_F(SubDescriptors, TooManyLutsAreLimited) {
  // Ten LUTs are offered and the walk still succeeds, keeping the first 8. The empty maps also
  // show that no correction tables means zero ND filters.
  build({}, {}, 10);
  LogCapture capture;
  ASSERT_EQ(walk({3}), 0);
  EXPECT_EQ(file->rd.picture.clip_subdescriptor->color_processing.lut_3d_count, 8u);
  EXPECT_TRUE(capture.contains("limiting to 8 3D LUTs"));
  EXPECT_EQ(file->rd.picture.clip_subdescriptor->color_processing.nd_filter_count, 0u);
}

TEST_F(SubDescriptors, UnknownFirstEntryEndsTheWalk) {
  build({}, {}, 0);
  LogCapture capture;
  EXPECT_EQ(walk({30, 3}), 0);  // a colour encoding is no sub-descriptor
  // Set 3 is a valid clip, yet it stays unparsed because the unmatched entry before it stops the
  // loop. The status is still 0.
  EXPECT_EQ(file->rd.picture.clip_subdescriptor, nullptr);
  EXPECT_TRUE(capture.contains("no matching type for subdescriptor #0"));
  Bytes bad = uids({1});
  // The batch header is a four-byte count and a four-byte element size, so byte 7 is the low byte
  // of the size and 16 turns into 8.
  bad[7] = 8;  // element size 8
  ulvomxf_region_t r = region(bad);
  EXPECT_EQ(ulvomxf_picture_essence_subdescriptors_parse(file, &r), ULVOMXF_ERR_INVALID_DATA);
}

}  // namespace

namespace {

TEST_F(SubDescriptors, DataEssenceDescriptorWithDeviceSubDescriptor) {
  // A builder of its own starts with no tags or sets, so ids 1 to 3 can be used again here.
  HeaderBuilder h;
  h.set(ulvomxf_key_supplemental_data_essence_descriptor, 1,
        cat(cat(h.it(ulvomxf_key_file_descriptor_linked_track_id, be(3, 4)),
                h.it(ulvomxf_key_file_descriptor_sample_rate, cat(be(25, 4), be(1, 4)))),
            cat(h.it(ulvomxf_key_file_descriptor_essence_container, ulOf(ulvomxf_key_supplemental_data_essence_container)),
                h.it(ulvomxf_key_sub_descriptors, uids({2, 3})))));
  // Texts are big-endian UTF-16, so {0, 'u'} is a single character.
  h.set(ulvomxf_key_data_stream_subdescriptor, 2,
        cat(h.it(ulvomxf_key_linked_data_stream_id, uid(9)), h.it(ulvomxf_key_data_stream_scheme_uri, {0, 'u'})));
  h.set(ulvomxf_key_data_stream_device_subdescriptor, 3,
        cat(cat(cat(h.it(ulvomxf_key_linked_data_stream_id, uid(8)), h.it(ulvomxf_key_data_stream_scheme_uri, {0, 'v'})),
                cat(h.it(ulvomxf_key_device_creator_name, {0, 'c'}), h.it(ulvomxf_key_device_product_name, {0, 'p'}))),
            cat(h.it(ulvomxf_key_device_version, {0, '1'}), h.it(ulvomxf_key_device_instance_identifier, {0, 'i'}))));
  setHeader(h.bytes());
  ASSERT_EQ(ulvomxf_find_primer_pack(file), 0);
  ASSERT_EQ(ulvomxf_parse_data_essence_descriptor(file, 0), 0);
  const ulvomxf_data_essence_descriptor_t* d = nullptr;
  // The parser makes one record per sub-descriptor: index 0 is the plain stream, index 1 the
  // device, and index 2 is already out of range.
  ASSERT_EQ(ulvomxf_data_essence_descriptor_get(file, 1, &d), 0);
  EXPECT_EQ(d->linked_track_id, 3u);
  EXPECT_EQ(d->subdescriptor.device_product_name.data[1], 'p');
  EXPECT_EQ(memcmp(d->subdescriptor.key, ulvomxf_key_data_stream_device_subdescriptor.ul, 16), 0);
  EXPECT_EQ(ulvomxf_data_essence_descriptor_get(file, 2, &d), ULVOMXF_ERR_OUT_OF_RANGE);
}

}  // namespace
