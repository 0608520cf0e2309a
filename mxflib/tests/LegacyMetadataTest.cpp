// The legacy clip metadata reader over a colour processing set built byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "FileFixture.h"
#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf/klv.h"
#include "ulvomxf/library.h"
#include "ulvomxf/metadata.h"

namespace {

// Builds one local set item: a big-endian tag, then a long-form BER length in which 0x83 announces
// three length bytes. A 4096-byte header gets 83 00 10 00. Values must stay below 16 MiB, since
// higher length bits are dropped.
Bytes berItem(uint16_t tag, const Bytes& value) {
  Bytes out = {static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag), 0x83, static_cast<uint8_t>(value.size() >> 16),
               static_cast<uint8_t>(value.size() >> 8), static_cast<uint8_t>(value.size())};
  return append(out, value);
}

void le32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Starts from 0xFF fill, so a field that is not written here reads as all ones instead of zero.
// The resize comes last because the writes need the full 4096 bytes; a smaller size then cuts the
// tail off.
Bytes legacyHeader(size_t size) {
  Bytes h(4096, 0xFF);
  memcpy(h.data(), "ULVO", 4);
  // Kept as a byte array because le32 of 0x12345678 would store these four bytes in reverse.
  const uint8_t order[4] = {0x12, 0x34, 0x56, 0x78};
  memcpy(h.data() + 4, order, 4);
  le32(h, 12, 3);
  le32(h, 356, 10);  // Kavri IV
  le32(h, 44, 4096);
  le32(h, 48, 2160);
  float squeeze = 1.0f;
  memcpy(h.data() + 196, &squeeze, 4);
  // The copy length includes the terminator, here 7 characters plus one. Without it the name would
  // run on into the 0xFF fill.
  memcpy(h.data() + 760, "Cam One\0", 8);
  // This serial number is above the largest signed 32-bit value, so the test fails if it is
  // printed as signed.
  le32(h, 368, 3000000001u);
  memcpy(h.data() + 920, "Prime 35\0", 9);
  le32(h, 884, 1);
  memcpy(h.data() + 676, "CFast 2.0\0", 10);
  memcpy(h.data() + 1723, "A001C002\0", 9);
  // Leaves the look file name empty. Left as fill it would hold non-ASCII bytes, and such a byte
  // can make the descriptor conversion fail.
  memset(h.data() + 204, 0, 32);
  le32(h, 2520, 0);
  h.resize(size);
  return h;
}

class LegacyMetadata : public FileFixture {
 protected:
  // The library is configured before the base SetUp runs, and file is touched only after it.
  void SetUp() override {
    ulvomxf_config_t c{};
    c.static_metadata_buffer_size = 1 << 18;
    ulvomxf_init(&c);
    FileFixture::SetUp();
    file->rd.video_streams = 1;
    file->rd.picture_type = 1;
    void* p = nullptr;
    // The subdescriptor lives in the file's own static metadata buffer, so nothing here frees it
    // separately.
    ASSERT_EQ(ulvomxf_static_metadata_buffer_reserve(file, sizeof(ulvomxf_image_essence_processing_subdescriptor_t), &p), 0);
    file->rd.picture.image_essence_processing_subdescriptor = static_cast<ulvomxf_image_essence_processing_subdescriptor_t*>(p);
  }
  // Tags 0x8001 and 0x8002 have no meaning of their own: the primer maps them to labels. They must
  // therefore agree between primer and set, and the primer must be found before the metadata is
  // read.
  void build(size_t headerSize) {
    Bytes h = klv(ulOf(ulvomxf_key_primerpack), primerValue({{0x8001, ulOf(ulvomxf_key_ulvo_binary_metadata_wrapping)},
                                                             {0x8002, ulOf(ulvomxf_key_ulvo_look_information)}}));
    Bytes look(90, 0);
    // Byte 75 is the low byte of the note length and the note starts at 76, so 80 of the 90 bytes
    // are in use.
    look[75] = 4;
    memcpy(look.data() + 76, "warm", 4);
    Bytes set = berItem(0x3c0a, uid(5));
    append(set, berItem(0x8001, legacyHeader(headerSize)));
    append(set, berItem(0x8002, look));
    append(h, klv(ulOf(ulvomxf_key_ulvo_color_processing_metadata_set), set));
    setHeader(h);
    ASSERT_EQ(ulvomxf_find_primer_pack(file), 0);
  }
};

