/*
 * Checks the lowest layer of the reader and writer: length fields, keys, local sets, the primer
 * and the search for sets in header metadata. The parameterised tests cover the length coding in
 * both directions. The fixture tests build small headers in memory, usually install them with
 * setHeader and then search them through the library. Regions point into the byte vectors they are
 * made from, so a vector has to outlive its region. Where a primer matters, it is located again
 * after the header changes, because tag lookups depend on it.
 */
#include <gtest/gtest.h>

#include "FileFixture.h"
#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf/klv.h"

namespace {

// A size_in of 0 asks for a BER length, any other value for a plain big-endian field of that many
// bytes. The expected length and size_out are compared only when the status is OK.
struct ParseCase {
  Bytes bytes;
  uint8_t size_in;
  ulvomxf_status_t status;
  uint64_t length;
  uint8_t size_out;
};

class ParseLength : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLength, Reads) {
  const ParseCase& c = GetParam();
  // Not the length of any case, so a parser that reports success without storing a result is
  // caught.
  uint64_t len = 0xdead;
  uint8_t fs = c.size_in;
  const uint8_t none = 0x01;
  // data() of an empty vector may be null. Pointing at a real byte while passing size 0 tests the
  // size check alone.
  const uint8_t* p = c.bytes.empty() ? &none : c.bytes.data();
  EXPECT_EQ(ulvomxf_parse_length(p, c.bytes.size(), &len, &fs), c.status);
  if (c.status == ULVOMXF_OK) {
    EXPECT_EQ(len, c.length);
    EXPECT_EQ(fs, c.size_out);
  }
}

// In the BER form, 0x82 announces two length bytes, so 82 01 00 is 0x0100 = 256 in a field of 3
// bytes. Up to seven length bytes are accepted (0x87). 0x80 carries no length at all and 0x88
// announces eight, and both are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLength,
    ::testing::Values(ParseCase{{0x7f}, 0, 0, 127, 1}, ParseCase{{0x82, 0x01, 0x00}, 0, 0, 256, 3},
                      ParseCase{{0x80}, 0, ULVOMXF_ERR_INVALID_DATA, 0, 0},
                      ParseCase{{0x88, 1, 2, 3, 4, 5, 6, 7, 8}, 0, ULVOMXF_ERR_INVALID_DATA, 0, 0},
                      ParseCase{{0x12, 0x34}, 2, 0, 0x1234, 2},
                      ParseCase{{0x87, 0, 0, 0, 0, 0, 1, 0}, 0, 0, 256, 8},
                      // Cut fields: the length bytes run past what is available.
                      ParseCase{{0x83, 0x01}, 0, ULVOMXF_ERR_INVALID_DATA, 0, 0},
                      ParseCase{{0x12}, 2, ULVOMXF_ERR_INVALID_DATA, 0, 0},
                      ParseCase{{}, 0, ULVOMXF_ERR_INVALID_DATA, 0, 0},
                      ParseCase{{1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, ULVOMXF_ERR_OUT_OF_RANGE, 0, 0}));

// With size_in 0 the writer picks the field size itself; otherwise the value must fit the size
// asked for. The bytes matter only for cases that succeed.
struct WriteCase {
  uint64_t length;
  uint8_t size_in;
  ulvomxf_status_t status;
  Bytes bytes;
};

class WriteLength : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteLength, Writes) {
  const WriteCase& c = GetParam();
  // Nine zeroed bytes are more than the longest field expected here, which takes 8.
  uint8_t out[9] = {};
  uint8_t fs = c.size_in;
  LogCapture capture;
  EXPECT_EQ(ulvomxf_write_ber_length(out, c.length, &fs), c.status);
  if (c.status == ULVOMXF_OK) {
    ASSERT_EQ(fs, c.bytes.size());
    EXPECT_EQ(Bytes(out, out + fs), c.bytes);
  }
}

