// The builder's picture kinds: containers, index kinds and content-package sizes derived from the
// picture coding, the configuration checks, and the copies of the descriptor's sub-records.
#include <gtest/gtest.h>

#include <memory>

#include "core/FileInternal.h"
#include "write/WriterInternal.h"
#include "WriterTestSupport.h"

namespace {

using namespace writertest;

// Owns a builder together with the sink its callbacks write to. The destructor body runs before
// the members go, so the sink is still there when the builder is destroyed. A test that destroys
// the builder itself must set b to null afterwards.
struct Builder {
  ulvomxf_builder_t* b = nullptr;
  Sink sink;
  Builder() {
    initLibrary();
    b = ulvomxf_builder_create();
  }
  ~Builder() { ulvomxf_builder_destroy(b); }
  // A complete configuration for the coding, without sub-records.
  void configure(const ulvomxf_key_t& coding, uint32_t width, uint32_t height, uint32_t layout,
                 const ulvomxf_alignments_t& al, uint32_t staticVariant = 1, uint32_t dynamicVariant = 0) {
    // A failing ASSERT leaves only this function, not the test that called it, so the test then
    // goes on with an incomplete configuration and reports further failures.
    ulvomxf_callbacks_t cb = callbacks(sink);
    const ulvomxf_identification_t id = identification();
    ASSERT_EQ(ulvomxfb_callbacks(b, &cb), 0);
    ASSERT_EQ(ulvomxfb_file_layout(b, layout), 0);
    ASSERT_EQ(ulvomxfb_constraints_alignments_set(b, &al), 0);
    ASSERT_EQ(ulvomxfb_identification_set_set(b, &id), 0);
    ASSERT_EQ(ulvomxfb_metadata_variants_set(b, staticVariant, dynamicVariant), 0);
    // Only the rate, the size and the coding are set; what the builder derives from the coding,
    // such as the component depth, starts at zero.
    ulvomxf_picture_essence_descriptor d{};
    d.sample_rate = {25, 1};
    d.stored_width = width;
    d.stored_height = height;
    memcpy(d.picture_essence_coding, coding.ul, 16);
    ASSERT_EQ(ulvomxfb_picture_essence_descriptor_set(b, &d), 0);
  }
  // Gives the tests the values the builder derived, which they compare directly. It must not be
  // called once b is null.
  const ulvomxf_builder_config& cfg() const { return *b->cfg; }
};

// Shared by most tests here. The 4096 is the unit the package totals are checked against.
const ulvomxf_alignments_t kClipAlignments{512, 4096, 0x04, 0, 1, 1};

// videoSize is the picture's size in bytes, and lengthSize the number of bytes its length field
// takes, 4 or 8.
struct SizeCase {
  const char* name;
  uint32_t width, height;
  uint32_t layout;
  uint32_t videoSize;
  uint32_t lengthSize;
};

class UncompressedSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(UncompressedSizes, PictureSizeAndLengthField) {
  const SizeCase& c = GetParam();
  Builder b;
  ASSERT_NE(b.b, nullptr);
  b.configure(ulvomxf_key_ulvoraw_essence_12_bit_coding, c.width, c.height, c.layout, kClipAlignments);
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b.b), 0);
  ulvomxf_cp_sizes_t z{};
  ASSERT_EQ(ulvomxfb_cp_sizes(b.b, &z), 0);
  // At 12 bits a pixel takes 1.5 bytes: 4096 * 2160 * 1.5 = 13271040, and a single pixel is
  // rounded down to 1 byte. The 5000 x 3000 picture has 22500000 bytes, above the 16777215 a
  // 4-byte length can say, so its length field grows to 8.
  EXPECT_EQ(z.video_size, c.videoSize);
  EXPECT_EQ(z.video_len_size, c.lengthSize);
  // The picture's header is its 16-byte key and the length field.
  EXPECT_EQ(z.video_hdr, 16 + c.lengthSize);
  EXPECT_EQ(z.header_len, 4096u);
  // Constant packages: a whole number of alignment units with room for a fill after the picture.
  EXPECT_EQ(z.total % 4096, 0u);
  // The 20 bytes are the smallest fill item, a 16-byte key and a 4-byte length.
  EXPECT_GE(z.total, z.header_len + z.video_hdr + z.video_size + 20);
  EXPECT_GE(b.cfg().estimate, z.total);  // the reservation estimate bounds the package
  EXPECT_EQ(b.cfg().picture_type, static_cast<uint32_t>(ULVOMXF_PICTURE_ULVORAW));
  // The configuration refers to the library's own key constants, so addresses are compared here,
  // not key bytes.
  EXPECT_EQ(b.cfg().container, &ulvomxf_key_ulvoraw_picture_essence_container);
  EXPECT_EQ(b.cfg().element, &ulvomxf_key_ulvoraw_picture_essence_frame_wrapping);
  // Packages of equal size can be located by multiplication, without an index entry for each
  // frame.
  EXPECT_FALSE(b.cfg().per_frame_entries);
}

