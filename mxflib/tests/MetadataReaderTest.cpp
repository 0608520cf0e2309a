// Per-frame metadata of content packages built byte by byte, and clip metadata of ffmpeg files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "FileFixture.h"
#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf_support/MemoryFile.h"
#include "ulvomxf/ulvomxf.h"

using mxfsupport::MemoryFile;

namespace {

// Builds MXF metadata out of raw bytes and checks what the reader makes of it, then queries clips
// that ffmpeg writes. The helpers nest: numbers become values, values are wrapped into items,
// items into sets, and sets into a content package. The synthetic tests write fields of the
// fixture's file directly, and these must be set before the metadata call. The ffmpeg tests go
// through init, open, queries and close, and are skipped when ffmpeg is not installed.
Bytes be(uint64_t v, int n) {
  Bytes b;
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

Bytes cat(Bytes a, const Bytes& b) { return append(a, b); }

Bytes floatBe(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return be(u, 4);
}

// A universal-set item: 16-byte label, 4-byte BER length, value.
Bytes uitem(const ulvomxf_key_t& key, const Bytes& value) {
  Bytes out = ulOf(key);
  // 0x83 announces three length bytes, so the length field takes four bytes whatever the size: a
  // 300-byte value gets 83 00 01 2C. Three bytes can hold a length below 16 MiB.
  out.push_back(0x83);
  append(out, be(value.size(), 3));
  return append(out, value);
}

Bytes uset(const ulvomxf_key_t& key, const Bytes& items) {
  Bytes k = ulOf(key);
  k[5] = 0x01;  // universal set form
  // The data stream id goes in first, so even a set built from an empty item list has one item in
  // it.
  Bytes value = uitem(ulvomxf_key_data_stream_id, uid(0x44));
  append(value, items);
  Bytes out = k;
  out.push_back(0x83);
  append(out, be(value.size(), 3));
  return append(out, value);
}

// A batch header of element count and element size comes before the values: {7, 8, 9} gives
// 00000003 00000004 00000007 00000008 00000009, 20 bytes.
Bytes array32(const std::vector<uint32_t>& v) {
  Bytes out = be(v.size(), 4);
  append(out, be(4, 4));
  for (uint32_t x : v) append(out, be(x, 4));
  return out;
}

class FrameMetadata : public FileFixture {
 protected:
  void SetUp() override {
    FileFixture::SetUp();
    // These two values go with sets carried in the data item. The legacy test overrides them with
    // 1 and 0 to have the picture metadata set read.
    file->rd.dynamic_metadata_variant = 3;
    file->rd.data_streams = 1;
  }
  // The sets hold no roll and no linear iris, which lets a test check absent items, and a 300-byte
  // reference system, which is more than the record keeps. captureExtra lands at the end of the
  // frame capture set.
  Bytes dataItem(const Bytes& captureExtra) {
    Bytes position = uitem(ulvomxf_key_tilt, floatBe(-2.5f));
    append(position, uitem(ulvomxf_key_coordinate_reference_system, Bytes(300, 'c')));
    Bytes lens = uitem(ulvomxf_key_focus_distance_metric, be(1234, 4));
    append(lens, uitem(ulvomxf_key_optical_image_stabilization, {1}));
    Bytes capture = uitem(ulvomxf_key_exposure_time, cat(be(1, 4), be(48, 4)));
    append(capture, uitem(ulvomxf_key_averaged_frames, be(1, 4)));
    append(capture, uitem(ulvomxf_key_exposure_index, be(800, 4)));
    append(capture, uitem(ulvomxf_key_nd_filter_index, be(2, 2)));
    append(capture, uitem(ulvomxf_key_color_temperature, be(5600, 2)));
    append(capture, uitem(ulvomxf_key_tint, floatBe(0.5f)));
    append(capture, uitem(ulvomxf_key_sensor_sample_rate, cat(be(24000, 4), be(1000, 4))));
    append(capture, captureExtra);
    Bytes sets = uset(ulvomxf_key_camera_position_and_orientation, position);
    append(sets, uset(ulvomxf_key_lens_configuration, lens));
    append(sets, uset(ulvomxf_key_frame_capture, capture));
    // With a fill item in front, the reader has to step over a KLV to reach the sets.
    Bytes out = klv(ulOf(ulvomxf_key_fill_item), Bytes(5, 0));
    return append(out, klv(ulOf(ulvomxf_key_supplemental_data_element), sets));
  }
};

TEST_F(FrameMetadata, DataItemSets) {
  LogCapture capture;
  Bytes anc = uitem(ulvomxf_key_linked_anc_device_id, array32({7, 8, 9}));
  append(anc, uitem(ulvomxf_key_anc_device_dynamic_data, array32({70, 80, 90})));
  Bytes cp = dataItem(anc);
  ulvomxf_region_t r = region(cp);
  ulvomxf_dynamic_metadata_t m{};
  ASSERT_EQ(ulvomxf_dyn_metadata(file, &r, &m), 0);
  EXPECT_EQ(m.tilt.present, 1);
  EXPECT_FLOAT_EQ(m.tilt.value, -2.5f);
  EXPECT_EQ(m.roll.present, 0);
  EXPECT_EQ(m.coordinate_reference_system.length, 256u);  // kept to the record's room
  EXPECT_TRUE(capture.contains("cut to 256"));
  EXPECT_EQ(m.focus_distance_metric.value, 1234u);
  EXPECT_EQ(m.linear_iris.present, 0);
  EXPECT_EQ(m.optical_image_stabilization.value, 1);
  EXPECT_EQ(m.exposure_time.denominator, 48u);
  EXPECT_EQ(m.color_temperature, 5600);
  EXPECT_EQ(m.anc_count, 3);
  EXPECT_EQ(m.anc_device_dynamic_data[2], 90u);
}

// The two arrays must agree in length and fit the record: 3 ids with 2 values fail, and 11 of both
// fail although they match. The parentheses in vector(11, 1) give eleven ones, where braces would
// give the two values 11 and 1.
TEST_F(FrameMetadata, AncillaryCounts) {
  struct Case {
    const char* name;
    std::vector<uint32_t> ids, values;
    ulvomxf_status_t status;
  };
  const std::vector<Case> cases = {
      {"none", {}, {}, 0},
      {"mismatch", {1, 2, 3}, {1, 2}, ULVOMXF_ERR_INVALID_DATA},
      {"eleven", std::vector<uint32_t>(11, 1), std::vector<uint32_t>(11, 1), ULVOMXF_ERR_INVALID_DATA},
  };
  for (const Case& c : cases) {
    Bytes extra;
    // With no ids both items are left out altogether, which is a different input from an array
    // with count 0.
    if (!c.ids.empty()) {
      append(extra, uitem(ulvomxf_key_linked_anc_device_id, array32(c.ids)));
      append(extra, uitem(ulvomxf_key_anc_device_dynamic_data, array32(c.values)));
    }
    Bytes cp = dataItem(extra);
    ulvomxf_region_t r = region(cp);
    ulvomxf_dynamic_metadata_t m{};
    EXPECT_EQ(ulvomxf_dyn_metadata(file, &r, &m), c.status) << c.name;
    EXPECT_LE(m.anc_count, ULVOMXF_MAX_ANC_ENTRIES);
  }
}

// Exposure time is the one capture item given, and the read fails. Absent position or lens items
// are no error, as roll and linear iris in DataItemSets show, so the failure comes from the frame
// capture set lacking its other items.
TEST_F(FrameMetadata, MissingRequiredCaptureItem) {
  Bytes sets = uset(ulvomxf_key_camera_position_and_orientation, {});
  append(sets, uset(ulvomxf_key_lens_configuration, {}));
  append(sets, uset(ulvomxf_key_frame_capture, uitem(ulvomxf_key_exposure_time, cat(be(1, 4), be(48, 4)))));
  Bytes cp = klv(ulOf(ulvomxf_key_supplemental_data_element), sets);
  ulvomxf_region_t r = region(cp);
  ulvomxf_dynamic_metadata_t m{};
  EXPECT_EQ(ulvomxf_dyn_metadata(file, &r, &m), ULVOMXF_ERR_NO_MATCHING_KEY);
}

TEST_F(FrameMetadata, LegacyBlockInPictureMetadataSet) {
  file->rd.dynamic_metadata_variant = 1;
  file->rd.data_streams = 0;
  uint8_t block[256];
  ulvomxf_dynamic_metadata_t in{};
  ulvomxf_camera_system_state_invalidate(&in);
  in.focus_distance_metric = {1, 900};
  in.exposure_time = {1, 50};
  ASSERT_EQ(ulvomxf_dynmeta_to_dynmeta_legacy(&in, block), 0);
  // The last two bytes, 0x0100, are the length 256 of the block appended next; the two have to
  // change together.
  Bytes lensValue = {0x82, 0x00, 0x01, 0x00};
  append(lensValue, Bytes(block, block + 256));
  const Bytes lensKlv = klv(ulOf(ulvomxf_key_rdd18_lens_unit_metadata_set), lensValue);
  Bytes pms = {0x88};
  append(pms, be(lensKlv.size(), 2));
  append(pms, lensKlv);
  Bytes cp = klv(ulOf(ulvomxf_key_picture_metadata_set), pms);
  ulvomxf_region_t r = region(cp);
  ulvomxf_dynamic_metadata_t m{};
  ASSERT_EQ(ulvomxf_dyn_metadata(file, &r, &m), 0);
  EXPECT_EQ(m.focus_distance_metric.value, 900u);
  // The fraction does not come back in the form it went in: 1/50 returns with numerator 20000,
  // which is 1000000 / 50.
  EXPECT_EQ(m.exposure_time.numerator, 20000u);
  Bytes shortBlock = cp;
  shortBlock[16 + 4 + 3 + 16 + 1 + 3] = 0xFF;  // the wrapping item's length byte
  ulvomxf_region_t rs = region(shortBlock);
  EXPECT_NE(ulvomxf_dyn_metadata(file, &rs, &m), 0);
}

// Header metadata with `count` identification sets and the Preface's batch naming them.
class IdentificationList : public FileFixture, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // Set i gets the id 0x10 + i, the generation id 0x80 + i and a two-character UTF-16 name ending
  // in 'a' + i, so a set can be told from its neighbours.
  void build(uint32_t count) {
    Bytes h = klv(ulOf(ulvomxf_key_primerpack), primerValue({}));
    std::vector<Bytes> ids;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t n = static_cast<uint8_t>(0x10 + i);
      Bytes v = item(0x3c0a, uid(n));
      append(v, item(0x3c09, uid(static_cast<uint8_t>(0x80 + i))));
      append(v, item(0x3c01, {0x00, 'U', 0x00, static_cast<uint8_t>('a' + i)}));
      append(h, klv(ulOf(ulvomxf_key_identification_set), v));
      ids.push_back(uid(n));
    }
    setHeader(h);
    // The bytes live in a member because the region refers to them after build has returned. A
    // later change to batchBytes shows through file->identifications.
    batchBytes = batch(ids, 16);
    file->identifications = region(batchBytes);
  }
  Bytes batchBytes;
};

