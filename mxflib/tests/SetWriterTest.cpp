// Set writing primitives and index table segments, read back with the reader's item functions.
#include <gtest/gtest.h>

#include "FileFixture.h"
#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/reader.h"
#include "ulvomxf/setwriter.h"
#include "ulvomxf/tracks.h"
#include "ulvomxf/partition_writer.h"
#include "ulvomxf/primer_writer.h"

namespace {

// Builds the value from the most significant byte down, so it needs no alignment and gives the
// same result on any host. Bytes 0, 0, 0, 0, 0, 0, 1, 2 give 1 * 256 + 2 = 258.
uint64_t be64At(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}
// Each shifted byte is widened to uint32_t first. A plain uint8_t would promote to int, and a
// first byte of 0x80 or more shifted by 24 would reach the sign bit.
uint32_t be32At(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// Gives each test a handle in write mode with a known clip UMID and a known primer, so that
// derived UIDs and local tags can be computed by hand.
class SetWriter : public FileFixture {
 protected:
  void SetUp() override {
    FileFixture::SetUp();
    // Without this flag ulvomxf_write_umid returns ULVOMXF_ERR_WRONG_FILE_MODE, as PackageUmids
    // checks at its end.
    file->state_flags |= ULVOMXF_STATE_WRITE_FILE;
    // Bytes 0xA0 to 0xBF, all different, so a copied byte tells which offset it came from: byte 16
    // is 0xB0.
    for (int i = 0; i < 32; ++i) file->wr.clip_umid[i] = static_cast<uint8_t>(0xA0 + i);
    // The lambda captures nothing, so it converts to a plain function pointer. Its counter is
    // static and runs on across tests in one process, so no test may expect a particular generated
    // value.
    file->callbacks.generate_uuid = [](uint8_t u[16]) {
      static uint8_t next = 0;
      memset(u, ++next, 16);
    };
    // This file's primer: default tags, plus a dynamic tag for a maker item.
    primer = klv(ulOf(ulvomxf_key_primerpack), primerValue({{0x8005, ulOf(ulvomxf_key_sensor_name)}}));
    // The header has to be in place before the primer is searched in it. A failed ASSERT in SetUp
    // keeps the test body from running.
    setHeader(primer);
    ASSERT_EQ(ulvomxf_find_primer_pack(file), 0);
  }
  Bytes primer;
};

TEST_F(SetWriter, DerivedInstanceUids) {
  // Instance UIDs are derived from the second half of the UMID, here 0xB0 to 0xBF, so m[0] is 0xB0
  // and m[7] is 0xB7.
  const uint8_t* m = file->wr.clip_umid + 16;
  uint8_t uid[16];
  ASSERT_EQ(ulvomxf_write_uid(file, uid, 5), 0);
  EXPECT_EQ(memcmp(uid, m, 6), 0);
  // The high nibble is replaced by 1 and the low one kept: 0xB6 becomes 0x16.
  EXPECT_EQ(uid[6], 0x10 | (m[6] & 0x0F));
  // The offset is added within the low six bits and the top two stay. 0xB7 + 5 = 0xBC, whose low
  // bits 0x3C joined with 0x80 give 0xBC.
  EXPECT_EQ(uid[7], (m[7] & 0xC0) | ((m[7] + 5) & 0x3F));
  // The tail is reordered: bytes 14 and 15 come forward to 8 and 9, and bytes 8 to 13 follow them.
  EXPECT_EQ(uid[8], m[14]);
  EXPECT_EQ(uid[9], m[15]);
  EXPECT_EQ(memcmp(uid + 10, m + 8, 6), 0);
  // Offset 64 is zero in the low six bits, so byte 7 is unchanged and the carry goes to the low
  // nibble of byte 0: 0xB0 becomes one with low nibble 1. Six bits and four bits give offsets up
  // to 1023, which is why 1024 is refused below.
  ASSERT_EQ(ulvomxf_write_uid(file, uid, 64), 0);
  EXPECT_EQ(uid[7], m[7]);
  EXPECT_EQ(uid[0] & 0x0F, (m[0] + 1) & 0x0F);
  LogCapture capture;
  EXPECT_EQ(ulvomxf_write_uid(file, uid, 1024), ULVOMXF_ERR_OUT_OF_RANGE);
  EXPECT_TRUE(capture.contains("can not handle offset 1024"));
  // A negative offset is accepted. Its first byte differs from m[0], so the UID can't equal the
  // one of offset 5, which keeps that byte.
  ASSERT_EQ(ulvomxf_write_uid(file, uid, -1), 0);
  EXPECT_NE(uid[0], m[0]);
}

TEST_F(SetWriter, PackageUmids) {
  uint8_t u[32];
  ASSERT_EQ(ulvomxf_write_umid(file, u, 0), 0);
  EXPECT_EQ(memcmp(u, file->wr.clip_umid, 32), 0);
  // The package index is added to byte 16 modulo 256, so 0xFF with index 1 wraps to 0x00. Index 0
  // above returned the clip UMID unchanged.
  file->wr.clip_umid[16] = 0xFF;
  ASSERT_EQ(ulvomxf_write_umid(file, u, 1), 0);
  EXPECT_EQ(u[16], 0x00);
  file->wr.extended_umid = true;
  ASSERT_EQ(ulvomxf_write_umid(file, u, 2), 0);
  // The clip UMID holds 0xAC at byte 12, so this value is set by the function and not copied.
  // Index 3 stays out of range even with extended_umid set.
  EXPECT_EQ(u[12], 0x33);
  EXPECT_EQ(ulvomxf_write_umid(file, u, 3), ULVOMXF_ERR_OUT_OF_RANGE);
  // Index 0 succeeded at the top of the test, so the error now can only come from the cleared mode
  // flag.
  file->state_flags &= ~ULVOMXF_STATE_WRITE_FILE;
  EXPECT_EQ(ulvomxf_write_umid(file, u, 0), ULVOMXF_ERR_WRONG_FILE_MODE);
}

TEST_F(SetWriter, ItemsByKeyType) {
  uint8_t out[32];
  const ulvomxf_rational_t r{30000, 1001};
  // The return value is the number of bytes written. The key's type selects the encoding: a
  // rational becomes two big-endian 32-bit numbers, numerator first.
  ASSERT_EQ(ulvomxf_write_item(out, &ulvomxf_key_index_edit_rate, &r), 8);
  EXPECT_EQ(be32At(out), 30000u);
  EXPECT_EQ(be32At(out + 4), 1001u);
  // A timestamp is passed as bytes already in file order and comes out unswapped, while the
  // position below is a host integer that must be turned to big-endian.
  const uint8_t stamp[8] = {7, 0xe7, 11, 14, 22, 13, 20, 0};
  ASSERT_EQ(ulvomxf_write_item(out, &ulvomxf_key_last_modified_date, stamp), 8);
  EXPECT_EQ(memcmp(out, stamp, 8), 0);
  const uint64_t position = 0x0102030405060708ull;
  ASSERT_EQ(ulvomxf_write_item(out, &ulvomxf_key_index_start_position, &position), 8);
  EXPECT_EQ(be64At(out), position);
  const uint32_t v = 5;
  // A key has to match the shape of the function. The packages key names an array and is refused
  // as a single item, and the index SID is a single number and is refused as an array, even with
  // one element.
  EXPECT_EQ(ulvomxf_write_item(out, &ulvomxf_key_packages, &v), ULVOMXF_ERR_INVALID_DATA);
  EXPECT_EQ(ulvomxf_write_simple_array_items(out, &ulvomxf_key_index_sid, &v, 1), ULVOMXF_ERR_INVALID_DATA);
}

TEST_F(SetWriter, LocalItemsUseThisFilesPrimerAndRoom) {
  uint8_t bytes[64];
  ulvomxf_wbuffer_t b{bytes, sizeof bytes};
  const uint8_t name[4] = {0, 'K', 0, '4'};
  // 8 bytes are 2 for the tag, 2 for the length and 4 for the value. The tag 0x8005 comes from the
  // primer built in SetUp, not from a fixed table.
  ASSERT_EQ(ulvomxf_add_local_tag_bin(file, &b, &ulvomxf_key_sensor_name, 0, name, 4), 8);
  EXPECT_EQ(bytes[0], 0x80);
  EXPECT_EQ(bytes[1], 0x05);
  // With 1 as the fifth argument the length takes four bytes instead of two, hence 10. The buffer
  // advanced by 8 with the first item, so this tag is at 8 and its length at 10. 0x83 announces
  // three length bytes after it.
  ASSERT_EQ(ulvomxf_add_local_tag_bin(file, &b, &ulvomxf_key_sensor_name, 1, name, 4), 10);
  EXPECT_EQ(bytes[10], 0x83);  // BER length
  LogCapture capture;
  // This key is not in the fixture's primer, so there is no tag to write for it.
  EXPECT_EQ(ulvomxf_add_local_tag_bin(file, &b, &ulvomxf_key_sensor_pixel_pitch, 0, name, 4), ULVOMXF_ERR_NOT_AVAILABLE);
  EXPECT_TRUE(capture.contains("no local tag for key \"Sensor Pixel Pitch\" found"));
  // One byte less than the 8 that tag, length and a 32-bit value need. A refused item must consume
  // nothing, so the remaining size has to stay at 7.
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
  // A universal set item carries the full key instead of a tag: 16 for the key, 4 for the length,
  // 4 for the value.
  ASSERT_EQ(ulvomxf_write_universal_set_item(&b, &ulvomxf_key_exposure_index, &ei), 24);
  EXPECT_EQ(memcmp(bytes, ulvomxf_key_exposure_index.ul, 16), 0);
  EXPECT_EQ(bytes[16], 0x83);
  EXPECT_EQ(be32At(bytes + 20), 800u);
  const uint32_t ids[3] = {1, 2, 3};
  // 16 for the key, 4 for the length, 4 for the count, 4 for the element size and 3 * 4 for the
  // values make 40. With the 24 before, the 64 bytes are filled exactly.
  ASSERT_EQ(ulvomxf_write_universal_set_array(&b, &ulvomxf_key_linked_anc_device_id, ids, 3), 40);
  EXPECT_EQ(b.remaining, 0u);
  EXPECT_EQ(be32At(bytes + 24 + 20), 3u);        // count
  EXPECT_EQ(be32At(bytes + 24 + 36), 3u);        // the last value, inside the item
  // The mask removes the leading 0x83 of the length field. The length covers count, element size
  // and values: 4 + 4 + 12 = 20.
  EXPECT_EQ(be32At(bytes + 24 + 16) & 0xFFFFFF, 20u);
  LogCapture capture;
  // Nothing is left, so even the 16-byte key has no room, and the log names that length.
  EXPECT_EQ(ulvomxf_write_universal_set_item(&b, &ulvomxf_key_exposure_index, &ei), ULVOMXF_ERR_NO_SPACE);
  EXPECT_TRUE(capture.contains("entry of len 16 does not fit"));
  // The buffer is still full here, so getting ULVOMXF_ERR_INVALID_DATA shows that the key's type
  // is checked before the room.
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
  // The entries get different offsets and sizes, so a misplaced entry shows when the last one is
  // read back: offset 900000 and 90009 for i = 9.
  for (uint32_t i = 0; i < 10; ++i) ASSERT_EQ(ulvomxf_add_pending_index_entry(file, 0, 0, 0x80, i * 100000ull, 90000 + i), 0);
  Bytes out(4096);
  ulvomxf_wbuffer_t b{out.data(), out.size()};
  const int64_t n = ulvomxf_write_index_segment(file, &b);
  ASSERT_GT(n, 0);
  // Writing a segment uses up the pending entries and moves the start position on by their number,
  // so that the next segment continues where this one ended.
  EXPECT_EQ(file->wr.index_start_position, 10u);
  EXPECT_EQ(file->wr.pending_count, 0u);
  // Read the segment with the reader's functions.
  ASSERT_EQ(ulvomxf_check_key(out.data(), &ulvomxf_key_index_table), 0);
  // Covers only the n bytes written, so the search can't run on into the unused rest of the
  // buffer.
  ulvomxf_region_t all{out.data(), static_cast<uint64_t>(n)};
  ulvomxf_region_t seg{};
  uint8_t fs = 0;
  ASSERT_EQ(ulvomxf_find_section_with_len(file, &seg, &fs, &all, &ulvomxf_key_index_table), 0);
  // The size of the length field that was found, 4 bytes.
  EXPECT_EQ(fs, 4);
  ulvomxf_region_t v{};
  // Passed by pointer, so it is set back to 2 before each lookup and no call depends on what an
  // earlier one left there.
  uint8_t ls = 2;
  ASSERT_EQ(ulvomxf_find_local_tag_via_key(file, &v, &seg, &ulvomxf_key_index_duration, &ls, 1), 0);
  EXPECT_EQ(be64At(v.data), 10u);
  ls = 2;
  ASSERT_EQ(ulvomxf_find_local_tag_via_key(file, &v, &seg, &ulvomxf_key_delta_entry_array, &ls, 1), 0);
  // The array starts with a 4-byte count and a 4-byte element size. Each delta entry then takes 6
  // bytes, with the slice at 1 and the element delta at 2, so the picture's delta is at 8 + 6 + 2.
  ASSERT_EQ(be32At(v.data), 4u);  // system, picture, two sound streams
  EXPECT_EQ(be32At(v.data + 8 + 6 + 2), 512u);
  EXPECT_EQ(v.data[8 + 12 + 1], 1);  // sound in slice 1
  // The second sound stream lies one audio_item_size after the first. Deltas count from the start
  // of their slice, so header and picture sizes don't enter into it.
  EXPECT_EQ(be32At(v.data + 8 + 18 + 2), 4096u);
  ls = 2;
  ASSERT_EQ(ulvomxf_find_local_tag_via_key(file, &v, &seg, &ulvomxf_key_index_entry_array, &ls, 1), 0);
  ASSERT_EQ(be32At(v.data), 10u);
  // 15 bytes are 11 fixed ones, with the stream offset at 3, and one 4-byte slice offset at 11 for
  // the slice_count of 1.
  ASSERT_EQ(be32At(v.data + 4), 15u);
  EXPECT_EQ(be64At(v.data + 8 + 9 * 15 + 3), 900000u);
  EXPECT_EQ(be32At(v.data + 8 + 9 * 15 + 11), 90009u);
  // A second segment continues the start position; with no entries and not finalising its duration is 0.
  Bytes out2(64);
  // The pending entries are used up, yet 64 bytes are too few even for a segment without them.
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
  // The low 32 bits are zero, so a writer that cut the offset to 32 bits would store 0 and fail
  // the check at byte 28.
  v.this_partition = uint64_t{5} << 32;  // beyond 4 GiB
  v.previous_partition = 0;
  v.footer_partition = (uint64_t{5} << 32) + 100000;
  v.index_byte_count = 0;
  v.body_sid = 1;
  v.container_count = 1;
  v.containers = containers;
  // Adds the multiple-mappings label in front of the one container given. The pack is then 108
  // bytes plus two labels of 16, together 140.
  v.list_multiple_mappings = 1;
  // The buffer is prefilled with 0xAA, so zeros found in it later were really written.
  Bytes out(1024, 0xAA);
  ulvomxf_wbuffer_t b{out.data(), out.size()};
  ASSERT_EQ(ulvomxf_write_partition_pack(&b, &v), 108 + 32);
  // Fills from 140 up to the next multiple of kag_size, 512. Its key and length take 20 bytes, so
  // the value starts at 160.
  ASSERT_EQ(ulvomxf_write_fill(&b, 512 - 140), 512 - 140);
  EXPECT_EQ(ulvomxf_check_key(out.data(), &ulvomxf_key_generic_partition_pack), 0);
  EXPECT_EQ(be64At(out.data() + 28), uint64_t{5} << 32);
  EXPECT_EQ(memcmp(out.data() + 108, ulvomxf_key_smpte_generic_essence_multiple_mappings_container.ul, 16), 0);
  EXPECT_EQ(ulvomxf_check_key(out.data() + 140, &ulvomxf_key_fill_item), 0);
  for (size_t i = 160; i < 512; ++i) ASSERT_EQ(out[i], 0) << i;  // fill value zeroed
  const ulvomxf_rip_entry_t rip[3] = {{0, 0}, {1, 5120}, {0, 140288}};
  // 20 for key and length, 3 * 12 for the entries and 4 for the closing length. The last offset
  // therefore starts 12 bytes before the end, and the closing length counts the whole pack, itself
  // included.
  ASSERT_EQ(ulvomxf_write_random_index_pack(&b, rip, 3), 60);
  const uint8_t* r = out.data() + 512;
  EXPECT_EQ(ulvomxf_check_key(r, &ulvomxf_key_random_index_pack), 0);
  EXPECT_EQ(be64At(r + 60 - 12), 140288u);
  EXPECT_EQ(be32At(r + 56), 60u);
  // One byte short of the 20 that key and length of a fill item need. The requested fill length
  // itself is impossible, so that call reports out of range, while the other two just lack room.
  ulvomxf_wbuffer_t tiny{out.data(), 19};
  LogCapture capture;
  EXPECT_EQ(ulvomxf_write_fill(&tiny, 19), ULVOMXF_ERR_OUT_OF_RANGE);
  EXPECT_EQ(ulvomxf_write_partition_pack(&tiny, &v), ULVOMXF_ERR_NO_SPACE);
  EXPECT_EQ(ulvomxf_write_random_index_pack(&tiny, rip, 3), ULVOMXF_ERR_NO_SPACE);
}

}  // namespace

namespace {

TEST_F(SetWriter, PrimerPackOfANewFile) {
  // The first three config values are picture present, picture type and metadata variant, and the
  // last one is streaming. The entry counts are written as sums of the groups that each setting
  // adds.
  struct Case {
    ulvomxf_primer_config_t config;
    uint32_t entries;
  };
  const Case cases[] = {
      {{1, 5, 1, 0}, 106 + 3 + 10 + 4 + 10},  // ProRes, legacy variant: the legacy keys twice
      {{1, 1, 3, 0}, 106 + 3 + 120},          // ULVORAW with clip metadata sets
      {{0, 6, 2, 0}, 55},                     // no picture
      {{1, 7, 3, 1}, 106 + 16 + 120 + 5},     // ULVOCORE, streaming
  };
  for (const Case& c : cases) {
    Bytes out(8192);
    ulvomxf_wbuffer_t b{out.data(), out.size()};
    const int64_t n = ulvomxf_write_primer_pack(file, &b, &c.config);
    // 28 bytes are key, length and the 8-byte batch header, and each entry is a 2-byte tag with a
    // 16-byte label. The first case has 133 entries, so 2422 bytes.
    ASSERT_EQ(n, 28 + c.entries * 18) << c.entries;
    uint32_t count = 0;
    // Writing the pack also replaces the primer in the handle, so tags looked up from here on come
    // from the new one and not from SetUp.
    ASSERT_EQ(ulvomxf_batch_check(&file->primer, 18, &count), 0);
    EXPECT_EQ(count, c.entries);
    uint8_t tag[2];
    ASSERT_EQ(ulvomxf_get_local_tag(file, tag, &ulvomxf_key_instance_uid, 1), 0);
    EXPECT_EQ(tag[0], 0x3c);
    EXPECT_EQ(tag[1], 0x0a);
    ASSERT_EQ(ulvomxf_get_local_tag(file, tag, &ulvomxf_key_is_rip_present, 1), 0);
    EXPECT_GE(tag[0], 0x80);  // a dynamic tag
    // The written pack is what the reader finds.
    ulvomxf_region_t all{out.data(), static_cast<uint64_t>(n)};
    ulvomxf_region_t v{};
    uint8_t fs = 0;
    EXPECT_EQ(ulvomxf_find_section_with_len(file, &v, &fs, &all, &ulvomxf_key_primer_pack), 0);
  }
  // The same configuration took 2422 bytes above, so 100 must fail.
  Bytes small(100);
  ulvomxf_wbuffer_t s{small.data(), small.size()};
  LogCapture capture;
  const ulvomxf_primer_config_t c{1, 5, 1, 0};
  EXPECT_EQ(ulvomxf_write_primer_pack(file, &s, &c), ULVOMXF_ERR_NO_SPACE);
}

}  // namespace

namespace {

TEST_F(SetWriter, StructuralSetsReadBackWithTheReader) {
  file->wr.has_identification = true;
  ulvomxf_cstr_ascii_to_utf16("ULVO", &file->wr.identification.company_name);
  ulvomxf_cstr_ascii_to_utf16("Dalvren Viewer", &file->wr.identification.product_name);
  ulvomxf_cstr_ascii_to_utf16("1.0.0", &file->wr.identification.version_string);
  file->wr.identification.product_version_present = 1;
  file->wr.identification.product_version = {1, 0, 0, 7, 2};
  file->wr.container_count = 1;
  memcpy(file->wr.containers[0], ulvomxf_key_picture_essence_container_prores.ul, 16);
  const uint8_t stamp[8] = {0x07, 0xea, 12, 15, 4, 30, 0, 0};
  memcpy(file->wr.modified_date, stamp, 8);
  Bytes out(16384);
  ulvomxf_wbuffer_t b{out.data(), out.size()};
  const ulvomxf_primer_config_t config{1, 5, 1, 0};
  // The primer goes first, since the sets after it take their local tags from it.
  ASSERT_GT(ulvomxf_write_primer_pack(file, &b, &config), 0);
  // The fourth argument is the offset from which the set's instance UID is derived. Sets refer to
  // each other by these UIDs, so each offset must be used for one set only.
  ASSERT_GT(ulvomxf_write_generic_structure(file, &b, &ulvomxf_key_preface_set, 0, nullptr), 0);
  ASSERT_GT(ulvomxf_write_generic_structure(file, &b, &ulvomxf_key_identification_set, 7, nullptr), 0);
  ASSERT_GT(ulvomxf_write_generic_structure(file, &b, &ulvomxf_key_content_storage_md_set, 2, nullptr), 0);
  ASSERT_GT(ulvomxf_write_generic_structure(file, &b, &ulvomxf_key_essence_container_md_set, 6, nullptr), 0);
  // Lies above 0, 2, 6 and 7, given to the sets above, and 8, which the generation UID takes.
  file->wr.uid_counter = 9;
  file->wr.edit_rate = {25, 1};
  file->wr.start_timecode = 90000;
  file->wr.rounded_timecode_base = 25;
  file->wr.finalising = true;
  file->wr.frames_written = 48;
  file->wr.picture_element = &ulvomxf_key_picture_essence_element_prores;
  file->wr.audio_streams = 1;
  // The same 200 is passed below when the CDCI descriptor is written, so both sides derive the
  // same UID.
  file->wr.descriptor_uid_offset = 200;
  ASSERT_GT(ulvomxf_write_material_package_tree(file, &b), 0);
  ASSERT_GT(ulvomxf_write_source_package_tree(file, &b), 0);
  EXPECT_EQ(file->write_stack_count, 0u);
  ulvomxf_picture_essence_descriptor& d = file->wr.picture;
  d.stored_width = 1920;
  // Stored and display heights differ on purpose of the check: if the two were swapped when
  // written or read, 1088 and 1080 would show it.
  d.stored_height = 1088;
  d.sampled_width = 1920;
  d.sampled_height = 1088;
  d.display_width = 1920;
  d.display_height = 1080;
  d.aspect_ratio = {16, 9};
  d.component_depth = 10;
  d.horizontal_subsampling = 2;
  d.vertical_subsampling = 1;
  d.frame_layout = 0;
  d.video_line_map[0] = 42;
  memcpy(d.picture_essence_coding, ulvomxf_key_picture_essence_coding.ul, 16);
  memcpy(d.color_primaries, ulvomxf_key_itu_r_bt_709_color_primaries.ul, 16);
  file->wr.picture_type = 5;
  file->wr.picture_container = &ulvomxf_key_picture_essence_container_prores;
  ulvomxf_track_context_t pictureTrack{};
  pictureTrack.track_id = 2;
  ASSERT_GT(ulvomxf_write_generic_structure(file, &b, &ulvomxf_key_cdci_descriptor, 200, &pictureTrack), 0);
  // Cuts the buffer to what was written. Shrinking a vector does not reallocate, so pointers into
  // the written part stay valid.
  out.resize(out.size() - b.remaining);

  // A read handle over the written header metadata.
  ulvomxf_config_t config2{};
  config2.static_metadata_buffer_size = 1 << 16;
  ulvomxf_init(&config2);
  ulvomxf_file_t* rf = ulvomxf_file_alloc(nullptr);
  ASSERT_NE(rf, nullptr);
  // The region only points into out, which therefore has to outlive rf. The primer must be found
  // next, before any lookup by local tag.
  rf->header_region = {out.data(), out.size()};
  ASSERT_EQ(ulvomxf_find_primer_pack(rf), 0);
  ulvomxf_region_t preface{};
  uint8_t fs = 0;
  ASSERT_EQ(ulvomxf_find_section_with_len(rf, &preface, &fs, &rf->header_region, &ulvomxf_key_preface_set), 0);
  uint8_t ls = 2;
  // The result goes straight into the handle, where the two identification lookups below expect
  // it.
  ASSERT_EQ(ulvomxf_find_local_tag_via_key(rf, &rf->identifications, &preface, &ulvomxf_key_identifications, &ls, 1), 0);
  uint8_t gen[16], expected[16];
  ASSERT_EQ(ulvomxf_find_generation_uid_by_index(rf, gen, nullptr, -1), 0);
  // The identification set was written with offset 7 and its generation UID uses the next one, 8.
  // The UID depends only on clip UMID and offset, so the writing handle can compute what to
  // expect.
  ASSERT_EQ(ulvomxf_write_uid(file, expected, 8), 0);
  EXPECT_EQ(memcmp(gen, expected, 16), 0);
  ulvomxf_identification_t id{};
  ASSERT_EQ(ulvomxf_identifications_get(rf, &id, 1), 0);
  char text[64];
  ASSERT_EQ(ulvomxf_utf16_to_cstr_ascii(&id.product_name, text, sizeof text), 0);
  EXPECT_STREQ(text, "Dalvren Viewer");
  EXPECT_EQ(id.product_version.build, 7);
  uint8_t storageUid[16];
  ASSERT_EQ(ulvomxf_write_uid(file, storageUid, 2), 0);
  ulvomxf_region_t storage{};
  ASSERT_EQ(ulvomxf_find_set_by_instance_uid(rf, storageUid, nullptr, &ulvomxf_key_content_storage_md_set, &storage), 0);
  ulvomxf_region_t packages{};
  ls = 2;
  ASSERT_EQ(ulvomxf_find_local_tag_via_key(rf, &packages, &storage, &ulvomxf_key_packages, &ls, 1), 0);
  uint32_t n = 0;
  ASSERT_EQ(ulvomxf_batch_check(&packages, 16, &n), 0);
  // One reference for the material package and one for the source package.
  EXPECT_EQ(n, 2u);
  ulvomxf_region_t ecd{};
  ASSERT_EQ(ulvomxf_find_section_with_len(rf, &ecd, &fs, &rf->header_region, &ulvomxf_key_essence_container_md_set), 0);
  ulvomxf_region_t linked{};
  ls = 2;
  ASSERT_EQ(ulvomxf_find_local_tag_via_key(rf, &linked, &ecd, &ulvomxf_key_linked_package_uid, &ls, 1), 0);
  // The container data link to the source package, whose UMID has byte 16 raised by one: 0xB0
  // becomes 0xB1. The cast brings the int sum back to a byte.
  EXPECT_EQ(linked.data[16], static_cast<uint8_t>(file->wr.clip_umid[16] + 1));
  // Static storage keeps the lists off the stack and starts them zeroed.
  static ulvomxf_track_list_t source, material;
  ASSERT_EQ(ulvomxf_get_tracks(rf, &source, &material), 0);
  // Timecode, picture and the one sound stream, in this order in both packages.
  ASSERT_EQ(material.track_count, 3u);
  ASSERT_EQ(source.track_count, 3u);
  EXPECT_EQ(material.components[0].start_timecode.value, 90000);
  EXPECT_EQ(material.components[1].duration.value, 48);
  EXPECT_EQ(material.components[1].source_track_id, 2u);
  EXPECT_EQ(material.components[1].source_package_id[16], static_cast<uint8_t>(file->wr.clip_umid[16] + 1));
  EXPECT_EQ(source.tracks[1].track_number, 0x15011700u);  // ProRes element: 15, 1 stream, 17, index 0
  EXPECT_EQ(source.tracks[2].track_number, 0x16010300u);  // AES3 element
  EXPECT_EQ(material.tracks[2].edit_rate.numerator, 25u);
  // These are set by hand because the test parses the descriptor directly instead of opening a
  // file.
  rf->rd.picture_type = 5;
  rf->rd.picture_descriptor_key = &ulvomxf_key_cdci_descriptor;
  ASSERT_EQ(ulvomxf_parse_picture_essence_descriptor(rf), 0);
  EXPECT_EQ(rf->rd.picture.stored_height, 1088u);
  EXPECT_EQ(rf->rd.picture.display_height, 1080u);
  EXPECT_EQ(rf->rd.picture.linked_track_id, 2u);
  EXPECT_EQ(rf->rd.picture.component_depth, 10u);
  EXPECT_EQ(rf->rd.picture.video_line_map[0], 42);
  EXPECT_EQ(rf->rd.edit_rate.numerator, 25u);
  EXPECT_EQ(memcmp(rf->rd.picture.color_primaries, ulvomxf_key_itu_r_bt_709_color_primaries.ul, 16), 0);
  EXPECT_EQ(rf->rd.picture.horizontal_subsampling, 2);
  ulvomxf_file_free(rf);

  // The same set with the same offset was written above, so the cleared flag alone causes the
  // error.
  file->wr.has_identification = false;
  Bytes more(1024);
  ulvomxf_wbuffer_t m{more.data(), more.size()};
  LogCapture capture;
  EXPECT_EQ(ulvomxf_write_generic_structure(file, &m, &ulvomxf_key_identification_set, 7, nullptr), ULVOMXF_ERR_INVALID_DATA);
  EXPECT_TRUE(capture.contains("identification data is unset"));
}

}  // namespace

namespace {

// One descriptor kind. The variant goes both into the primer that is written and into the handle
// that reads it back.
struct PictureCase {
  const char* name;
  const ulvomxf_key_t* key;
  uint32_t variant;
};

class PictureDescriptorWriters : public SetWriter, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureDescriptorWriters, ReadBackByTheReader) {
  const PictureCase& pc = GetParam();
  ulvomxf_config_t config{};
  config.static_metadata_buffer_size = 1 << 16;
  ulvomxf_init(&config);
  // The handle keeps a pointer to this record, and static storage outlives the fixture's teardown.
  // It is shared by both parameter runs, hence the memset.
  static ulvomxf_image_essence_processing_subdescriptor_t proc;
  memset(&proc, 0, sizeof proc);
  proc.cfa_layout.present = 1;
  memcpy(proc.cfa_layout.value, ulvomxf_key_cfa_order_green_red_blue_green.ul, 16);
  // Presence first, then the value. Flop is present with value 0, which differs from not being
  // set.
  proc.flip = {1, 1};
  proc.flop = {1, 0};
  ulvomxf_picture_essence_descriptor& d = file->wr.picture;
  d.image_essence_processing_subdescriptor = &proc;
  d.stored_width = 4096;
  d.stored_height = 2160;
  d.sampled_width = 4096;
  d.sampled_height = 2160;
  d.display_width = 4096;
  d.display_height = 2160;
  // 4096 by 2160 divided by 16 on both sides.
  d.aspect_ratio = {256, 135};
  d.component_depth = 12;
  memcpy(d.picture_essence_coding, ulvomxf_key_ulvoraw_essence_12_bit_reverse_coding.ul, 16);
  file->wr.picture_type = 1;
  file->wr.edit_rate = {24, 1};
  file->wr.picture_container = &ulvomxf_key_ulvoraw_picture_essence_container;
  Bytes out(8192);
  ulvomxf_wbuffer_t b{out.data(), out.size()};
  const ulvomxf_primer_config_t primer{1, 1, pc.variant, 0};
  ASSERT_GT(ulvomxf_write_primer_pack(file, &b, &primer), 0);
  ulvomxf_track_context_t track{};
  track.track_id = 2;
  ASSERT_GT(ulvomxf_write_generic_structure(file, &b, pc.key, 200, &track), 0) << pc.name;
  out.resize(out.size() - b.remaining);