INSTANTIATE_TEST_SUITE_P(Builder, UncompressedSizes,
                         ::testing::Values(SizeCase{"uhd", 4096, 2160, ULVOMXF_LAYOUT_SINGLE_BODY, 13271040, 4},
                                           SizeCase{"large", 5000, 3000, ULVOMXF_LAYOUT_SINGLE_HEADER, 22500000, 8},
                                           SizeCase{"one_pixel", 1, 1, ULVOMXF_LAYOUT_SEGMENTED, 1, 4}),
                         [](const ::testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.name); });

TEST(BuilderPicture, VrxCodingWithClipMetadataSets) {
  Builder b;
  ASSERT_NE(b.b, nullptr);
  b.configure(ulvomxf_key_ulvoraw_essence_13_bit_high_density_coding, 64, 32, ULVOMXF_LAYOUT_SEGMENTED, kClipAlignments, 3);
  // The second argument, 0, marks the picture size as varying from frame to frame.
  ASSERT_EQ(ulvomxfb_vbe_data_set(b.b, 100000000, 0), 0);
  ASSERT_EQ(ulvomxfb_number_of_audio_streams_set(b.b, 1, 1), 0);
  const ulvomxf_sound_essence_descriptor_t s = sound48k();
  ASSERT_EQ(ulvomxfb_aes3_sound_essence_descriptor_set(b.b, 0, &s), 0);
  // The trigger accepts static variant 3 although no sub-descriptors were given; their absence is
  // refused later, when the file is created.
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b.b), 0);
  EXPECT_EQ(b.cfg().picture_type, static_cast<uint32_t>(ULVOMXF_PICTURE_ULVORAW_VRX));
  EXPECT_EQ(b.cfg().container, &ulvomxf_key_ulvoraw_frame_wrapped_vrx_encoded_essence_container);
  EXPECT_EQ(b.cfg().element, &ulvomxf_key_ulvoraw_picture_element);
  EXPECT_TRUE(b.cfg().per_frame_entries);
  EXPECT_EQ(b.cfg().slice_count, 1u);
  // The depth comes from the coding key, since configure() leaves the field at zero.
  EXPECT_EQ(b.cfg().picture.component_depth, 13u);
  // A total of 0 says that the packages have no fixed size.
  EXPECT_EQ(b.cfg().sizes.total, 0u);
  EXPECT_EQ(b.cfg().sizes.video_len_size, 8u);
}