// Left to choose, the writer uses fields of 1, 2, 4 or 8 bytes: 127 fits in one, 128 becomes 81
// 80, 256 goes straight to 83 00 01 00, and 2^24 no longer fits three length bytes and takes
// eight. 2^56 needs more than seven length bytes and is refused. Given sizes of 4 and 5 pad with
// zeros, while 3 is refused even for a small value.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteLength,
    ::testing::Values(WriteCase{127, 0, 0, {0x7f}}, WriteCase{128, 0, 0, {0x81, 0x80}},
                      WriteCase{256, 0, 0, {0x83, 0, 1, 0}},
                      WriteCase{1u << 24, 0, 0, {0x87, 0, 0, 0, 1, 0, 0, 0}},
                      WriteCase{5, 4, 0, {0x83, 0, 0, 5}}, WriteCase{5, 5, 0, {0x84, 0, 0, 0, 5}},
                      WriteCase{5, 3, ULVOMXF_ERR_OUT_OF_RANGE, {}}, WriteCase{128, 1, ULVOMXF_ERR_OUT_OF_RANGE, {}},
                      WriteCase{0x10000, 2, ULVOMXF_ERR_OUT_OF_RANGE, {}},
                      WriteCase{uint64_t{1} << 56, 0, ULVOMXF_ERR_OUT_OF_RANGE, {}}));

TEST(WriteLengthLog, FieldSizeThreeIsNamed) {
  LogCapture capture;
  uint8_t out[9];
  uint8_t fs = 3;
  EXPECT_EQ(ulvomxf_write_ber_length(out, 5, &fs), ULVOMXF_ERR_OUT_OF_RANGE);
  EXPECT_TRUE(capture.contains("ulvomxf_write_ber_length: invalid field length 3"));
}

// The return value is the number of bytes written, 16 for the key and 4 for the length. The 100 is
// the size of the value and does not include these 20 bytes.
TEST(Filler, HeaderIsKeyAndLength) {
  uint8_t out[32];
  uint8_t fs = 4;
  EXPECT_EQ(ulvomxf_write_filler_header(out, 100, &fs), 20);
  const Bytes expected = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x10,
                          0x01, 0x00, 0x00, 0x00, 0x83, 0x00, 0x00, 100};
  EXPECT_EQ(Bytes(out, out + 20), expected);
}

// The two primer keys differ in strictness: with byte 7 changed to 2, the same bytes match
// ulvomxf_key_primer_pack but not ulvomxf_key_primerpack. A wrong first byte has its own status,
// which separates "not a SMPTE key" from "some other key".
TEST(CheckKey, MaskAndHeader) {
  Bytes primer = ulOf(ulvomxf_key_primer_pack);
  EXPECT_EQ(ulvomxf_check_key(primer.data(), &ulvomxf_key_primer_pack), 0);
  primer[7] = 0x02;  // version byte is masked
  EXPECT_EQ(ulvomxf_check_key(primer.data(), &ulvomxf_key_primer_pack), 0);
  EXPECT_EQ(ulvomxf_check_key(primer.data(), &ulvomxf_key_primerpack), ULVOMXF_ERR_NO_MATCHING_KEY);
  primer[0] = 0x07;
  EXPECT_EQ(ulvomxf_check_key(primer.data(), &ulvomxf_key_primer_pack), ULVOMXF_ERR_NO_SMPTE_KEY);
}

TEST(LocalSetLengthCoding, FromKeyByte6) {
  struct Case {
    uint8_t byte6;
    ulvomxf_status_t status;
    uint8_t size;
  };
  // In these cases bits 5 and 6 decide the size: neither gives 0 for BER, bit 5 alone gives 1
  // (0x20), bit 6 alone gives 2 (0x53), both give 4 (0x63). A set top bit is refused.
  for (const Case& c : {Case{0x13, 0, 0}, Case{0x20, 0, 1}, Case{0x53, 0, 2}, Case{0x63, 0, 4},
                        Case{0x80, ULVOMXF_ERR_INVALID_DATA, 0}, Case{0xff, ULVOMXF_ERR_INVALID_DATA, 0}}) {
    Bytes key = ulOf(ulvomxf_key_preface_set);
    // Byte 6 counts from one, so it is index 5 of the key.
    key[5] = c.byte6;
    // Starts at 99 because 0 is a valid answer and has to be told apart from a value never stored.
    uint8_t size = 99;
    EXPECT_EQ(ulvomxf_local_set_length_length_from_ul(key.data(), &size), c.status) << int(c.byte6);
    if (!c.status) {
      EXPECT_EQ(size, c.size);
    }
  }
}

