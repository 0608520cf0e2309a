/*
 * Tests the conversions between legacy binary layouts and the library's records: the clip header
 * against the picture descriptor, the 256-byte frame block against dynamic metadata, the LUT
 * container against the LUT record, and the look block against its note. Tests build bytes at
 * fixed offsets, convert them and read the result; the round trips then convert back and compare.
 * The clip header is little-endian while the frame block is big-endian, so each has its own
 * helpers for writing and reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf/keys.h"
#include "ulvomxf/legacy.h"
#include "ulvomxf/util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes a clip header field, low byte first: camera type 9 at offset 356 becomes 09 00 00 00. The
// offset is not checked, so four bytes must be left in the buffer.
void le32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Takes the bits over with memcpy, as reading a float through an integer pointer breaks the
// aliasing rules. 2.0f is 0x40000000 and is stored as 00 00 00 40.
void leFloat(Bytes& b, size_t at, float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  le32(b, at, u);
}
// Writes a frame block field, high byte first, so version 0x00020000 becomes 00 02 00 00.
void be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Each byte is widened to unsigned before the shift. A plain uint8_t is promoted to int, and a
// byte of 0x80 or more shifted by 24 would reach the sign bit.
uint32_t rd_be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint32_t rd_le32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// Both labels are compared over all 16 bytes, so a difference in the version byte alone also
// counts as a mismatch.
bool sameEncoding(const ulvomxf_color_encoding_t& e, const ulvomxf_key_t& p, const ulvomxf_key_t& t) {
  return memcmp(e.primaries_and_white_point, p.ul, 16) == 0 && memcmp(e.transfer_function, t.ul, 16) == 0;
}

// Zero fill, plus the magic, the byte order mark, the version and the camera type. The word at 308
// is set to all ones, and whatever else a test needs it writes itself.
Bytes validHeader(uint32_t cameraType) {
  Bytes h(ULVOMXF_LEGACY_HEADER_SIZE, 0);
  memcpy(h.data(), "ULVO", 4);
  const uint8_t order[4] = {0x12, 0x34, 0x56, 0x78};
  memcpy(h.data() + 4, order, 4);
  le32(h, 12, 3);
  le32(h, 356, cameraType);
  le32(h, 308, 0xFFFFFFFFu);
  return h;
}

// A descriptor with its three subdescriptors linked in. The pointers refer to members of the same
// object, so a copied fixture would still write into the one it was copied from.
struct DescriptorFixture {
  ulvomxf_image_essence_processing_subdescriptor_t proc{};
  ulvomxf_texture_processing_subdescriptor_t tex{};
  ulvomxf_clip_subdescriptor_t clip{};
  ulvomxf_picture_essence_descriptor d{};
  DescriptorFixture() {
    d.image_essence_processing_subdescriptor = &proc;
    d.texture_processing_subdescriptor = &tex;
    d.clip_subdescriptor = &clip;
  }
};

}  // namespace

TEST(ColorSpace, IndexMaps) {
  LogCapture capture;
  ulvomxf_color_encoding_t e{};
  // An unknown index is no error: the call succeeds with a default encoding, and only the log
  // shows that a fallback took place.
  ASSERT_EQ(ulvomxf_color_space_index_to_color_encoding(3, &e), 0);
  EXPECT_TRUE(sameEncoding(e, ulvomxf_key_ulvo_wide_gamut_3_and_d65_white, ulvomxf_key_ulvo_tonra3));
  EXPECT_TRUE(capture.contains("color space index 0x3 unknown, defaulting to TONRA_WIDEGAMUT"));
  ASSERT_EQ(ulvomxf_color_space_index_to_color_encoding(ULVOMXF_LEGACY_COLOR_SPACE_2020, &e), 0);
  EXPECT_TRUE(sameEncoding(e, ulvomxf_key_itu_r_bt_2020_color_primaries, ulvomxf_key_gamma_2_6_transfer_characteristic));
  uint32_t index = 0;
  ASSERT_EQ(ulvomxf_color_encoding_to_color_space_index(&e, &index), 0);
  EXPECT_EQ(index, static_cast<uint32_t>(ULVOMXF_LEGACY_COLOR_SPACE_2020));
  char name[48];
  uint32_t len = 0;
  ASSERT_EQ(ulvomxf_color_encoding_to_color_space_name(&e, name, &len), 0);
  // The name has 48 characters and fills the buffer with no room for a terminator, so the string
  // must be built from the returned length.
  EXPECT_EQ(std::string(name, len), "com.apple.proapps.colorspace.rec2020.d65.gamma24");
  // Only the primaries change while the transfer function stays, which is enough to move the
  // result to index 1.
  memcpy(e.primaries_and_white_point, ulvomxf_key_p3d60_color_primaries.ul, 16);
  ASSERT_EQ(ulvomxf_color_encoding_to_color_space_index(&e, &index), 0);
  EXPECT_EQ(index, 1u);
  // Index 3 cannot be in this list, because it falls back to the default encoding and does not
  // come back as itself.
  for (uint32_t i : {0u, 1u, 2u, 6u, 7u}) {
    ASSERT_EQ(ulvomxf_color_space_index_to_color_encoding(i, &e), 0);
    ASSERT_EQ(ulvomxf_color_encoding_to_color_space_index(&e, &index), 0);
    EXPECT_EQ(index, i);
  }
}

TEST(ColorSpace, NameMaps) {
  LogCapture capture;
  struct Case {
    std::string name;
    ulvomxf_status_t status;
  };
  // A name passes with or without its long prefix, and a shortened "rec18" passes too. The empty
  // name would be the beginning of every name, so it has to be refused explicitly; a wrong ending
  // is refused as well.
  for (const Case& c : {Case{"rec1886", 0}, Case{"com.apple.proapps.colorspace.rec1886", 0}, Case{"rec18", 0},
                        Case{"rec2100.d65.hlx", ULVOMXF_ERR_INVALID_DATA}, Case{"", ULVOMXF_ERR_INVALID_DATA}}) {
    ulvomxf_color_encoding_t e{};
    EXPECT_EQ(ulvomxf_color_space_name_to_color_encoding(c.name.data(), static_cast<uint32_t>(c.name.size()), &e), c.status)
        << c.name;
    if (c.status == 0) {
      EXPECT_TRUE(sameEncoding(e, ulvomxf_key_itu_r_bt_709_color_primaries, ulvomxf_key_itu_r_bt_709_transfer_characteristic));
    }
  }
  ulvomxf_color_encoding_t e{};
  // The length is given without a terminator: "dci.d60.gamma26" is exactly 15 characters.
  ASSERT_EQ(ulvomxf_color_space_name_to_color_encoding("dci.d60.gamma26", 15, &e), 0);
  EXPECT_TRUE(sameEncoding(e, ulvomxf_key_p3d60_color_primaries, ulvomxf_key_gamma_2_6_transfer_characteristic));
}

TEST(Lut3d, ContainerRoundTripAndBounds) {
  const uint16_t n = 3;
  const std::string name = "com.apple.proapps.colorspace.rec1886";  // 36 characters
  const uint64_t size = ulvomxf_ulvo_lut_container_size(n, static_cast<uint16_t>(name.size()));
  // With this 36-character name the samples start at offset 64. They take 3 x 3 x 3 = 27 mesh
  // points of three 16-bit values, 6 bytes each, so the container has 226 bytes.
  EXPECT_EQ(size, 64u + 27 * 6);
  // 33 cubed is 35937, times 6 is 215622. That no longer fits in the 16-bit type of the mesh
  // count, so the product needs a wider type.
  EXPECT_EQ(ulvomxf_ulvo_lut_container_size(33, 36), 64u + 215622);
  Bytes samples(n * n * n * 6);
  // Neighbouring bytes differ, which makes a missing byte swap visible: samples[0] is 0 and
  // samples[1] is 3.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 3);
  ulvomxf_lut3d_t lut{};
  lut.scaling_factor = 7;
  lut.normalization_gain = 1.5f;
  lut.mesh_points_per_channel = n;
  // The record only points at the samples, so the vector must outlive the conversion.
  lut.lut_3d_data = {static_cast<uint32_t>(samples.size()), samples.data()};
  memcpy(lut.data_layout, ulvomxf_key_interleaved_16_bit_little_endian_rgb_blue_changes_fastest.ul, 16);
  ulvomxf_color_space_index_to_color_encoding(0, &lut.target_color_encoding);
  lut.identifier.present = 1;
  ulvomxf_cstr_ascii_to_utf16("ulvomxf_llk_3d_lut_master", &lut.identifier.value);
  Bytes container(size);
  uint32_t index = 9;
  // One byte less than the 226 needed must give an error and not a cut container.
  EXPECT_EQ(ulvomxf_lut3d_rdd55_to_legacy(&lut, &index, container.data(), size - 1), ULVOMXF_ERR_NO_SPACE);
  ASSERT_EQ(ulvomxf_lut3d_rdd55_to_legacy(&lut, &index, container.data(), size), 0);
  // The index travels outside the container: it is an output here and an input to the conversion
  // back. Its start value of 9 shows that it was really written.
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(ulvomxf_ulvo_lut_data_offset_get(container.data()), 64u);
  EXPECT_EQ(memcmp(container.data() + 4, "KOLU", 4), 0);
  EXPECT_EQ(container[64], samples[1]);  // little-endian samples become big-endian

  Bytes back(samples.size());
  ulvomxf_lut3d_t r{};
  // On the way back the length is an input and states how much room the caller's buffer has.
  r.lut_3d_data = {static_cast<uint32_t>(back.size()), back.data()};
  ulvomxf_color_encoding_t source{};
  ASSERT_EQ(ulvomxf_lut3d_legacy_to_rdd55(container.data(), size, 2, &source, &r), 0);
  EXPECT_EQ(back, samples);
  EXPECT_EQ(r.scaling_factor, 7u);
  EXPECT_FLOAT_EQ(r.normalization_gain, 1.5f);
  EXPECT_EQ(r.identifier.present, 1);
  // The container is cut: its samples run past its length.
  EXPECT_EQ(ulvomxf_lut3d_legacy_to_rdd55(container.data(), size - 1, 2, &source, &r), ULVOMXF_ERR_INVALID_DATA);
  // Mesh points that would wrap 32-bit arithmetic.
  Bytes huge = container;
  // 65535 cubed times 6 is about 1.7e15 bytes. Reduced to 32 bits, that size could look small
  // enough to pass the length check.
  huge[24] = 0xFF;
  huge[25] = 0xFF;
  EXPECT_EQ(ulvomxf_lut3d_legacy_to_rdd55(huge.data(), huge.size(), 2, &source, &r), ULVOMXF_ERR_INVALID_DATA);
  // 160 bytes of room for 162 bytes of samples must be refused instead of filled in part.
  Bytes small(samples.size() - 2);
  r.lut_3d_data = {static_cast<uint32_t>(small.size()), small.data()};
  EXPECT_EQ(ulvomxf_lut3d_legacy_to_rdd55(container.data(), size, 2, &source, &r), ULVOMXF_ERR_NO_SPACE);

  LogCapture capture;
  // A label that names no data layout. The container still has its full size, so only the layout
  // can cause the error.
  memcpy(lut.data_layout, ulvomxf_key_instance_uid.ul, 16);
  EXPECT_EQ(ulvomxf_lut3d_rdd55_to_legacy(&lut, &index, container.data(), size), ULVOMXF_ERR_INVALID_DATA);
  EXPECT_TRUE(capture.contains("LUT data layout incorrect"));
}

TEST(LookFile, NoteConversions) {
  ulvomxf_color_processing_t cp{};
  Bytes block(76, 0);
  // The note length is a big-endian pair at 74 and 75, and the note follows at 76. 76 bytes are
  // therefore the smallest complete block, with an empty note; 75 bytes cut the length field in
  // half.
  ASSERT_EQ(ulvomxf_look_file_information_to_rdd55(block.data(), 76, &cp), 0);
  EXPECT_EQ(cp.look_note.present, 0);
  EXPECT_EQ(ulvomxf_look_file_information_to_rdd55(block.data(), 75, &cp), ULVOMXF_ERR_INVALID_DATA);
  Bytes big(400, 'n');
  big[74] = 0x01;
  big[75] = 0x2c;  // 300
  ASSERT_EQ(ulvomxf_look_file_information_to_rdd55(big.data(), 400, &cp), 0);
  EXPECT_EQ(cp.look_note.present, 1);
  EXPECT_EQ(cp.look_note.value.length, 2u * 128);  // the 255 bytes are cut to the record's 128 units
  Bytes shortBlock(100, 'm');
  shortBlock[74] = 0;
  shortBlock[75] = 200;  // longer than the block
  ASSERT_EQ(ulvomxf_look_file_information_to_rdd55(shortBlock.data(), 100, &cp), 0);
  // Only 100 - 76 = 24 note bytes exist, so the stated 200 is cut to 24 characters, which are 48
  // bytes in UTF-16.
  EXPECT_EQ(cp.look_note.value.length, 2u * 24);

  ulvomxf_cstr_ascii_to_utf16("hello", &cp.look_note.value);
  cp.look_note.present = 1;
  // The fill differs from the expected values, so the 4 at offset 75 must have been written. 80 -
  // 76 leaves room for four of the five letters, and the stored length has to match the cut.
  Bytes out(80, 0xAA);
  EXPECT_EQ(ulvomxf_rdd55_to_look_file_information(&cp, out.data(), 80), 80);  // cut to the block
  EXPECT_EQ(out[75], 4);
  Bytes full(100, 0);
  // The return value is the number of bytes used, not the block size: 76 + 5 = 81.
  EXPECT_EQ(ulvomxf_rdd55_to_look_file_information(&cp, full.data(), 100), 81);
  EXPECT_EQ(memcmp(full.data() + 76, "hello", 5), 0);
}

TEST(Header, ToDescriptor) {
  Bytes h = validHeader(2);
  // 12 is 8 + 4, two independent bits. Bit 8 is flip, as the conversion in the other direction
  // shows, and 4 is flop.
  le32(h, 200, 12);  // flip and flop
  le32(h, 236, 2);
  le32(h, 112, 1);
  memcpy(h.data() + 204, "look.cube", 9);
  le32(h, 60, 4096);
  le32(h, 64, 2160);
  // All ones in this 16-bit field must come out as a left offset of 0, not as 65535.
  h[76] = 0xFF;
  h[77] = 0xFF;
  le32(h, 2520, 1);
  leFloat(h, 2524, 2.0f);
  DescriptorFixture f;
  ASSERT_EQ(ulvomxf_4k_to_rdd55_descriptor(h.data(), 0, &f.d), 0);
  EXPECT_EQ(f.proc.flip.value, 1);
  EXPECT_EQ(f.proc.flop.value, 1);
  EXPECT_EQ(memcmp(f.proc.image_processing_model, ulvomxf_key_image_processing_generation_2.ul, 16), 0);
  EXPECT_EQ(memcmp(f.proc.key, ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor.ul, 16), 0);
  EXPECT_EQ(f.clip.image_checksum_type.value, 1);
  EXPECT_EQ(f.clip.sensor_characteristics.sensor_acquisition_rectangle.left_offset, 0);
  EXPECT_EQ(f.clip.sensor_characteristics.sensor_acquisition_rectangle.width, 4096);
  EXPECT_EQ(f.clip.color_processing.look_file_name.present, 1);
  EXPECT_EQ(f.tex.u.gen1.noise_reduction_strength.present, 1);
  EXPECT_FLOAT_EQ(f.clip.sensor_characteristics.sensor_pixel_pitch, 8.25f);

  LogCapture capture;
  for (uint32_t type : {6u, 7u}) {
    Bytes bad = validHeader(type);
    // A fresh descriptor for each refused header keeps the results checked above in f untouched.
    DescriptorFixture g;
    EXPECT_EQ(ulvomxf_4k_to_rdd55_descriptor(bad.data(), 0, &g.d), ULVOMXF_ERR_INVALID_DATA);
  }
  EXPECT_TRUE(capture.contains("can not handle camera type 0x6"));
  Bytes badMagic = validHeader(2);
  badMagic[0] = 'X';
  EXPECT_EQ(ulvomxf_4k_to_rdd55_descriptor(badMagic.data(), 0, &f.d), ULVOMXF_ERR_INVALID_DATA);
  Bytes nonAsciiLook = validHeader(2);
  // One byte outside ASCII in the look file name at 204 fails the whole conversion; the name is
  // neither dropped nor altered.
  nonAsciiLook[204] = static_cast<uint8_t>(0xE9);
  EXPECT_EQ(ulvomxf_4k_to_rdd55_descriptor(nonAsciiLook.data(), 0, &f.d), ULVOMXF_ERR_INVALID_DATA);
}

TEST(Header, FromDescriptorAndAspect) {
  DescriptorFixture f;
  ulvomxf_cstr_ascii_to_utf16("Kavri III K2X", &f.clip.sensor_characteristics.sensor_name);
  memcpy(f.proc.colorimetric_data_set_identifier, ulvomxf_key_colorimetric_data_set_k2x_qvnd.ul, 16);
  f.proc.flip = {1, 1};
  f.d.display_width = 2880;
  f.d.display_height = 2160;
  // The squeeze is the aspect ratio divided by the display shape: 2880 / 2160 is 4:3, and 8:3 over
  // 4:3 gives 2.0.
  f.d.aspect_ratio = {8, 3};
  Bytes h(ULVOMXF_LEGACY_HEADER_SIZE, 0);
  ASSERT_EQ(ulvomxf_rdd55_descriptor_to_4k(&f.d, h.data()), 0);
  EXPECT_EQ(rd_le32(h, 356), 9u);
  EXPECT_EQ(rd_le32(h, 200), 8u);
  float squeeze;
  memcpy(&squeeze, h.data() + 196, 4);
  EXPECT_FLOAT_EQ(squeeze, 2.0f);
  ulvomxf_rational_t ar{};
  // Works only from the header just written: 2880 x 200 over 2160 x 100 reduces to 8:3 again.
  ASSERT_EQ(ulvomxf_aspect_ratio_from_4k_legacy(h.data(), &ar), 0);
  EXPECT_EQ(ar.numerator, 8u);
  EXPECT_EQ(ar.denominator, 3u);
  // 1.3f is slightly below 1.3 but must count as 130 hundredths, not 129: 2880 x 130 = 374400 over
  // 216000, divided by 14400, is 26:15.
  leFloat(h, 196, 1.3f);
  ASSERT_EQ(ulvomxf_aspect_ratio_from_4k_legacy(h.data(), &ar), 0);
  EXPECT_EQ(ar.numerator, 26u);
  EXPECT_EQ(ar.denominator, 15u);
  // The height at 48 is the divisor of the ratio, so zero is refused and no ratio with a zero
  // denominator is returned.
  le32(h, 48, 0);
  EXPECT_EQ(ulvomxf_aspect_ratio_from_4k_legacy(h.data(), &ar), ULVOMXF_ERR_INVALID_DATA);
  f.d.display_width = 0;  // zero divisor of the squeeze
  EXPECT_EQ(ulvomxf_rdd55_descriptor_to_4k(&f.d, h.data()), ULVOMXF_ERR_INVALID_DATA);
  ulvomxf_cstr_ascii_to_utf16("Other", &f.clip.sensor_characteristics.sensor_name);
  EXPECT_EQ(ulvomxf_rdd55_descriptor_to_4k(&f.d, h.data()), ULVOMXF_ERR_INVALID_DATA);
}

TEST(Header, NameAccessors) {
  Bytes h(ULVOMXF_LEGACY_HEADER_SIZE, 0);
  // With 0xFF at 1723 the clip name accessor answers with the 24-byte field at 1688. The fields
  // lie end to end: 1688 + 24 = 1712, where the reel name starts, and 1712 + 11 = 1723.
  h[1723] = 0xFF;
  h[1712] = 'R';
  EXPECT_EQ(ulvomxf_4k_camera_clip_name_ptr(h.data()), h.data() + 1688);
  EXPECT_EQ(ulvomxf_4k_camera_clip_name_size(h.data()), 24u);
  EXPECT_EQ(ulvomxf_4k_reel_name_ptr(h.data()), h.data() + 1712);
  EXPECT_EQ(ulvomxf_4k_reel_name_size(h.data()), 11u);
}

TEST(FrameBlock, VersionsAndMarkers) {
  uint8_t b[256];
  // Invalidation is not a plain fill with 0xFF: some bytes, such as 150, 170 and 223, must become
  // 0.
  ulvomxf_dynmeta_legacy_invalidate_all(b);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[150], 0);
  EXPECT_EQ(b[170], 0);
  EXPECT_EQ(b[223], 0);
  EXPECT_EQ(b[224], 0xFF);
  be32(b + 252, 0x00010000);
  be32(b + 36, 1);
  ulvomxf_dynamic_metadata_t r{};
  ASSERT_EQ(ulvomxf_dynmeta_legacy_to_dynmeta(b, &r, 1, 0), 0);
  EXPECT_EQ(r.secondary_image_checksum.present, 0);
  // An invalid sample rate reads as 0/0, so a user of the record must test the denominator before
  // dividing.
  EXPECT_EQ(r.sensor_sample_rate.numerator, 0u);
  EXPECT_EQ(r.sensor_sample_rate.denominator, 0u);
  EXPECT_EQ(r.tilt.present, 0);
  EXPECT_EQ(r.focus_distance_metric.present, 0);
  // The bytes stay the same and only the version rises from 0x00010000. That alone makes the
  // secondary checksum count as present.
  be32(b + 252, 0x00020000);
  ASSERT_EQ(ulvomxf_dynmeta_legacy_to_dynmeta(b, &r, 1, 0), 0);
  EXPECT_EQ(r.secondary_image_checksum.present, 1);
}

TEST(FrameBlock, RecordRoundTrip) {
  ulvomxf_dynamic_metadata_t r{};
  // Comes first because it writes defaults over the record, such as a color temperature of 5600;
  // run later, it could wipe values set by the test.
  ulvomxf_camera_system_state_invalidate(&r);
  EXPECT_EQ(r.color_temperature, 5600);
  EXPECT_EQ(r.legacy_value_2, 0xFF00);
  r.exposure_time = {1, 48};
  r.tilt = {1, -12.3f};
  r.roll = {1, 4.5f};
  r.focus_distance_metric = {1, 2500};
  // Zero is a real iris value here. It must come back as present and not be taken for a missing
  // one.
  r.linear_iris = {1, 0};
  r.lens_raw_encoder_value_iris = {1, 0x1234};
  r.image_checksum = {1, 0xdeadbeef};
  r.secondary_image_checksum = {1, 0x01020304};
  r.sensor_sample_rate = {24000, 1000};
  // The version is written into the block. With 0x00010000 the secondary checksum would read back
  // as absent.
  r.legacy_block_version = 0x00020000;
  uint8_t b[256];
  ASSERT_EQ(ulvomxf_dynmeta_to_dynmeta_legacy(&r, b), 0);
  // The exposure time is stored in whole microseconds: 1/48 s is 20833.33, and the fraction is
  // lost.
  EXPECT_EQ(rd_be32(b + 80), 20833u);
  EXPECT_EQ(b[226], 0xff);  // -123 tenths
  // Tilt is a signed 16-bit value in two's complement: 65536 - 123 = 65413 = 0xff85, high byte
  // first.
  EXPECT_EQ(b[227], 0x85);
  ulvomxf_dynamic_metadata_t back{};
  ASSERT_EQ(ulvomxf_dynmeta_legacy_to_dynmeta(b, &back, 1, 0), 0);
  EXPECT_FLOAT_EQ(back.tilt.value, -12.3f);
  EXPECT_FLOAT_EQ(back.roll.value, 4.5f);
  EXPECT_EQ(back.focus_distance_metric.value, 2500u);
  EXPECT_EQ(back.linear_iris.present, 1);
  EXPECT_EQ(back.lens_raw_encoder_value_iris.value, 0x1234u);
  EXPECT_EQ(back.image_checksum.value, 0xdeadbeefu);
  EXPECT_EQ(back.secondary_image_checksum.value, 0x01020304u);
  EXPECT_EQ(back.sensor_sample_rate.numerator, 24000u);
  EXPECT_EQ(back.legacy_value_2, 0xFF00);
  EXPECT_EQ(back.legacy_value_3, 1u);
}

TEST(FrameBlock, HeaderValues) {
  Bytes h = validHeader(9);
  le32(h, 92, 3200);
  h[904] = 3;
  h[905] = 0;
  h[906] = 0xb8;
  h[907] = 0x0b;  // 3000 thousandths
  // Zero here selects imperial focus distances. The number 77 moves over unchanged and the metric
  // field becomes absent, so only one unit is valid at a time.
  le32(h, 884, 0);
  ulvomxf_dynamic_metadata_t r{};
  r.focus_distance_metric = {1, 77};
  ASSERT_EQ(ulvomxf_add_4k_legacy_to_dynmeta(h.data(), &r), 0);
  EXPECT_EQ(r.color_temperature, 3200);
  // The header counts filters from 1 and the record from 0, so the stored 3 becomes 2.
  EXPECT_EQ(r.nd_filter_index, 2);
  EXPECT_FLOAT_EQ(r.nd_filter_density.value, 3.0f);
  EXPECT_EQ(r.focus_distance_imperial.value, 77u);
  EXPECT_EQ(r.focus_distance_metric.present, 0);
  // Record index 3 would be stored as 4. A type 9 header gets the invalid mark 0xFFFF instead,
  // while type 5 below accepts the 4.
  r.nd_filter_index = 3;
  ASSERT_EQ(ulvomxf_add_dynmeta_to_4k_legacy(&r, h.data()), 0);
  EXPECT_EQ(h[904], 0xFF);
  EXPECT_EQ(h[905], 0xFF);
  Bytes h5 = validHeader(5);
  ASSERT_EQ(ulvomxf_add_dynmeta_to_4k_legacy(&r, h5.data()), 0);
  EXPECT_EQ(h5[904], 4);
  // A filter number out of range does not fail the call: the density is marked absent and the
  // number is logged.
  h[904] = 9;
  h[905] = 0;
  LogCapture capture;
  ASSERT_EQ(ulvomxf_add_4k_legacy_to_dynmeta(h.data(), &r), 0);
  EXPECT_EQ(r.nd_filter_density.present, 0);
  EXPECT_TRUE(capture.contains("invalid ND filter type 9"));
}

TEST(FrameBlock, OverlayOnHeader) {
  uint8_t b[256];
  // Starts with every field invalid, so only the values set below should reach the header.
  ulvomxf_dynmeta_legacy_invalidate_all(b);
  be32(b + 252, 0x00020000);
  be32(b + 36, 1);
  be32(b + 32, 0x11223344);
  be32(b + 80, 20833);
  Bytes h(ULVOMXF_LEGACY_HEADER_SIZE, 0);
  ASSERT_EQ(ulvomxf_overlay_dynamic_metadata(h.data(), b), 0);
  EXPECT_EQ(rd_le32(h, 308), 1u);
  EXPECT_EQ(rd_le32(h, 396), 20833u);
  // These four bytes keep their block order, high byte first, while the words at 308 and 396 are
  // turned into little-endian.
  EXPECT_EQ(h[336], 0x11);
  EXPECT_EQ(h[952], 0);  // all encoders 0xFFFF: not written
}
