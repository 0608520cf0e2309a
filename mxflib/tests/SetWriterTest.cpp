// Set writing primitives and index table segments, read back with the reader's item functions.
#include <gtest/gtest.h>

#include "FileFixture.h"
#include "LogCapture.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/setwriter.h"

namespace {

uint64_t be64At(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}
uint32_t be32At(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

class SetWriter : public FileFixture {
 protected:
  void SetUp() override {
    FileFixture::SetUp();
    file->state_flags |= ULVOMXF_STATE_WRITE_FILE;
    for (int i = 0; i < 32; ++i) file->wr.clip_umid[i] = static_cast<uint8_t>(0xA0 + i);
    file->callbacks.generate_uuid = [](uint8_t u[16]) {
      static uint8_t next = 0;
      memset(u, ++next, 16);
    };
    // This file's primer: default tags, plus a dynamic tag for a maker item.
    primer = klv(ulOf(ulvomxf_key_primerpack), primerValue({{0x8005, ulOf(ulvomxf_key_sensor_name)}}));
    setHeader(primer);
    ASSERT_EQ(ulvomxf_find_primer_pack(file), 0);
  }
  Bytes primer;
};

TEST_F(SetWriter, DerivedInstanceUids) {
  const uint8_t* m = file->wr.clip_umid + 16;
  uint8_t uid[16];
  ASSERT_EQ(ulvomxf_write_uid(file, uid, 5), 0);
  EXPECT_EQ(memcmp(uid, m, 6), 0);
  EXPECT_EQ(uid[6], 0x10 | (m[6] & 0x0F));
  EXPECT_EQ(uid[7], (m[7] & 0xC0) | ((m[7] + 5) & 0x3F));
  EXPECT_EQ(uid[8], m[14]);
  EXPECT_EQ(uid[9], m[15]);
  EXPECT_EQ(memcmp(uid + 10, m + 8, 6), 0);
  ASSERT_EQ(ulvomxf_write_uid(file, uid, 64), 0);
  EXPECT_EQ(uid[7], m[7]);
  EXPECT_EQ(uid[0] & 0x0F, (m[0] + 1) & 0x0F);
  LogCapture capture;
  EXPECT_EQ(ulvomxf_write_uid(file, uid, 1024), ULVOMXF_ERR_OUT_OF_RANGE);
  EXPECT_TRUE(capture.contains("can not handle offset 1024"));
  ASSERT_EQ(ulvomxf_write_uid(file, uid, -1), 0);
  EXPECT_NE(uid[0], m[0]);
}

TEST_F(SetWriter, PackageUmids) {
  uint8_t u[32];
  ASSERT_EQ(ulvomxf_write_umid(file, u, 0), 0);
  EXPECT_EQ(memcmp(u, file->wr.clip_umid, 32), 0);
  file->wr.clip_umid[16] = 0xFF;
  ASSERT_EQ(ulvomxf_write_umid(file, u, 1), 0);
  EXPECT_EQ(u[16], 0x00);
  file->wr.extended_umid = true;
  ASSERT_EQ(ulvomxf_write_umid(file, u, 2), 0);
  EXPECT_EQ(u[12], 0x33);
  EXPECT_EQ(ulvomxf_write_umid(file, u, 3), ULVOMXF_ERR_OUT_OF_RANGE);
  file->state_flags &= ~ULVOMXF_STATE_WRITE_FILE;
  EXPECT_EQ(ulvomxf_write_umid(file, u, 0), ULVOMXF_ERR_WRONG_FILE_MODE);
}

TEST_F(SetWriter, ItemsByKeyType) {
  uint8_t out[32];
  const ulvomxf_rational_t r{30000, 1001};
  ASSERT_EQ(ulvomxf_write_item(out, &ulvomxf_key_index_edit_rate, &r), 8);
  EXPECT_EQ(be32At(out), 30000u);
  EXPECT_EQ(be32At(out + 4), 1001u);
  const uint8_t stamp[8] = {7, 0xe7, 11, 14, 22, 13, 20, 0};
  ASSERT_EQ(ulvomxf_write_item(out, &ulvomxf_key_last_modified_date, stamp), 8);
  EXPECT_EQ(memcmp(out, stamp, 8), 0);
  const uint64_t position = 0x0102030405060708ull;
  ASSERT_EQ(ulvomxf_write_item(out, &ulvomxf_key_index_start_position, &position), 8);
  EXPECT_EQ(be64At(out), position);
  const uint32_t v = 5;
  EXPECT_EQ(ulvomxf_write_item(out, &ulvomxf_key_packages, &v), ULVOMXF_ERR_INVALID_DATA);
  EXPECT_EQ(ulvomxf_write_simple_array_items(out, &ulvomxf_key_index_sid, &v, 1), ULVOMXF_ERR_INVALID_DATA);
}

TEST_F(SetWriter, LocalItemsUseThisFilesPrimerAndRoom) {
  uint8_t bytes[64];
  ulvomxf_wbuffer_t b{bytes, sizeof bytes};
  const uint8_t name[4] = {0, 'K', 0, '4'};
  ASSERT_EQ(ulvomxf_add_local_tag_bin(file, &b, &ulvomxf_key_sensor_name, 0, name, 4), 8);
  EXPECT_EQ(bytes[0], 0x80);
  EXPECT_EQ(bytes[1], 0x05);
  ASSERT_EQ(ulvomxf_add_local_tag_bin(file, &b, &ulvomxf_key_sensor_name, 1, name, 4), 10);
  EXPECT_EQ(bytes[10], 0x83);  // BER length
  LogCapture capture;
  EXPECT_EQ(ulvomxf_add_local_tag_bin(file, &b, &ulvomxf_key_sensor_pixel_pitch, 0, name, 4), ULVOMXF_ERR_NOT_AVAILABLE);
  EXPECT_TRUE(capture.contains("no local tag for key \"Sensor Pixel Pitch\" found"));
  uint8_t small[7];
  ulvomxf_wbuffer_t s{small, sizeof small};
  const uint32_t sid = 2;
  EXPECT_EQ(ulvomxf_add_local_tag_inc_var(file, &s, &ulvomxf_key_index_sid, 0, &sid), ULVOMXF_ERR_NO_SPACE);
  EXPECT_EQ(s.remaining, sizeof small);
}

TEST_F(SetWriter, UniversalSetItems) {
  uint8_t bytes[64];
  ulvomxf_wbuffer_t b{bytes, sizeof bytes};
  const uint32_t ei = 800;
  ASSERT_EQ(ulvomxf_write_universal_set_item(&b, &ulvomxf_key_exposure_index, &ei), 24);
  EXPECT_EQ(memcmp(bytes, ulvomxf_key_exposure_index.ul, 16), 0);
  EXPECT_EQ(bytes[16], 0x83);
  EXPECT_EQ(be32At(bytes + 20), 800u);
  const uint32_t ids[3] = {1, 2, 3};
  ASSERT_EQ(ulvomxf_write_universal_set_array(&b, &ulvomxf_key_linked_anc_device_id, ids, 3), 36);
  EXPECT_EQ(b.remaining, 4u);
  LogCapture capture;
  EXPECT_EQ(ulvomxf_write_universal_set_item(&b, &ulvomxf_key_exposure_index, &ei), ULVOMXF_ERR_NO_SPACE);
  EXPECT_TRUE(capture.contains("entry of len 16 does not fit"));
  EXPECT_EQ(ulvomxf_write_universal_set_array(&b, &ulvomxf_key_exposure_index, ids, 1), ULVOMXF_ERR_INVALID_DATA);
}

TEST_F(SetWriter, IndexSegmentReadsBack) {
  file->wr.edit_rate = {24000, 1001};
  file->wr.system_item = true;
  file->wr.audio_streams = 2;
  file->wr.slice_count = 1;
  file->wr.per_frame_entries = true;
  file->wr.sizes.header_len = 512;
  file->wr.sizes.audio_item_size = 4096;
  for (uint32_t i = 0; i < 10; ++i) ASSERT_EQ(ulvomxf_add_pending_index_entry(file, 0, 0, 0x80, i * 100000ull, 90000 + i), 0);
  Bytes out(4096);
  ulvomxf_wbuffer_t b{out.data(), out.size()};
  const int64_t n = ulvomxf_write_index_segment(file, &b);
  ASSERT_GT(n, 0);
  EXPECT_EQ(file->wr.index_start_position, 10u);
  EXPECT_EQ(file->wr.pending_count, 0u);
  // Read the segment with the reader's functions.
  ASSERT_EQ(ulvomxf_check_key(out.data(), &ulvomxf_key_index_table), 0);
  ulvomxf_region_t all{out.data(), static_cast<uint64_t>(n)};
  ulvomxf_region_t seg{};
  uint8_t fs = 0;
  ASSERT_EQ(ulvomxf_find_section_with_len(file, &seg, &fs, &all, &ulvomxf_key_index_table), 0);
  EXPECT_EQ(fs, 4);
  ulvomxf_region_t v{};
  uint8_t ls = 2;
  ASSERT_EQ(ulvomxf_find_local_tag_via_key(file, &v, &seg, &ulvomxf_key_index_duration, &ls, 1), 0);
  EXPECT_EQ(be64At(v.data), 10u);
  ls = 2;
  ASSERT_EQ(ulvomxf_find_local_tag_via_key(file, &v, &seg, &ulvomxf_key_delta_entry_array, &ls, 1), 0);
  ASSERT_EQ(be32At(v.data), 4u);  // system, picture, two sound streams
  EXPECT_EQ(be32At(v.data + 8 + 6 + 2), 512u);
  EXPECT_EQ(v.data[8 + 12 + 1], 1);  // sound in slice 1
  EXPECT_EQ(be32At(v.data + 8 + 18 + 2), 4096u);
  ls = 2;
  ASSERT_EQ(ulvomxf_find_local_tag_via_key(file, &v, &seg, &ulvomxf_key_index_entry_array, &ls, 1), 0);
  ASSERT_EQ(be32At(v.data), 10u);
  ASSERT_EQ(be32At(v.data + 4), 15u);
  EXPECT_EQ(be64At(v.data + 8 + 9 * 15 + 3), 900000u);
  EXPECT_EQ(be32At(v.data + 8 + 9 * 15 + 11), 90009u);
  // A second segment continues the start position; with no entries and not finalising its duration is 0.
  Bytes out2(64);
  ulvomxf_wbuffer_t small{out2.data(), out2.size()};
  LogCapture capture;
  EXPECT_EQ(ulvomxf_write_index_segment(file, &small), ULVOMXF_ERR_NO_SPACE);
}

}  // namespace

namespace {

TEST(PartitionWriter, PackFillAndRipAreReadable) {
  const uint8_t containers[1][16] = {{0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0d, 0x0d, 0x01, 0x03, 0x01, 0x02, 0x1c, 0x01, 0x00}};
  ulvomxf_partition_values_t v{};
  v.kind = 3;
  v.status = 4;
  v.kag_size = 512;
  v.this_partition = uint64_t{5} << 32;  // beyond 4 GiB
  v.previous_partition = 0;
  v.footer_partition = (uint64_t{5} << 32) + 100000;
  v.index_byte_count = 0;
  v.body_sid = 1;
  v.container_count = 1;
  v.containers = containers;
  v.list_multiple_mappings = 1;
  Bytes out(1024, 0xAA);
  ulvomxf_wbuffer_t b{out.data(), out.size()};
  ASSERT_EQ(ulvomxf_write_partition_pack(&b, &v), 108 + 32);
  ASSERT_EQ(ulvomxf_write_fill(&b, 512 - 140), 512 - 140);
  EXPECT_EQ(ulvomxf_check_key(out.data(), &ulvomxf_key_generic_partition_pack), 0);
  EXPECT_EQ(be64At(out.data() + 28), uint64_t{5} << 32);
  EXPECT_EQ(memcmp(out.data() + 108, ulvomxf_key_smpte_generic_essence_multiple_mappings_container.ul, 16), 0);
  EXPECT_EQ(ulvomxf_check_key(out.data() + 140, &ulvomxf_key_fill_item), 0);
  for (size_t i = 160; i < 512; ++i) ASSERT_EQ(out[i], 0) << i;  // fill value zeroed
  const ulvomxf_rip_entry_t rip[3] = {{0, 0}, {1, 5120}, {0, 140288}};
  ASSERT_EQ(ulvomxf_write_random_index_pack(&b, rip, 3), 60);
  const uint8_t* r = out.data() + 512;
  EXPECT_EQ(ulvomxf_check_key(r, &ulvomxf_key_random_index_pack), 0);
  EXPECT_EQ(be64At(r + 60 - 12), 140288u);
  EXPECT_EQ(be32At(r + 56), 60u);
  ulvomxf_wbuffer_t tiny{out.data(), 19};
  LogCapture capture;
  EXPECT_EQ(ulvomxf_write_fill(&tiny, 19), ULVOMXF_ERR_OUT_OF_RANGE);
  EXPECT_EQ(ulvomxf_write_partition_pack(&tiny, &v), ULVOMXF_ERR_NO_SPACE);
  EXPECT_EQ(ulvomxf_write_random_index_pack(&tiny, rip, 3), ULVOMXF_ERR_NO_SPACE);
}

}  // namespace