TEST(BuilderPicture, ConstantSizeVrxIsIndexedAsConstant) {
  Builder b;
  ASSERT_NE(b.b, nullptr);
  b.configure(ulvomxf_key_ulvoraw_essence_12_bit_high_density_coding, 64, 32, ULVOMXF_LAYOUT_SINGLE_BODY, kClipAlignments);
  // The rate is in bits per second: 25 * 8 * 10000 = 2000000 bits over 25 frames is 10000 bytes a
  // picture. The 1 makes that size constant, which is also why the single-body layout is accepted
  // here.
  ASSERT_EQ(ulvomxfb_vbe_data_set(b.b, 25 * 8 * 10000, 1), 0);
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b.b), 0);
  EXPECT_FALSE(b.cfg().per_frame_entries);
  EXPECT_EQ(b.cfg().sizes.video_size, 10000u);
  // The 4096-byte header, the picture's key and length, its 10000 bytes and a fill come to a
  // little over 14100 bytes, rounded up to 4 * 4096.
  EXPECT_EQ(b.cfg().sizes.total, 16384u);
}

TEST(BuilderPicture, PictureValueStartsOnItsAlignment) {
  Builder b;
  ASSERT_NE(b.b, nullptr);
  // The last two numbers align the picture: its first byte on 4096 and its end on 512.
  const ulvomxf_alignments_t al{512, 4096, 0x04, 0, 4096, 512};
  b.configure(ulvomxf_key_ulvocore_cbe_standard_profile, 64, 32, ULVOMXF_LAYOUT_SINGLE_HEADER, al);
  ASSERT_EQ(ulvomxfb_cbe_image_size_set(b.b, 1000), 0);
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b.b), 0);
  const ulvomxf_cp_sizes_t& z = b.cfg().sizes;
  const ulvomxf_picture_essence_descriptor& d = b.cfg().picture;
  EXPECT_EQ((z.header_len + z.video_hdr) % 4096, 0u);
  EXPECT_EQ(d.image_start_offset.present, 1);
  // The key and an 8-byte length take 24 bytes, so 4072 more bring the picture to the next
  // multiple of 4096.
  EXPECT_EQ(d.image_start_offset.value, 4096u - 24u);
  EXPECT_EQ(d.image_end_offset.value, 24u);  // 1000 bytes end on 512
  // The size remains that of the picture alone; the offsets before and after it are not counted.
  EXPECT_EQ(z.video_size, 1000u);
  // One unit holds the header, one leads up to the picture, and the third holds the picture, its
  // end offset and the fill.
  EXPECT_EQ(z.total, 3u * 4096);
}

// With vbeData false the bit rate is never set. An expected status of ULVOMXF_OK makes a row an
// accepted configuration, kept for contrast with the refused ones.
struct RefusalCase {
  const char* name;
  const ulvomxf_key_t* coding;
  uint32_t layout;
  uint32_t staticVariant, dynamicVariant;
  bool vbeData;
  ulvomxf_status_t expected;
};

class BuilderRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BuilderRefusals, ConfigurationIsChecked) {
  const RefusalCase& c = GetParam();
  Builder b;
  ASSERT_NE(b.b, nullptr);
  b.configure(*c.coding, 64, 32, c.layout, kClipAlignments, c.staticVariant, c.dynamicVariant);
  if (c.vbeData) {
    ASSERT_EQ(ulvomxfb_vbe_data_set(b.b, 1000000, 0), 0);
  }
  // configure() asserts that its setters succeed, so the expected status can come only from the
  // trigger, where the settings are checked against each other.
  EXPECT_EQ(ulvomxfb_essence_configuration_done_trigger(b.b), c.expected);
}