  ulvomxf_file_t* rf = ulvomxf_file_alloc(nullptr);
  ASSERT_NE(rf, nullptr);
  rf->header_region = {out.data(), out.size()};
  ASSERT_EQ(ulvomxf_find_primer_pack(rf), 0);
  rf->rd.picture_type = 1;
  rf->rd.picture_descriptor_key = pc.key;
  rf->metadata_variant = pc.variant;
  ASSERT_EQ(ulvomxf_parse_picture_essence_descriptor(rf), 0);
  EXPECT_EQ(rf->rd.picture.stored_width, 4096u);
  EXPECT_EQ(rf->rd.picture.component_depth, 12u);
  EXPECT_EQ(rf->rd.picture.linked_track_id, 2u);
  EXPECT_EQ(rf->rd.picture.aspect_ratio.numerator, 256);
  // Comparing addresses is enough, as the parameters hold pointers to the same global keys. The
  // processing values are checked just for this kind.
  if (pc.key == &ulvomxf_key_ulvoraw_picture_essence_descriptor) {
    const auto* rp = rf->rd.picture.image_essence_processing_subdescriptor;
    EXPECT_EQ(memcmp(rp->cfa_layout.value, ulvomxf_key_cfa_order_green_red_blue_green.ul, 16), 0);
    EXPECT_EQ(rp->flip.value, 1);
    EXPECT_EQ(rp->flop.value, 0);
  }
  ulvomxf_file_free(rf);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PictureDescriptorWriters,
                         ::testing::Values(PictureCase{"aped", &ulvomxf_key_ulvoraw_picture_essence_descriptor, 1},
                                           PictureCase{"picture", &ulvomxf_key_picture_descriptor, 3}),
                         [](const ::testing::TestParamInfo<PictureCase>& i) { return std::string(i.param.name); });

// The fixture leaves the sub-descriptor pointer unset. The primer is written without trouble
// first, so the error comes from the descriptor.
TEST_F(SetWriter, UlvorawDescriptorNeedsItsProcessingValues) {
  Bytes out(4096);
  ulvomxf_wbuffer_t b{out.data(), out.size()};
  const ulvomxf_primer_config_t primer{1, 1, 1, 0};
  ASSERT_GT(ulvomxf_write_primer_pack(file, &b, &primer), 0);
  LogCapture capture;
  EXPECT_EQ(ulvomxf_write_generic_structure(file, &b, &ulvomxf_key_ulvoraw_picture_essence_descriptor, 200, nullptr),
            ULVOMXF_ERR_INVALID_DATA);
  EXPECT_TRUE(capture.contains("image_essence_processing_subdescriptor unset"));
}

}  // namespace