class Scan : public FileFixture {};

TEST_F(Scan, FindsKlvAfterOthers) {
  Bytes h = klv(ulOf(ulvomxf_key_fill_item), Bytes(10, 0));
  append(h, klv(ulOf(ulvomxf_key_primerpack), primerValue({})));
  setHeader(h);
  ulvomxf_region_t v{};
  uint8_t fs = 0;
  ASSERT_EQ(ulvomxf_find_section_with_len(file, &v, &fs, &file->header_region, &ulvomxf_key_primer_pack), 0);
  EXPECT_EQ(v.length, 8u);
  EXPECT_EQ(fs, 1);
  // The filler takes 16 + 1 + 10 = 27 bytes, and the primer's key and length another 17. The
  // region points at the value inside the header, without a copy. That value is 8 bytes long: an
  // empty batch with just its count and element size.
  EXPECT_EQ(v.data, header.data() + 27 + 17);
}

// Separates "not there" from "damaged". An unrelated KLV that runs past the region just ends the
// search without a match. A length that cannot be read, or a matching key whose value is cut
// short, is invalid data.
TEST_F(Scan, NotFoundAndMalformedCases) {
  struct Case {
    const char* name;
    Bytes bytes;
    ulvomxf_status_t status;
  };
  Bytes fill = klv(ulOf(ulvomxf_key_fill_item), Bytes(4, 0));
  Bytes trailing = fill;
  // 15 bytes are one too few for another key, so the search must stop there without reading on.
  append(trailing, Bytes(15, 0));
  Bytes overlong = ulOf(ulvomxf_key_fill_item);
  append(overlong, {0x83, 0xff, 0xff, 0xff});
  Bytes wrapping = ulOf(ulvomxf_key_fill_item);
  // A length of 2^56 - 16, far beyond any region, so a careless end calculation would land outside
  // the buffer.
  append(wrapping, {0x87, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf0});
  Bytes badBer = ulOf(ulvomxf_key_fill_item);
  badBer.push_back(0x80);
  Bytes keyOnly = ulOf(ulvomxf_key_fill_item);
  Bytes cutValue = klv(ulOf(ulvomxf_key_primerpack), primerValue({}));
  // The length still says 8 while only 7 bytes of the value remain.
  cutValue.resize(cutValue.size() - 1);
  const std::vector<Case> cases = {
      {"short region", Bytes(15, 0), ULVOMXF_ERR_NO_MATCHING_KEY},
      {"only other KLVs", fill, ULVOMXF_ERR_NO_MATCHING_KEY},
      {"trailing bytes", trailing, ULVOMXF_ERR_NO_MATCHING_KEY},
      {"length past region", overlong, ULVOMXF_ERR_NO_MATCHING_KEY},
      {"wrapping length", wrapping, ULVOMXF_ERR_NO_MATCHING_KEY},
      {"indefinite BER", badBer, ULVOMXF_ERR_INVALID_DATA},
      {"key without length", keyOnly, ULVOMXF_ERR_NO_MATCHING_KEY},
      {"matching KLV cut short", cutValue, ULVOMXF_ERR_INVALID_DATA},
  };
  for (const Case& c : cases) {
    Bytes b = c.bytes;
    ulvomxf_region_t r = region(b);
    ulvomxf_region_t v{};
    uint8_t fs = 0;
    EXPECT_EQ(ulvomxf_find_section_with_len(file, &v, &fs, &r, &ulvomxf_key_primer_pack), c.status) << c.name;
  }
}

class LocalSet : public FileFixture {};