// The "mpeg" row succeeds with variants 2 and 2 and a bit rate. Its two neighbours each change one
// of these, which pins their refusal to that change. "unknown_coding" passes a container key where
// a coding belongs.
INSTANTIATE_TEST_SUITE_P(
    Builder, BuilderRefusals,
    ::testing::Values(
        RefusalCase{"mpeg_needs_xdcam_variants", &ulvomxf_key_mpeg_2_422p_hl_long_gop, ULVOMXF_LAYOUT_SEGMENTED, 1, 0, true,
                    ULVOMXF_ERR_INVALID_DATA},
        RefusalCase{"mpeg", &ulvomxf_key_mpeg_2_422p_hl_long_gop, ULVOMXF_LAYOUT_SEGMENTED, 2, 2, true, ULVOMXF_OK},
        RefusalCase{"mpeg_needs_vbe_data", &ulvomxf_key_mpeg_2_422p_hl_long_gop, ULVOMXF_LAYOUT_SEGMENTED, 2, 2, false,
                    ULVOMXF_ERR_NOT_INITIALIZED},
        RefusalCase{"vrx_needs_vbe_data", &ulvomxf_key_ulvoraw_essence_12_bit_high_density_coding, ULVOMXF_LAYOUT_SEGMENTED,
                    1, 0, false, ULVOMXF_ERR_NOT_INITIALIZED},
        RefusalCase{"vrx_single_header", &ulvomxf_key_ulvoraw_essence_12_bit_high_density_coding,
                    ULVOMXF_LAYOUT_SINGLE_HEADER, 1, 0, true, ULVOMXF_ERR_INVALID_DATA},
        RefusalCase{"vrx_single_body", &ulvomxf_key_ulvoraw_essence_12_bit_high_density_coding, ULVOMXF_LAYOUT_SINGLE_BODY,
                    1, 0, true, ULVOMXF_ERR_INVALID_DATA},
        RefusalCase{"core_cbe_needs_size", &ulvomxf_key_ulvocore_cbe_standard_profile, ULVOMXF_LAYOUT_SINGLE_BODY, 1, 0,
                    false, ULVOMXF_ERR_NOT_INITIALIZED},
        RefusalCase{"unknown_coding", &ulvomxf_key_ulvoraw_picture_essence_container, ULVOMXF_LAYOUT_SEGMENTED, 1, 0, true,
                    ULVOMXF_ERR_INVALID_DATA},
        RefusalCase{"uncompressed_without_depth", &ulvomxf_key_ulvoraw_picture_essence_coding, ULVOMXF_LAYOUT_SINGLE_BODY, 1,
                    0, false, ULVOMXF_ERR_INVALID_DATA}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// A descriptor whose sub-records and blocks all live in the caller's heap memory.
struct HeapDescriptor {
  // Points to the sub-records owned by the members below, so the descriptor is usable only while
  // this object lives.
  ulvomxf_picture_essence_descriptor d{};
  std::unique_ptr<ulvomxf_image_essence_processing_subdescriptor_t> processing =
      std::make_unique<ulvomxf_image_essence_processing_subdescriptor_t>();
  std::unique_ptr<ulvomxf_texture_processing_subdescriptor_t> texture =
      std::make_unique<ulvomxf_texture_processing_subdescriptor_t>();
  std::unique_ptr<ulvomxf_clip_subdescriptor_t> clip = std::make_unique<ulvomxf_clip_subdescriptor_t>();
  // Kept in the order of the block() calls, which expectCopied relies on to pair each block with
  // its copy.
  std::vector<Bytes> blocks;

  // Adds a block whose bytes count up from the seed, so block(7, 1) holds 1 to 7. Each block has
  // its own seed and size, which makes two swapped copies show up as a mismatch. The returned
  // pointer stays valid while `blocks` keeps the entry.
  uint8_t* block(uint32_t size, uint8_t seed) {
    blocks.emplace_back(size);
    for (uint32_t i = 0; i < size; ++i) blocks.back()[i] = static_cast<uint8_t>(seed + i);
    return blocks.back().data();
  }
  HeapDescriptor() {
    blocks.reserve(16);
    processing->unit_calibration_data = {1, {7, block(7, 1)}};
    processing->model_parameter_table_count = 2;
    processing->tables[0].data = {33, block(33, 2)};
    processing->tables[1].data = {1, block(1, 3)};
    memcpy(texture->key, ulvomxf_key_texture_gen2_processing_subdescriptor.ul, 16);
    texture->u.gen2.texture_data = {100, block(100, 4)};
    clip->sensor_characteristics.sensor_user_pixel_mask_data = {1, {5, block(5, 5)}};
    clip->color_processing.lut_3d_count = 1;
    clip->color_processing.lut_3ds[0].lut_3d_data = {54, block(54, 6)};
    clip->color_processing.forward_tbcc.count = 1;
    clip->color_processing.forward_tbcc.data[0] = {9, block(9, 7)};
    clip->color_processing.inverse_tbcc.count = 2;
    clip->color_processing.inverse_tbcc.data[0] = {3, block(3, 8)};
    // An entry that is counted but empty: the copy must keep its null pointer instead of giving it
    // an address in the buffer.
    clip->color_processing.inverse_tbcc.data[1] = {0, nullptr};
    d.image_essence_processing_subdescriptor = processing.get();
    d.texture_processing_subdescriptor = texture.get();
    d.clip_subdescriptor = clip.get();
  }
};

// Every block of the copy holds the caller's bytes and lies inside [buffer, buffer + size).
void expectCopied(const ulvomxf_picture_essence_descriptor& copy, const HeapDescriptor& from, const uint8_t* buffer,
                  uint64_t size) {
  // The end is included in the range, because a block may finish exactly where the buffer does.
  auto inside = [&](const void* p, uint64_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    return b >= buffer && b + n <= buffer + size;
  };
  ASSERT_TRUE(inside(copy.image_essence_processing_subdescriptor, sizeof *from.processing));
  ASSERT_TRUE(inside(copy.texture_processing_subdescriptor, sizeof *from.texture));
  ASSERT_TRUE(inside(copy.clip_subdescriptor, sizeof *from.clip));
  // Listed in the order in which HeapDescriptor creates its blocks. A block added there needs its
  // entry here at the same place; the count check below fails if it is forgotten.
  const ulvomxf_data_block_t* blocks[] = {
      &copy.image_essence_processing_subdescriptor->unit_calibration_data.value,
      &copy.image_essence_processing_subdescriptor->tables[0].data,
      &copy.image_essence_processing_subdescriptor->tables[1].data,
      &copy.texture_processing_subdescriptor->u.gen2.texture_data,
      &copy.clip_subdescriptor->sensor_characteristics.sensor_user_pixel_mask_data.value,
      &copy.clip_subdescriptor->color_processing.lut_3ds[0].lut_3d_data,
      &copy.clip_subdescriptor->color_processing.forward_tbcc.data[0],
      &copy.clip_subdescriptor->color_processing.inverse_tbcc.data[0]};
  ASSERT_EQ(std::size(blocks), from.blocks.size());
  for (size_t i = 0; i < from.blocks.size(); ++i) {
    // The length is checked first, as it bounds both the range check and the comparison that
    // follow.
    ASSERT_EQ(blocks[i]->length, from.blocks[i].size()) << i;
    ASSERT_TRUE(inside(blocks[i]->data, blocks[i]->length)) << i;
    EXPECT_EQ(memcmp(blocks[i]->data, from.blocks[i].data(), blocks[i]->length), 0) << i;
  }
  // The empty entry is not in the list above, so it is checked on its own.
  EXPECT_EQ(copy.clip_subdescriptor->color_processing.inverse_tbcc.data[1].data, nullptr);
}

TEST(SubdescriptorCopy, PacksFromTheEndAndFailsWhenOneByteShort) {
  HeapDescriptor h;
  Bytes buffer(1 << 16);
  // Holds the room on the way in and the bytes actually taken on the way out.
  uint64_t used = buffer.size();
  ulvomxf_picture_essence_descriptor copy{};
  ASSERT_EQ(ulvomxf_essence_subdescriptors_copy(&h.d, &copy, buffer.data(), &used), 0);
  // The three records alone do not account for the total, since their data blocks are copied as
  // well.
  ASSERT_GT(used, sizeof *h.processing + sizeof *h.texture + sizeof *h.clip);
  // The copy sits at the end of the buffer, so its first byte is `used` bytes before the end.
  expectCopied(copy, h, buffer.data() + buffer.size() - used, used);
  // The same end address with exactly the used room succeeds; one byte less fails.
  const uint64_t at = buffer.size() - used;
  uint64_t space = used;
  ASSERT_EQ(ulvomxf_essence_subdescriptors_copy(&h.d, &copy, buffer.data() + at, &space), 0);
  EXPECT_EQ(space, used);
  space = used - 1;
  // Moving the start up by one byte and cutting the room by one leaves the end where it was.
  EXPECT_EQ(ulvomxf_essence_subdescriptors_copy(&h.d, &copy, buffer.data() + at + 1, &space), ULVOMXF_ERR_NO_SPACE);
  // Covers no room at all, a single byte, the bare size of the first record, and a stop halfway
  // through.
  for (uint64_t small : {uint64_t{0}, uint64_t{1}, uint64_t{sizeof *h.processing}, used / 2}) {
    space = small;
    EXPECT_EQ(ulvomxf_essence_subdescriptors_copy(&h.d, &copy, buffer.data(), &space), ULVOMXF_ERR_NO_SPACE) << small;
  }
}

// Each row raises one count, to 17 or for the luts to 9. The other three keep the values
// HeapDescriptor sets: 2, 1, 1 and 2.
struct CountCase {
  const char* name;
  uint32_t tables, luts, forward, inverse;
};

class SubdescriptorCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(SubdescriptorCounts, BeyondTheRecordIsRefused) {
  HeapDescriptor h;
  h.processing->model_parameter_table_count = GetParam().tables;
  h.clip->color_processing.lut_3d_count = GetParam().luts;
  h.clip->color_processing.forward_tbcc.count = GetParam().forward;
  h.clip->color_processing.inverse_tbcc.count = GetParam().inverse;
  // The room is ample, so the refusal has to come from the count and not from a lack of space.
  Bytes buffer(1 << 16);
  uint64_t space = buffer.size();
  ulvomxf_picture_essence_descriptor copy{};
  // A count beyond the record must be refused before it is used to walk the entries, which would
  // read past the end of their array.
  EXPECT_EQ(ulvomxf_essence_subdescriptors_copy(&h.d, &copy, buffer.data(), &space), ULVOMXF_ERR_INVALID_DATA);
}

INSTANTIATE_TEST_SUITE_P(Copy, SubdescriptorCounts,
                         ::testing::Values(CountCase{"tables", 17, 1, 1, 2}, CountCase{"luts", 2, 9, 1, 2},
                                           CountCase{"forward", 2, 1, 17, 2}, CountCase{"inverse", 2, 1, 1, 17}),
                         [](const ::testing::TestParamInfo<CountCase>& i) { return std::string(i.param.name); });

TEST(SubdescriptorCopy, BuilderAndHandleOwnTheirCopies) {
  Builder b;
  ASSERT_NE(b.b, nullptr);
  b.configure(ulvomxf_key_ulvoraw_essence_12_bit_coding, 64, 32, ULVOMXF_LAYOUT_SINGLE_BODY, kClipAlignments);
  auto h = std::make_unique<HeapDescriptor>();
  h->d.sample_rate = {25, 1};
  h->d.stored_width = 64;
  h->d.stored_height = 32;
  memcpy(h->d.picture_essence_coding, ulvomxf_key_ulvoraw_essence_12_bit_coding.ul, 16);
  // Replaces the plain descriptor that configure() set, this time with sub-records.
  ASSERT_EQ(ulvomxfb_picture_essence_descriptor_set(b.b, &h->d), 0);
  const HeapDescriptor expected;  // the same contents, kept for the comparison
  h.reset();                      // the caller frees its memory right after the setter
  // The caller's memory is already freed, so the builder's pointers must lead into its own static
  // metadata buffer.
  expectCopied(b.cfg().picture, expected, b.b->static_metadata, b.b->static_metadata_size);
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b.b), 0);
  uint8_t umid[32];
  clipUmid(umid);
  ulvomxf_status_t st = -99;
  ulvomxf_file_t* f = ulvomxf_file_create(b.b, umid, &st);
  ASSERT_NE(f, nullptr) << st;
  // The builder goes first, so that the handle's sub-records can be checked without it.
  ulvomxf_builder_destroy(b.b);
  // Keeps the destructor from destroying the builder a second time.
  b.b = nullptr;
  expectCopied(f->wr.picture, expected, f->static_metadata, f->static_metadata_size);
  ulvomxf_close(f);
}