// A caller-sized array takes any of the counts, while the older calls stop at
// ULVOMXF_MAX_IDENTIFICATION_LIST. With 11 sets both older calls must refuse, and the test ends
// there because they returned nothing to compare.
TEST_P(IdentificationList, OlderFormsHoldTenSets) {
  const uint32_t count = GetParam();
  build(count);
  std::vector<ulvomxf_identification_t> all(count);
  ASSERT_EQ(ulvomxf_identifications_get(file, all.data(), count), 0);
  EXPECT_EQ(all[count - 1].this_generation_uid[0], 0x80 + count - 1);

  LogCapture log(ULVOMXF_LOG_WARNING);
  static ulvomxf_identification_list_t list;
  const ulvomxf_identification_t* set = nullptr;
  if (count > ULVOMXF_MAX_IDENTIFICATION_LIST) {
    EXPECT_EQ(ulvomxf_identification_list_get(file, &list), ULVOMXF_ERR_NO_SPACE);
    EXPECT_TRUE(log.contains("too many identification sets in MXF clip to fit in the given structure."));
    EXPECT_EQ(ulvomxf_identification_set_get(file, 0, &set), ULVOMXF_ERR_NO_SPACE);
    return;
  }
  ASSERT_EQ(ulvomxf_identification_list_get(file, &list), 0);
  EXPECT_TRUE(log.contains("ulvomxf_identification_list_get: depracted, use ulvomxf_identifications_get() instead."));
  ASSERT_EQ(list.count, count);
  // A byte comparison covers padding and pointers as well as values, so it needs both getters to
  // leave identical bytes in structures that started out zeroed.
  EXPECT_EQ(memcmp(&list.sets[count - 1], &all[count - 1], sizeof all[0]), 0);
  ASSERT_EQ(ulvomxf_identification_set_get(file, count - 1, &set), 0);
  EXPECT_EQ(set->company_name.data[3], 'a' + count - 1);
  // Valid indices run from 0 to count - 1, so count is the first one refused.
  EXPECT_EQ(ulvomxf_identification_set_get(file, count, &set), ULVOMXF_ERR_BAD_PARAMETER);
  EXPECT_TRUE(log.contains("Identification index out of bounds"));
}

