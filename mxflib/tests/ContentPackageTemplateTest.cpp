// The content-package header template and the per-frame metadata written into it, read back through
// the reader's per-frame metadata parser.
#include <gtest/gtest.h>

#include <cstring>

#include "core/Bytes.h"
#include "write/ContentPackageTemplate.h"
#include "DynamicMetadataCompare.h"
#include "FileFixture.h"
#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/legacy.h"
#include "ulvomxf/metadata.h"

namespace {

// Gives the tests a common starting point: one data stream, with the sound, data, timecode, PTP,
// extended UMID and legacy switches left off by the zeroing braces, so a test turns on just what
// it checks. The UMID bytes run from 0x60 to 0x7F, all different, so a shifted or shortened copy
// fails the memcmp.
ulvomxf_cp_template_config baseConfig(uint32_t header_len) {
  ulvomxf_cp_template_config c{};
  c.header_len = header_len;
  c.rate_code = 4;
  memcpy(c.label, ulvomxf_key_smpte_generic_essence_multiple_mappings_container.ul, 16);
  for (int i = 0; i < 32; ++i) c.umid[i] = static_cast<uint8_t>(0x60 + i);
  memcpy(c.data_element_key, ulvomxf_key_supplemental_data_element.ul, 16);
  c.data_streams = 1;
  memset(c.data_stream_id, 0x44, 16);
  return c;
}

// A record with every optional member present and values that show byte order mistakes.
// Sets an optional member without a braced temporary, whose padding bytes would be copied into the
// record and compared by the memcmp checks.
template <typename Opt, typename V>
void setOpt(Opt& o, V v) {
  o.present = 1;
  o.value = v;
}

// Fills the record through setOpt and plain assignments on top of a zeroed start. The legacy
// values stay zero, as the data item does not carry them.
ulvomxf_dynamic_metadata_t fullRecord() {
  ulvomxf_dynamic_metadata_t r{};
  setOpt(r.x_coordinate, 1.5f);
  setOpt(r.y_coordinate, -2.25f);
  setOpt(r.tilt, 3.0f);
  setOpt(r.roll, -0.125f);
  setOpt(r.z_coordinate, 100.0f);
  setOpt(r.pan, 359.5f);
  r.coordinate_reference_system.present = 1;
  // 256 characters fill the whole text field, the longest length accepted;
  // RefusedRecordsLeaveThePreviousItem uses 257 to go one past it.
  r.coordinate_reference_system.length = 256;
  for (int i = 0; i < 256; ++i) r.coordinate_reference_system.text[i] = static_cast<uint8_t>('a' + i % 26);
  ulvomxf_opt_u32_t* lens[] = {&r.focus_distance_metric, &r.focus_distance_imperial, &r.linear_iris,
                               &r.entrance_pupil_offset, &r.axial_nominal_focal_length, &r.axial_effective_focal_length,
                               &r.lens_raw_encoder_value_focus, &r.motor_raw_encoder_value_focus,
                               &r.lens_raw_encoder_value_iris, &r.motor_raw_encoder_value_iris,
                               &r.lens_raw_encoder_value_focal_length, &r.motor_raw_encoder_value_focal_length,
                               &r.uncompensated_focus_distance_metric, &r.uncompensated_focus_distance_imperial,
                               &r.uncompensated_linear_iris, &r.uncompensated_entrance_pupil_offset,
                               &r.uncompensated_axial_nominal_focal_length, &r.uncompensated_axial_effective_focal_length};
  uint32_t v = 0x01020304;
  // The step is added before each store, so the first member gets 0x02030405, the second
  // 0x03040506 and the last 0x13141516. No two members share a value, and the four bytes within
  // one value differ, so both swapped members and swapped bytes are noticed.
  for (ulvomxf_opt_u32_t* f : lens) setOpt(*f, v += 0x01010101);
  setOpt(r.optical_image_stabilization, 1);
  r.exposure_time = {1, 48};
  r.averaged_frames = 2;
  r.exposure_index = 800;
  r.nd_filter_index = 3;
  r.color_temperature = 5600;
  r.tint = -0.75f;
  r.sensor_sample_rate = {24000, 1001};
  setOpt(r.nd_filter_density, 1.2f);
  const uint8_t sum1[4] = {0xDE, 0xAD, 0xBE, 0xEF}, sum2[4] = {1, 2, 3, 4};
  r.image_checksum.present = 1;
  // Copied as raw bytes, so the checksum has the same memory order on any host, whatever type the
  // member has.
  memcpy(&r.image_checksum.value, sum1, 4);
  r.secondary_image_checksum.present = 1;
  memcpy(&r.secondary_image_checksum.value, sum2, 4);
  // Ten entries is the highest count the writer takes; eleven is refused in a later test.
  r.anc_count = 10;
  for (uint32_t i = 0; i < 10; ++i) {
    r.linked_anc_device_id[i] = 0x100 + i;
    r.anc_device_dynamic_data[i] = 0xA0000000u + i;
  }
  return r;
}

// The members the data item carries (the legacy pass-through values are not part of it).
void expectSame(const ulvomxf_dynamic_metadata_t& a, const ulvomxf_dynamic_metadata_t& b) {
  mxftest::expectSameDynamicMetadata(a, b, false);
}

class Template : public FileFixture {
 protected:
  void SetUp() override {
    FileFixture::SetUp();
    // Variant 3 is used here to read the separate data item, while the legacy block test reads the
    // header with variant 1. The stream count has to agree with data_streams in baseConfig.
    file->rd.dynamic_metadata_variant = 3;
    file->rd.data_streams = 1;
  }
  // Parses the template's data item and returns the record. The bytes are copied into a local that
  // outlives the parse, since the region refers to them. A failed parse is reported but does not
  // stop the test, so the caller's comparison then runs on the fill pattern and fails as well.
  ulvomxf_dynamic_metadata_t readBack(const ulvomxf_cp_template& t) {
    Bytes part = t.data;
    ulvomxf_region_t r = region(part);
    // Filled with a pattern first: a member the reader leaves unset keeps it and differs.
    ulvomxf_dynamic_metadata_t m;
    memset(&m, 0xA5, sizeof m);
    EXPECT_EQ(ulvomxf_dyn_metadata(file, &r, &m), 0);
    return m;
  }
};

// Walks the header by offsets: 20 bytes of key and length plus a 57-byte pack value put the
// package metadata set at 77. PTP adds 19 bytes and one item (35 to 54), and the extended UMID
// adds 32 bytes without a new item (35 to 67).
TEST(CpTemplate, PackageMetadataSetLengths) {
  struct Case {
    bool ptp, extended;
    uint32_t length;
    uint8_t items;
  };
  for (const Case& k : std::vector<Case>{{false, false, 35, 1}, {true, false, 54, 2}, {false, true, 67, 1}, {true, true, 86, 2}}) {
    ulvomxf_cp_template_config c = baseConfig(4096);
    c.ptp = k.ptp;
    c.extended_umid = k.extended;
    ulvomxf_cp_template t{};
    ASSERT_EQ(ulvomxf_create_cp_template(&c, &t), 0);
    const uint8_t* pms = t.header.data() + 77;
    EXPECT_EQ(ulvomxf_check_key(pms, &ulvomxf_key_package_metadata_set), 0);
    // The last key byte holds the number of items in the set.
    EXPECT_EQ(pms[15], k.items);
    // The length field is four bytes long: the first gives its form and the other three the
    // length, so the mask drops the first.
    EXPECT_EQ(ulvomxf::be32(pms + 16) & 0xFFFFFF, k.length);
    EXPECT_EQ(memcmp(t.header.data() + t.umid_offset, c.umid, 32), 0);
    // The rest of the header is one zero-valued fill item.
    const uint8_t* fill = pms + 20 + k.length;
    EXPECT_EQ(ulvomxf_check_key(fill, &ulvomxf_key_fill_item), 0);
    // In the plain case the fill starts at 77 + 20 + 35 = 132, its value starts at 152, and its
    // length must be 3944 to end at 4096.
    const uint64_t fillEnd = static_cast<uint64_t>(fill - t.header.data()) + 20 + (ulvomxf::be32(fill + 16) & 0xFFFFFF);
    EXPECT_EQ(fillEnd, 4096u);
    for (uint64_t i = static_cast<uint64_t>(fill - t.header.data()) + 20; i < 4096; ++i) ASSERT_EQ(t.header[i], 0);
  }
}

TEST(CpTemplate, HeaderEndsExactlyOrLeavesRoomForAFill) {
  struct Case {
    uint32_t header_len;
    bool ptp;
    ulvomxf_status_t status;
  };
  // The fixed part ends at 77 + 20 + 35 = 132 without PTP and at 77 + 20 + 54 = 151 with it.
  // Whatever is left must be either nothing or at least 20 bytes, the key and length of an empty
  // fill item.
  const std::vector<Case> cases = {
      {132, false, 0},                    // exact fit, no fill
      {133, false, ULVOMXF_ERR_NO_SPACE}, // 1 byte: no fill item fits
      {151, false, ULVOMXF_ERR_NO_SPACE}, // 19 bytes
      {152, false, 0},                    // 20 bytes: the smallest fill
      {151, true, 0},                     // the PTP item fills the gap exactly
      {160, true, ULVOMXF_ERR_NO_SPACE},  // PTP leaves 9 bytes
      {131, false, ULVOMXF_ERR_NO_SPACE},
  };
  for (const Case& k : cases) {
    ulvomxf_cp_template_config c = baseConfig(k.header_len);
    c.ptp = k.ptp;
    ulvomxf_cp_template t{};
    LogCapture capture;
    EXPECT_EQ(ulvomxf_create_cp_template(&c, &t), k.status) << k.header_len << " ptp " << k.ptp;
    if (k.status == 0) {
      EXPECT_EQ(t.header.size(), k.header_len);
    } else {
      // A refused configuration must not leave a template that is marked as built.
      EXPECT_FALSE(t.built);
      EXPECT_TRUE(capture.contains("does not fit"));
    }
  }
}

// Checks fixed positions in the system metadata pack, then the per-frame patch. Offsets from v
// count from the pack's value, 20 bytes into the header, so v[5] and copy[25] are the same byte.
TEST(CpTemplate, SystemMetadataPackFields) {
  ulvomxf_cp_template_config c = baseConfig(512);
  c.sound = true;
  c.data = true;
  c.timecode = true;
  ulvomxf_cp_template t{};
  ASSERT_EQ(ulvomxf_create_cp_template(&c, &t), 0);
  const uint8_t* v = t.header.data() + 20;
  EXPECT_EQ(v[0], 0x48 | 0x10 | 0x04 | 0x02);
  EXPECT_EQ(v[1], 4);
  EXPECT_EQ(memcmp(v + 7, c.label, 16), 0);
  // This is header byte 60, directly before the eight timecode bytes that the patch writes from 61
  // on.
  EXPECT_EQ(v[40], 0x81);
  const uint8_t tc[8] = {0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0};
  Bytes copy = t.header;
  // The patch goes into the buffer passed in, here a copy of the header. The frame number is
  // stored high byte first, so 0x1234 becomes 0x12 at byte 25 and 0x34 at byte 26.
  ulvomxf_cp_template_patch(&t, copy.data(), 0x1234, tc);
  EXPECT_EQ(copy[25], 0x12);
  EXPECT_EQ(copy[26], 0x34);
  EXPECT_EQ(memcmp(copy.data() + 61, tc, 8), 0);
}

// Puts a full record into the data item and reads it back, then checks that the item still fills
// its 8192 bytes exactly: the sets, then a 20-byte fill header, then zeros.
TEST_F(Template, DataItemRoundTripsThroughTheReader) {
  ulvomxf_cp_template_config c = baseConfig(512);
  c.data = true;
  ulvomxf_cp_template t{};
  ASSERT_EQ(ulvomxf_create_cp_template(&c, &t), 0);
  ASSERT_EQ(t.data.size(), 8192u);
  const ulvomxf_dynamic_metadata_t r = fullRecord();
  ASSERT_EQ(ulvomxf_put_frame_metadata_cp(&c, &t, &r), 0);
  expectSame(readBack(t), r);
  // Key bytes 13 and 15: the data stream count and 0.
  EXPECT_EQ(t.data[13], 1);
  EXPECT_EQ(t.data[15], 0);
  // All bytes after the three sets are one fill item with a zero value.
  const uint8_t* fill = t.data.data() + t.data_item_length;
  EXPECT_EQ(ulvomxf_check_key(fill, &ulvomxf_key_fill_item), 0);
  EXPECT_EQ(t.data_item_length + 20 + (ulvomxf::be32(fill + 16) & 0xFFFFFF), 8192u);
  for (uint64_t i = t.data_item_length + 20; i < 8192; ++i) ASSERT_EQ(t.data[i], 0);
}

TEST_F(Template, SparseRecordsKeepOnlyTheirItems) {
  ulvomxf_cp_template_config c = baseConfig(512);
  c.data = true;
  ulvomxf_cp_template t{};
  ASSERT_EQ(ulvomxf_create_cp_template(&c, &t), 0);
  // Before any metadata is put, the data item holds an empty record.
  expectSame(readBack(t), ulvomxf_dynamic_metadata_t{});
  ulvomxf_dynamic_metadata_t r{};
  setOpt(r.linear_iris, 4000u);
  r.exposure_index = 1600;
  ASSERT_EQ(ulvomxf_put_frame_metadata_cp(&c, &t, &r), 0);
  expectSame(readBack(t), r);
}

// A failed put must leave the template as it was, so the record accepted before it can still be
// read. Each case spoils one member of an otherwise full record.
TEST_F(Template, RefusedRecordsLeaveThePreviousItem) {
  ulvomxf_cp_template_config c = baseConfig(512);
  c.data = true;
  ulvomxf_cp_template t{};
  ASSERT_EQ(ulvomxf_create_cp_template(&c, &t), 0);
  const ulvomxf_dynamic_metadata_t good = fullRecord();
  ASSERT_EQ(ulvomxf_put_frame_metadata_cp(&c, &t, &good), 0);
  struct Case {
    const char* name;
    void (*spoil)(ulvomxf_dynamic_metadata_t&);
    ulvomxf_status_t status;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"11 ancillary entries", [](ulvomxf_dynamic_metadata_t& r) { r.anc_count = 11; }, ULVOMXF_ERR_INVALID_DATA,
       "data count exceeds expected max data count"},
      {"reference system longer than its field",
       [](ulvomxf_dynamic_metadata_t& r) { r.coordinate_reference_system.length = 257; }, ULVOMXF_ERR_INVALID_DATA,
       "writing camera position and orientation failed."},
  };
  for (const Case& k : cases) {
    ulvomxf_dynamic_metadata_t bad = fullRecord();
    k.spoil(bad);
    LogCapture capture;
    EXPECT_EQ(ulvomxf_put_frame_metadata_cp(&c, &t, &bad), k.status) << k.name;
    EXPECT_TRUE(capture.contains(k.log)) << k.name;
    expectSame(readBack(t), good);
  }
}