TEST_F(LocalSet, FindsItemsAndRefusesOverlongOnes) {
  Bytes set = item(0x3c0a, uid(1));
  append(set, item(0x3c09, uid(2)));
  ulvomxf_region_t r = region(set);
  uint8_t* found = nullptr;
  const uint8_t t1[2] = {0x3c, 0x09};
  ASSERT_EQ(ulvomxf_find_local_tag(file, &found, &r, t1, 2), 0);
  // The result points at the item's tag, not its value. The first item takes 2 bytes of tag, 2 of
  // length and 16 of value, so the second starts at 20.
  EXPECT_EQ(found, set.data() + 20);
  const uint8_t missing[2] = {0x12, 0x34};
  EXPECT_EQ(ulvomxf_find_local_tag(file, &found, &r, missing, 2), ULVOMXF_ERR_NO_MATCHING_KEY);
  // The last argument is the size of the item length field, and 9 is more than a length can take.
  EXPECT_EQ(ulvomxf_find_local_tag(file, &found, &r, missing, 9), ULVOMXF_ERR_OUT_OF_RANGE);

  Bytes bad = item(0x3c0a, uid(1));
  // The low length byte becomes 0x40, so the item claims 64 bytes where 16 remain. The item being
  // searched for is a different one, which shows that the damage is noticed on the way past.
  bad[3] = 0x40;  // length past the set
  ulvomxf_region_t rb = region(bad);
  EXPECT_EQ(ulvomxf_find_local_tag(file, &found, &rb, t1, 2), ULVOMXF_ERR_INVALID_DATA);
  Bytes cut = {0x3c};  // not even a tag and a length
  ulvomxf_region_t rc = region(cut);
  EXPECT_EQ(ulvomxf_find_local_tag(file, &found, &rc, t1, 2), ULVOMXF_ERR_INVALID_DATA);
  // An empty set is well formed and simply has no match, unlike the single stray byte above.
  ulvomxf_region_t empty{};
  EXPECT_EQ(ulvomxf_find_local_tag(file, &found, &empty, t1, 2), ULVOMXF_ERR_NO_MATCHING_KEY);
}

TEST_F(LocalSet, BerItemLengths) {
  Bytes set = {0x3c, 0x0a, 0x10};
  append(set, uid(7));
  ulvomxf_region_t r = region(set);
  ulvomxf_region_t v{};
  // 0 selects BER item lengths and is replaced by the size found, here 1. The value therefore
  // starts after 2 bytes of tag and 1 of length.
  uint8_t fs = 0;
  ASSERT_EQ(ulvomxf_find_local_tag_via_key(file, &v, &r, &ulvomxf_key_instance_uid, &fs, 0), 0);
  EXPECT_EQ(fs, 1);
  EXPECT_EQ(v.length, 16u);
  EXPECT_EQ(v.data, set.data() + 3);
}

TEST_F(LocalSet, PrimerTagReplacesDefault) {
  Bytes h = klv(ulOf(ulvomxf_key_primerpack), primerValue({{0x8001, ulOf(ulvomxf_key_instance_uid)}}));
  setHeader(h);
  ASSERT_EQ(ulvomxf_find_primer_pack(file), 0);
  uint8_t tag[2];
  // The last argument chooses the source of the tag: 1 consults the file's primer and yields
  // 0x8001, 0 takes the built-in tag, whose first byte is 0x3c.
  ASSERT_EQ(ulvomxf_get_local_tag(file, tag, &ulvomxf_key_instance_uid, 1), 0);
  EXPECT_EQ(tag[0], 0x80);
  EXPECT_EQ(tag[1], 0x01);
  ASSERT_EQ(ulvomxf_get_local_tag(file, tag, &ulvomxf_key_instance_uid, 0), 0);
  EXPECT_EQ(tag[0], 0x3c);

  Bytes set = item(0x8001, uid(9));
  ulvomxf_region_t r = region(set);
  uint8_t out[16];
  uint8_t fs = 2;
  // The set holds only the primer's tag, so this read fails if the lookup falls back to the
  // default one.
  EXPECT_EQ(ulvomxf_read_local_tag_fixed_len_bin_via_key(file, &r, &ulvomxf_key_instance_uid, &fs, out, 16), 0);
  EXPECT_EQ(Bytes(out, out + 16), uid(9));
}