INSTANTIATE_TEST_SUITE_P(Counts, IdentificationList, ::testing::Values(1u, 10u, 11u));

// A plain fixture test: it picks its own count and must not call GetParam, which has no value
// here.
TEST_F(IdentificationList, ZeroElementSizeIsRefused) {
  build(2);
  // Bytes 4 to 7 hold the element size big-endian. The 16 sits in the last of them, so clearing
  // this byte makes the size 0.
  batchBytes[7] = 0;  // element size 0
  LogCapture quiet(ULVOMXF_LOG_ERROR);
  static ulvomxf_identification_list_t list;
  EXPECT_EQ(ulvomxf_identification_list_get(file, &list), ULVOMXF_ERR_INVALID_DATA);
}

TEST(ClipMetadata, FfmpegIdentificationAndQueries) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const std::string path = ::testing::TempDir() + "identification.mxf";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -frames:v 3 -c:v prores_aw "
                         "-pix_fmt yuv422p10le -f mxf '" + path + "'").c_str()),
            0);
  MemoryFile mem = MemoryFile::load(path);
  std::remove(path.c_str());
  ulvomxf_config_t c{};
  c.static_metadata_buffer_size = 1 << 20;
  ulvomxf_init(&c);
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t status = -99;
  ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &status);
  ASSERT_NE(file, nullptr);
  uint32_t n = 0;
  ASSERT_EQ(ulvomxf_get_number_of_identifications(file, &n), 0);
  ASSERT_EQ(n, 1u);
  ulvomxf_identification_t id{};
  // The capacity is checked against the one set found: room for 0 is refused, room for 1 is
  // enough.
  EXPECT_EQ(ulvomxf_identifications_get(file, &id, 0), ULVOMXF_ERR_NO_SPACE);
  ASSERT_EQ(ulvomxf_identifications_get(file, &id, 1), 0);
  char company[64];
  ASSERT_EQ(ulvomxf_utf16_to_cstr_ascii(&id.company_name, company, sizeof company), 0);
  EXPECT_STREQ(company, "FFmpeg");
  uint64_t duration = 0;
  EXPECT_EQ(ulvomxf_get_duration(file, &duration), 0);
  EXPECT_EQ(duration, 3u);
  uint32_t hv = 0, fv = 0;
  EXPECT_EQ(ulvomxf_metadata_variants_get(file, &hv, &fv), 0);
  EXPECT_EQ(hv, 1u);
  const ulvomxf_descriptive_metadata_t* dm = nullptr;
  // Absence shows in two ways: descriptive metadata succeeds with a count of 0, while XML metadata
  // returns an error status.
  EXPECT_EQ(ulvomxf_descriptive_metadata_get(file, &dm), 0);
  EXPECT_EQ(dm->count, 0u);
  const ulvomxf_xml_metadata_t* xml = nullptr;
  EXPECT_EQ(ulvomxf_clip_xml_metadata_get(file, &xml), ULVOMXF_ERR_NOT_AVAILABLE);
  const ulvomxf_sound_essence_descriptor_t* s = nullptr;
  EXPECT_EQ(ulvomxf_aes3_sound_essence_descriptor_get(file, 0, &s), ULVOMXF_ERR_OUT_OF_RANGE);
  // ffmpeg writes no picture metadata set: the frame has no per-frame metadata.
  ulvomxf_dynamic_metadata_t m{};
  EXPECT_EQ(ulvomxf_get_frame_dyn_metadata(file, 0, &m), ULVOMXF_ERR_NO_MATCHING_KEY);
  uint64_t offset = 0;
  uint32_t length = 0;
  ASSERT_EQ(ulvomxf_get_cp_metadata_offset(file, 1, &offset, &length), 0);
  // The metadata of a content package runs from its start to the picture item, so its length
  // equals that item's offset.
  EXPECT_EQ(length, file->rd.picture_item_offset);
  const ulvomxf_timecode_descriptor_t* tc = nullptr;
  ASSERT_EQ(ulvomxf_timecode_descriptor_get(file, &tc), 0);
  EXPECT_EQ(tc->edit_rate.numerator, 25u);
  EXPECT_EQ(tc->edit_rate.denominator, 1u);
  EXPECT_EQ(tc->rounded_timecode_base, 25);
  EXPECT_EQ(tc->drop_frame, 0);
  // ProRes packages vary in size: no total, the picture item after the system item, no sound or data.
  ulvomxf_cp_sizes_t sizes{};
  ASSERT_EQ(ulvomxf_cp_sizes(file, &sizes), 0);
  EXPECT_EQ(sizes.total, 0u);
  EXPECT_EQ(sizes.header_len, file->rd.picture_item_offset);
  EXPECT_EQ(sizes.video_hdr, 16 + sizes.video_len_size);
  EXPECT_EQ(sizes.video_offset, sizes.header_len);
  EXPECT_EQ(sizes.audio_offset, 0u);
  EXPECT_EQ(sizes.audio_total, 0u);
  EXPECT_EQ(sizes.data_size, 0u);
  EXPECT_EQ(ulvomxf_cp_sizes(file, nullptr), ULVOMXF_ERR_BAD_PARAMETER);
  ulvomxf_close(file);
}

}  // namespace