// Tries the same record against shrinking buffers. The writer returns the length on success and an
// error status otherwise, so a first successful call supplies the exact size n.
TEST(CpTemplate, DataItemLargerThanRoomIsRefused) {
  ulvomxf_cp_template_config c = baseConfig(512);
  const ulvomxf_dynamic_metadata_t r = fullRecord();
  uint8_t small[600];
  LogCapture capture;
  EXPECT_EQ(ulvomxf_write_streaming_data_set(&c, &r, small, sizeof small), ULVOMXF_ERR_NO_SPACE);
  EXPECT_TRUE(capture.contains("writing lens configuration failed."));
  uint8_t room[8192];
  const int64_t n = ulvomxf_write_streaming_data_set(&c, &r, room, sizeof room);
  ASSERT_GT(n, 0);
  // Cuts inside the first bytes, further on, and one byte short of the full length, so the space
  // check has to hold up to the last byte written.
  for (uint64_t cut : {uint64_t{20}, uint64_t{75}, static_cast<uint64_t>(n) - 1})
    EXPECT_EQ(ulvomxf_write_streaming_data_set(&c, &r, room, cut), ULVOMXF_ERR_NO_SPACE) << cut;
}

// The legacy path carries the values in the header, not in the data item. The embedded block must
// equal what the direct converter produces, and the reader must recover the values from the header
// alone.
TEST_F(FileFixture, LegacyBlockInThePictureMetadataSet) {
  ulvomxf_cp_template_config c = baseConfig(512);
  c.legacy_block = true;
  ulvomxf_cp_template t{};
  ASSERT_EQ(ulvomxf_create_cp_template(&c, &t), 0);
  ulvomxf_dynamic_metadata_t r{};
  r.focus_distance_metric = {1, 2500};
  r.linear_iris = {1, 5600};
  ASSERT_EQ(ulvomxf_put_frame_metadata_cp(&c, &t, &r), 0);
  uint8_t expected[ULVOMXF_LEGACY_FRAME_BLOCK_SIZE];
  ASSERT_EQ(ulvomxf_dynmeta_to_dynmeta_legacy(&r, expected), 0);
  EXPECT_EQ(memcmp(t.header.data() + t.legacy_offset, expected, sizeof expected), 0);
  file->rd.dynamic_metadata_variant = 1;
  Bytes header = t.header;
  ulvomxf_region_t region{header.data(), header.size()};
  ulvomxf_dynamic_metadata_t m{};
  ASSERT_EQ(ulvomxf_dyn_metadata(file, &region, &m), 0);
  EXPECT_EQ(m.focus_distance_metric.value, 2500u);
  EXPECT_EQ(m.linear_iris.value, 5600u);
}

// The pack and the package set take 132 of the 256 header bytes, as in the fit cases above. At
// most 124 remain, too few for a 256-byte block even before its own key and length.
TEST(CpTemplate, LegacyBlockThatDoesNotFitTheHeader) {
  ulvomxf_cp_template_config c = baseConfig(256);
  c.legacy_block = true;
  ulvomxf_cp_template t{};
  LogCapture capture;
  EXPECT_EQ(ulvomxf_create_cp_template(&c, &t), ULVOMXF_ERR_NO_SPACE);
  EXPECT_TRUE(capture.contains("ulvo length 256 > available length 77"));
}

}  // namespace