// A primer value begins with a count and an element size of 18, 2 bytes of tag and 16 of key. 1000
// entries would need 18000 bytes where 18 are present, and 0xffffffff * 18 does not fit in 32
// bits. Both the search for the pack and the lookup inside a raw region have to refuse these.
TEST_F(LocalSet, MalformedPrimerBatchesAreRefused) {
  struct Case {
    const char* name;
    Bytes value;
  };
  Bytes zeroSize = be32b(1000);
  append(zeroSize, be32b(0));
  Bytes countPastEnd = be32b(1000);
  append(countPastEnd, be32b(18));
  append(countPastEnd, Bytes(18, 0));
  Bytes wrapCount = be32b(0xffffffff);
  append(wrapCount, be32b(18));
  for (const Case& c : {Case{"zero element size", zeroSize}, Case{"count past end", countPastEnd},
                        Case{"huge count", wrapCount}, Case{"short", Bytes{0, 0, 0}}}) {
    setHeader(klv(ulOf(ulvomxf_key_primerpack), c.value));
    EXPECT_NE(ulvomxf_find_primer_pack(file), 0) << c.name;
    Bytes v = c.value;
    ulvomxf_region_t r = region(v);
    const uint8_t* ul = nullptr;
    const uint8_t tag[2] = {1, 2};
    EXPECT_EQ(ulvomxf_find_tag_in_primerpack(&ul, tag, &r), ULVOMXF_ERR_INVALID_DATA) << c.name;
  }
}

TEST_F(LocalSet, TypedReaders) {
  // 0x7530 over 0x03e9 is 30000/1001.
  Bytes set = item(tagOf(ulvomxf_key_index_edit_rate), {0, 0, 0x75, 0x30, 0, 0, 0x03, 0xe9});
  append(set, item(tagOf(ulvomxf_key_company_name), {0, 'U', 0, 'L'}));
  ulvomxf_region_t r = region(set);
  ulvomxf_rational_t rate{};
  uint8_t fs = 2;
  ASSERT_EQ(ulvomxf_read_local_tag_rational_via_key(file, &r, &ulvomxf_key_index_edit_rate, &fs, &rate), 0);
  EXPECT_EQ(rate.numerator, 30000u);
  EXPECT_EQ(rate.denominator, 1001u);
  ulvomxf_utf16_string_t s{};
  // Starts at 9 so that both answers, 1 for found and 0 for absent, must have been written by the
  // calls.
  uint8_t present = 9;
  fs = 2;
  ASSERT_EQ(ulvomxf_read_optional_local_tag_utf16_string_via_key(file, &r, &ulvomxf_key_company_name, &fs, &s, &present), 0);
  EXPECT_EQ(present, 1);
  // The length counts bytes: two UTF-16 characters give 4.
  EXPECT_EQ(s.length, 4u);
  // The field size is passed by pointer and can be changed by a call, so it is set again before
  // each read.
  fs = 2;
  // A missing optional item is no error: the status stays 0 and only `present` tells the caller.
  ASSERT_EQ(ulvomxf_read_optional_local_tag_rational_via_key(file, &r, &ulvomxf_key_index_duration, &fs, &rate, &present), 0);
  EXPECT_EQ(present, 0);
  uint8_t small[2];
  uint64_t n = 0;
  fs = 2;
  LogCapture capture;
  // The stored value has 4 bytes and the buffer 2, which is a lack of space. The fixed-length read
  // below asks for exactly 3 and treats the mismatch as invalid data.
  EXPECT_EQ(ulvomxf_read_local_tag_bin_via_key(file, &r, &ulvomxf_key_company_name, &fs, 1, small, 2, &n),
            ULVOMXF_ERR_NO_SPACE);
  uint8_t eight[4];
  fs = 2;
  EXPECT_EQ(ulvomxf_read_local_tag_fixed_len_bin_via_key(file, &r, &ulvomxf_key_company_name, &fs, eight, 3),
            ULVOMXF_ERR_INVALID_DATA);
  EXPECT_TRUE(capture.contains("unexpected size of Company Name"));
}