namespace {

TEST(Tracks, FfmpegPackages) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const std::string path = ::testing::TempDir() + "tracks.mxf";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -frames:v 4 -c:v prores_aw "
                         "-pix_fmt yuv422p10le -timecode 01:02:03:04 -f mxf '" + path + "'").c_str()),
            0);
  MemoryFile mem = MemoryFile::load(path);
  std::remove(path.c_str());
  ulvomxf_config_t c{};
  c.static_metadata_buffer_size = 1 << 20;
  ulvomxf_init(&c);
  ulvomxf_callbacks_t cb = mem.callbacks();
  ulvomxf_status_t status = -99;
  ulvomxf_file_t* file = ulvomxf_open(&cb, ULVOMXF_OPEN_LENIENT, &status);
  ASSERT_NE(file, nullptr);
  static ulvomxf_track_list_t source, material;
  ASSERT_EQ(ulvomxf_get_tracks(file, &source, &material), 0);
  ASSERT_EQ(material.track_count, 2u);
  ASSERT_EQ(source.track_count, 2u);
  // Track 1 of each package is the timecode track; its component starts at 01:02:03:04.
  EXPECT_EQ(material.components[0].start_timecode.present, 1);
  // The start is a frame count at 25 frames per second: 3723 seconds * 25 + 4 = 93079.
  EXPECT_EQ(material.components[0].start_timecode.value, ((1 * 60 + 2) * 60 + 3) * 25 + 4);
  EXPECT_EQ(material.components[1].duration.value, 4);
  EXPECT_EQ(material.tracks[1].edit_rate.numerator, 25u);
  EXPECT_EQ(material.components[1].source_track_id_present, 1);
  uint8_t missing[16] = {};
  ulvomxf_track_t t{};
  LogCapture quiet(ULVOMXF_LOG_ERROR);
  EXPECT_EQ(ulvomxf_get_track(file, missing, &t), ULVOMXF_ERR_NO_MATCHING_KEY);
  ulvomxf_close(file);
}

}  // namespace