// The descriptor and processing keys are looked at only when creation succeeds, so a refused row
// leaves them null.
struct KeyCase {
  const char* name;
  const ulvomxf_key_t* coding;
  uint32_t staticVariant;
  bool texture;
  ulvomxf_status_t status;
  const ulvomxf_key_t* descriptor;
  const ulvomxf_key_t* processing;  // first sub-descriptor, null for none
};

class DescriptorKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DescriptorKeys, ByKindAndStaticVariant) {
  const KeyCase& c = GetParam();
  Builder b;
  ASSERT_NE(b.b, nullptr);
  b.configure(*c.coding, 64, 32, ULVOMXF_LAYOUT_SEGMENTED, kClipAlignments, c.staticVariant);
  HeapDescriptor h;
  h.d.sample_rate = {25, 1};
  h.d.stored_width = 64;
  h.d.stored_height = 32;
  memcpy(h.d.picture_essence_coding, c.coding->ul, 16);
  // Leaves out one of the three sub-descriptors, which static variant 3 requires together.
  if (!c.texture) h.d.texture_processing_subdescriptor = nullptr;
  ASSERT_EQ(ulvomxfb_picture_essence_descriptor_set(b.b, &h.d), 0);
  // Both size settings are given for each coding, so one test body serves constant, variable and
  // uncompressed pictures.
  ASSERT_EQ(ulvomxfb_vbe_data_set(b.b, 1000000, 0), 0);
  ASSERT_EQ(ulvomxfb_cbe_image_size_set(b.b, 1000), 0);
  ASSERT_EQ(ulvomxfb_essence_configuration_done_trigger(b.b), 0);
  uint8_t umid[32];
  clipUmid(umid);
  ulvomxf_status_t st = -99;
  // The trigger has already succeeded, so a missing texture record is reported here, by the
  // creation of the file.
  ulvomxf_file_t* f = ulvomxf_file_create(b.b, umid, &st);
  EXPECT_EQ(st, c.status);
  ASSERT_EQ(f != nullptr, c.status == ULVOMXF_OK);
  if (!f) return;
  EXPECT_EQ(f->wr.picture_descriptor_key, c.descriptor);
  // HeapDescriptor supplies sub-descriptors for the legacy rows too, yet they are counted only
  // under static variant 3.
  EXPECT_EQ(f->wr.subdescriptor_count, c.processing ? 3u : 0u);
  if (c.processing) {
    // The order is fixed: processing, texture, clip. Only the first key depends on the kind of
    // picture.
    EXPECT_EQ(f->wr.subdescriptor_keys[0], c.processing);
    EXPECT_EQ(f->wr.subdescriptor_keys[1], &ulvomxf_key_texture_gen2_processing_subdescriptor);
    EXPECT_EQ(f->wr.subdescriptor_keys[2], &ulvomxf_key_clip_subdescriptor);
  }
  ulvomxf_close(f);
}