TEST_F(LocalSet, RemapUsesThisFilesPrimer) {
  setHeader(klv(ulOf(ulvomxf_key_primerpack), primerValue({{0x8005, ulOf(ulvomxf_key_instance_uid)}})));
  ASSERT_EQ(ulvomxf_find_primer_pack(file), 0);
  Bytes source = primerValue({{0x9001, ulOf(ulvomxf_key_instance_uid)}});
  ulvomxf_region_t sp = region(source);
  Bytes set = item(0x9001, uid(3));
  ulvomxf_region_t r = region(set);
  // Each tag is translated in two steps: 0x9001 to its key through the source primer, then that
  // key to 0x8005 through this file's primer. The set is changed in place. A tag the source primer
  // does not list cannot be translated.
  ASSERT_EQ(ulvomxf_remap_local_tags(file, &r, &sp, 2), 0);
  EXPECT_EQ(set[0], 0x80);
  EXPECT_EQ(set[1], 0x05);
  Bytes unknown = item(0x9002, uid(3));
  ulvomxf_region_t ru = region(unknown);
  EXPECT_EQ(ulvomxf_remap_local_tags(file, &ru, &sp, 2), ULVOMXF_ERR_NO_MATCHING_KEY);
}

// Header metadata with three identification sets and their list.
class Generations : public FileFixture {
 protected:
  void SetUp() override {
    FileFixture::SetUp();
    Bytes h;
    for (uint8_t g = 1; g <= 3; ++g) {
      Bytes set = item(0x3c0a, uid(g));
      // Set g has instance UID g and generation UID 0x10 + g, so a result shows which of the two
      // was returned.
      append(set, item(0x3c09, uid(static_cast<uint8_t>(0x10 + g))));
      append(h, klv(ulOf(ulvomxf_key_identification_set), set));
    }
    setHeader(h);
    list = batch({uid(1), uid(2), uid(3)}, 16);
    file->identifications = region(list);
  }
  // Kept as a member because file->identifications points into it for the whole test.
  Bytes list;
};

// Index -1 means the last identification, here the third. Setting the active generation turns any
// negative index tried here into 2, the last position, while 3 is out of range in both calls.
TEST_F(Generations, ByIndex) {
  uint8_t gen[16];
  ASSERT_EQ(ulvomxf_find_generation_uid_by_index(file, gen, nullptr, -1), 0);
  EXPECT_EQ(Bytes(gen, gen + 16), uid(0x13));
  ASSERT_EQ(ulvomxf_find_generation_uid_by_index(file, gen, nullptr, 0), 0);
  EXPECT_EQ(Bytes(gen, gen + 16), uid(0x11));
  EXPECT_EQ(ulvomxf_find_generation_uid_by_index(file, gen, nullptr, 3), ULVOMXF_ERR_OUT_OF_RANGE);
  EXPECT_EQ(ulvomxf_set_active_generation_index(file, -5), 0);
  EXPECT_EQ(file->active_generation, 2);
  EXPECT_EQ(ulvomxf_set_active_generation_index(file, 3), ULVOMXF_ERR_OUT_OF_RANGE);
}

TEST_F(Generations, WrongElementSize) {
  list = batch({uid(1)}, 16);
  // Bytes 4 to 7 hold the element size in big-endian order, so clearing the last one turns 16 into
  // 0.
  list[7] = 0;  // element size 0
  file->identifications = region(list);
  uint8_t gen[16];
  EXPECT_EQ(ulvomxf_find_generation_uid_by_index(file, gen, nullptr, 0), ULVOMXF_ERR_INVALID_DATA);
}

TEST_F(Generations, SetOfGenerationAndFallback) {
  Bytes h;
  for (uint8_t g = 1; g <= 2; ++g) {
    Bytes set = item(0x3c0a, uid(static_cast<uint8_t>(0x40 + g)));
    append(set, item(0x0102, uid(static_cast<uint8_t>(0x10 + g))));
    append(h, klv(ulOf(ulvomxf_key_preface_set), set));
  }
  Bytes noGen = item(0x3c0a, uid(0x50));
  append(h, klv(ulOf(ulvomxf_key_preface_set), noGen));
  ulvomxf_region_t r = region(h);
  ulvomxf_region_t v{};
  uint8_t fs = 0;
  ASSERT_EQ(ulvomxf_find_section_of_generation_with_len(file, &v, &fs, &r, &ulvomxf_key_preface_set, uid(0x12).data()), 0);
  // Byte 4 is the first byte of the instance UID, after 2 bytes of tag and 2 of length. 0x42
  // identifies the second set, the one with generation 0x12.
  EXPECT_EQ(v.data[4], 0x42);
  // No set has generation 0x33: the last set without a Generation UID ends the region and is the answer.
  ASSERT_EQ(ulvomxf_find_section_of_generation_with_len(file, &v, &fs, &r, &ulvomxf_key_preface_set, uid(0x33).data()), 0);
  EXPECT_EQ(v.data[4], 0x50);
  const uint8_t uids[2][16] = {{0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41}, {}};
  ASSERT_EQ(ulvomxf_find_section_of_instance_with_len(file, &v, &fs, &r, &ulvomxf_key_preface_set, 2, uids), 0);
  EXPECT_EQ(v.data[4], 0x41);
}