std::string text(const ulvomxf_utf16_string_t& s) {
  char buf[300];
  ulvomxf_utf16_to_cstr_ascii(&s, buf, sizeof buf);
  return buf;
}

TEST_F(LegacyMetadata, HeaderBecomesSetsAndDescriptor) {
  build(4096);
  ASSERT_EQ(ulvomxf_read_ulvo_metadata(file), 0);
  const ulvomxf_descriptive_metadata_t& dm = file->rd.dm;
  std::vector<std::string> names;
  for (uint32_t i = 0; i < dm.count; ++i) names.push_back(text(dm.items[i].name));
  // Fixes both the number and the order of the sets, which the indexed checks below rely on.
  EXPECT_EQ(names, (std::vector<std::string>{"Camera Device", "Lens Device", "Recording Medium", "Slate Info"}));
  const std::string camera(reinterpret_cast<const char*>(dm.items[0].payload), dm.items[0].payload_length);
  EXPECT_NE(camera.find("\"cameraSerialNumber\" : \"3000000001\""), std::string::npos);
  EXPECT_EQ(text(dm.items[0].schema_uri), std::string(ULVOMXF_SCHEMA_BASE) + "/schema/json/camera/camera_device/v1-0-0");
  const std::string medium(reinterpret_cast<const char*>(dm.items[2].payload), dm.items[2].payload_length);
  // The header holds only "CFast 2.0"; the word "Card" is added by the reader.
  EXPECT_NE(medium.find("CFast 2.0 Card"), std::string::npos);
  const std::string slate(reinterpret_cast<const char*>(dm.items[3].payload), dm.items[3].payload_length);
  EXPECT_NE(slate.find("A001C002"), std::string::npos);
  const ulvomxf_picture_essence_descriptor& d = file->rd.picture;
  ASSERT_NE(d.clip_subdescriptor, nullptr);
  EXPECT_EQ(text(d.clip_subdescriptor->sensor_characteristics.sensor_name), "Kavri IV 4:3");
  EXPECT_EQ(text(d.clip_subdescriptor->color_processing.look_note.value), "warm");
  // Both products share the divisor 1600: 409600 / 1600 = 256 and 216000 / 1600 = 135.
  EXPECT_EQ(d.aspect_ratio.numerator, 256);  // 4096 x 100 / (2160 x 100) reduced
  EXPECT_EQ(d.aspect_ratio.denominator, 135);
}

TEST_F(LegacyMetadata, ShortAndLongHeaders) {
  build(4000);
  LogCapture capture;
  // A short block is still read with success; the missing 96 bytes are only logged.
  EXPECT_EQ(ulvomxf_read_ulvo_metadata(file), 0);
  EXPECT_TRUE(capture.contains("metadata block smaller (4000)"));
}

TEST_F(LegacyMetadata, TooLongHeaderIsRefused) {
  build(4096);
  Bytes h = header;
  // Rebuild with a 5000-byte block.
  Bytes big = klv(ulOf(ulvomxf_key_primerpack), primerValue({{0x8001, ulOf(ulvomxf_key_ulvo_binary_metadata_wrapping)}}));
  Bytes set = berItem(0x3c0a, uid(5));
  Bytes block = legacyHeader(4096);
  // The first 4096 bytes stay a valid header, so the length is the only reason left to refuse the
  // block.
  block.resize(5000, 0);
  append(set, berItem(0x8001, block));
  append(big, klv(ulOf(ulvomxf_key_ulvo_color_processing_metadata_set), set));
  setHeader(big);
  ASSERT_EQ(ulvomxf_find_primer_pack(file), 0);
  LogCapture capture;
  EXPECT_EQ(ulvomxf_read_ulvo_metadata(file), ULVOMXF_ERR_INVALID_DATA);
  EXPECT_TRUE(capture.contains("metadata block is too big"));
}

TEST_F(LegacyMetadata, NoHeaderItemIsNotAvailable) {
  setHeader(klv(ulOf(ulvomxf_key_fill_item), Bytes(4, 0)));
  // Absent metadata has its own status, so a caller can tell it from a damaged block.
  EXPECT_EQ(ulvomxf_read_ulvo_metadata(file), ULVOMXF_ERR_NOT_AVAILABLE);
}

}  // namespace