// The raw coding appears under static variants 1 and 3, which shows that the variant, and not the
// coding alone, selects the descriptor key.
INSTANTIATE_TEST_SUITE_P(
    Builder, DescriptorKeys,
    ::testing::Values(
        KeyCase{"raw_legacy", &ulvomxf_key_ulvoraw_essence_12_bit_coding, 1, true, ULVOMXF_OK,
                &ulvomxf_key_ulvoraw_picture_essence_descriptor, nullptr},
        KeyCase{"raw_clip_sets", &ulvomxf_key_ulvoraw_essence_12_bit_coding, 3, true, ULVOMXF_OK, &ulvomxf_key_picture_descriptor,
                &ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor},
        KeyCase{"vrx_clip_sets", &ulvomxf_key_ulvoraw_essence_13_bit_high_density_coding, 3, true, ULVOMXF_OK,
                &ulvomxf_key_picture_descriptor, &ulvomxf_key_ulvoraw_picture_essence_processing_subdescriptor},
        KeyCase{"raw_clip_sets_without_texture", &ulvomxf_key_ulvoraw_essence_12_bit_coding, 3, false,
                ULVOMXF_ERR_INVALID_DATA, nullptr, nullptr},
        KeyCase{"core_legacy", &ulvomxf_key_ulvocore_cbe_standard_profile, 1, true, ULVOMXF_OK, &ulvomxf_key_picture_descriptor,
                nullptr},
        KeyCase{"core_clip_sets", &ulvomxf_key_ulvocore_vbe_standard_profile, 3, true, ULVOMXF_OK,
                &ulvomxf_key_picture_descriptor, &ulvomxf_key_ulvocore_picture_essence_processing_subdescriptor}),
    [](const ::testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

// cbeSize matters for the core rows; the raw rows pass 0 and get their size from width and height.
struct HugeCase {
  const char* name;
  const ulvomxf_key_t* coding;
  uint32_t width, height;
  uint64_t cbeSize;
};

class HugePictures : public ::testing::TestWithParam<HugeCase> {};

// Sizes that do not fit a content package are refused before anything is sized from them.
TEST_P(HugePictures, AreRefused) {
  const HugeCase& c = GetParam();
  Builder b;
  ASSERT_NE(b.b, nullptr);
  b.configure(*c.coding, c.width, c.height, ULVOMXF_LAYOUT_SINGLE_BODY, kClipAlignments);
  // The setter takes even 0 and 1 << 32 without complaint; the trigger judges the value.
  ASSERT_EQ(ulvomxfb_cbe_image_size_set(b.b, c.cbeSize), 0);
  EXPECT_EQ(ulvomxfb_essence_configuration_done_trigger(b.b), ULVOMXF_ERR_INVALID_DATA);
  uint8_t umid[32];
  clipUmid(umid);
  ulvomxf_status_t st = 0;
  // A builder whose trigger failed must not give a file either. The status starts at 0, but only
  // the null handle is checked.
  EXPECT_EQ(ulvomxf_file_create(b.b, umid, &st), nullptr);
}

// 100000 * 100000 pixels at 1.5 bytes make 15000000000 bytes, far beyond 32 bits. With both sides
// 0xFFFFFFFF the pixel count still fits 64 bits, but multiplying it by 13 bits does not. 1 << 32
// is the first size a 32-bit field cannot hold, and the two empty rows cover the other end of the
// range.
INSTANTIATE_TEST_SUITE_P(
    Builder, HugePictures,
    ::testing::Values(HugeCase{"raw_beyond_4_gib", &ulvomxf_key_ulvoraw_essence_12_bit_coding, 100000, 100000, 0},
                      HugeCase{"raw_products_beyond_32_bits", &ulvomxf_key_ulvoraw_essence_13_bit_coding, 0xFFFFFFFF, 0xFFFFFFFF, 0},
                      HugeCase{"raw_empty", &ulvomxf_key_ulvoraw_essence_12_bit_coding, 0, 2160, 0},
                      HugeCase{"core_beyond_4_gib", &ulvomxf_key_ulvocore_cbe_standard_profile, 64, 32, uint64_t{1} << 32},
                      HugeCase{"core_empty", &ulvomxf_key_ulvocore_cbe_standard_profile, 64, 32, 0}),
    [](const ::testing::TestParamInfo<HugeCase>& i) { return std::string(i.param.name); });

}  // namespace