TEST_F(Generations, SetByInstanceUid) {
  ulvomxf_region_t v{};
  const uint8_t* key = nullptr;
  ASSERT_EQ(ulvomxf_find_set_by_instance_uid(file, uid(2).data(), &key, nullptr, &v), 0);
  // The key pointer goes to the start of the KLV, not its value. Each set takes 16 + 1 + 40 = 57
  // bytes, with two 20-byte items as its value, so the second one starts at 57.
  EXPECT_EQ(key, header.data() + 1 * (16 + 1 + 40));
  EXPECT_EQ(ulvomxf_find_set_by_instance_uid(file, uid(9).data(), &key, nullptr, &v), ULVOMXF_ERR_NO_MATCHING_KEY);
}

class Variant : public FileFixture {};

// Walks through the three outcomes in order of strength. An XML key listed in the primer is enough
// for XML, a descriptive framework set in the header overrides it, and a header with neither
// counts as legacy.
TEST_F(Variant, Rdd55WinsOverXml) {
  Bytes h = klv(ulOf(ulvomxf_key_primerpack), primerValue({{0x8100, ulOf(ulvomxf_key_amwa_xml_metadata)}}));
  setHeader(h);
  ASSERT_EQ(ulvomxf_find_primer_pack(file), 0);
  ASSERT_EQ(ulvomxf_detect_metadata_variant(file), 0);
  EXPECT_EQ(file->metadata_variant, static_cast<uint32_t>(ULVOMXF_METADATA_VARIANT_XML));
  append(h, klv(ulOf(ulvomxf_key_clip_descriptive_metadata_framework), item(0x3c0a, uid(1))));
  setHeader(h);
  // The header has just been replaced, so the primer has to be located again before detection can
  // use it.
  ASSERT_EQ(ulvomxf_find_primer_pack(file), 0);
  ASSERT_EQ(ulvomxf_detect_metadata_variant(file), 0);
  EXPECT_EQ(file->metadata_variant, static_cast<uint32_t>(ULVOMXF_METADATA_VARIANT_RDD55));
  setHeader(klv(ulOf(ulvomxf_key_fill_item), Bytes(3, 0)));
  // The new header has no primer for a search to find, so the earlier one is cleared by hand.
  // Otherwise its XML entry could still influence the result.
  file->primer = {};
  ASSERT_EQ(ulvomxf_detect_metadata_variant(file), 0);
  EXPECT_EQ(file->metadata_variant, static_cast<uint32_t>(ULVOMXF_METADATA_VARIANT_LEGACY));
}

TEST(HexDump, LinesAtLevel5) {
  LogCapture capture;
  uint8_t bytes[20];
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(i);
  ulvomxf_dump_hex_address(bytes, 20, 0x100);
  ASSERT_EQ(LogCapture::messages().size(), 2u);
  // A line holds 16 bytes, so the 20 bytes make two, and the second starts at 0x100 + 0x10 with
  // the values 0x10 to 0x13.
  EXPECT_EQ(LogCapture::messages()[1], "0x00000110: 10 11 12 13");
  EXPECT_EQ(LogCapture::levels()[0], 5u);
  // The messages are static and would still contain the first dump, so they are cleared before
  // checking that a dump of zero bytes logs nothing.
  LogCapture::messages().clear();
  ulvomxf_dump_hex(bytes, 0);
  EXPECT_TRUE(LogCapture::messages().empty());
}

}  // namespace
