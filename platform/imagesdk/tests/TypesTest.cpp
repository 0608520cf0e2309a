/*
 * Checks the value types: parsing, printing and ordering of UUIDs, then appending, copying and
 * comparing the array types. The parser runs over a table of valid and malformed texts, and a
 * valid text must print back in lower case.
 */
#include "UlvoImageSdk/Types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using UlvoImageSdk::Types::UUID;

// The canonical text is compared only for valid cases, so malformed ones leave it empty.
struct UuidCase {
    std::string text;
    bool valid;
    std::string canonical;
};

class UuidParse : public ::testing::TestWithParam<UuidCase> {};

TEST_P(UuidParse, ReadsOnlyTheCanonicalLayout)
{
    const UuidCase& c = GetParam();
    UUID uuid;
    EXPECT_EQ(UUID::parse(c.text.data(), c.text.size(), uuid), c.valid);
    if (c.valid) {
        EXPECT_EQ(std::string(uuid.toString().data()), c.canonical);
    }
}

// Upper-case digits are accepted and print in lower case. The refused texts are empty, one
// character short or long, or 36 characters long with a missing dash, a non-hex digit, a plus in
// place of a dash, or a dash one place early.
INSTANTIATE_TEST_SUITE_P(
    Texts, UuidParse,
    ::testing::Values(UuidCase{"fffa5b46-3f06-4411-b4de-73e24992917a", true, "fffa5b46-3f06-4411-b4de-73e24992917a"},
                      UuidCase{"FACCA5D7-C495-4822-A90A-5BE557B6C00D", true, "facca5d7-c495-4822-a90a-5be557b6c00d"},
                      UuidCase{"00000000-0000-0000-0000-000000000000", true, "00000000-0000-0000-0000-000000000000"},
                      UuidCase{"", false, ""}, UuidCase{"fffa5b46-3f06-4411-b4de-73e24992917", false, ""},
                      UuidCase{"fffa5b46-3f06-4411-b4de-73e24992917aa", false, ""},
                      UuidCase{"fffa5b463f06-4411-b4de-73e24992917a0", false, ""},
                      UuidCase{"gffa5b46-3f06-4411-b4de-73e24992917a", false, ""},
                      UuidCase{"fffa5b46-3f06-4411-b4de+73e24992917a", false, ""},
                      UuidCase{"fffa5b4-63f06-4411-b4de-73e24992917a", false, ""}));

TEST(Uuid, MalformedTextGivesNil)
{
    // The constructor has no way to report an error, so bad text and a null pointer both give the
    // nil value.
    EXPECT_TRUE(UUID("not a uuid").isNil());
    EXPECT_TRUE(UUID(static_cast<const char*>(nullptr)).isNil());
    EXPECT_FALSE(UUID("353ffc1d-3e6b-4075-9462-b38db743cd1d").isNil());
}

TEST(Uuid, OrdersByBytes)
{
    const UUID a("00000000-0000-0000-0000-000000000001");
    const UUID b("00000000-0000-0000-0000-000000000002");
    // The first byte weighs most: its 01 puts c after b, although b has the larger last byte.
    const UUID c("01000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_FALSE(c < a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == UUID("00000000-0000-0000-0000-000000000001"));
}

TEST(Arrays, AppendCopyAndCompare)
{
    const std::uint8_t bytes[] = {1, 2, 3};
    UlvoImageSdk::Types::Blob blob(bytes, 3);
    blob.append(bytes, 1);
    EXPECT_EQ(blob.size(), 4u);
    EXPECT_EQ(blob.data()[3], 1);
    UlvoImageSdk::Types::BlobArray blobs;
    blobs.append(blob);
    // An empty blob still takes up an element, found again at index 1 of the copy.
    blobs.append(UlvoImageSdk::Types::Blob());
    UlvoImageSdk::Types::BlobArray copy;
    copy = blobs;
    EXPECT_EQ(copy, blobs);
    EXPECT_EQ(copy.at(0).size(), 4u);
    EXPECT_TRUE(copy.at(1).empty());

    const float floats[] = {1.0f, 2.0f};
    UlvoImageSdk::Types::FloatArray fa(floats, 2);
    fa.append(3.0f);
    UlvoImageSdk::Types::FloatArray fb;
    fb = fa;
    EXPECT_EQ(fb.size(), 3u);
    EXPECT_EQ(fb.at(2), 3.0f);
    EXPECT_EQ(fa, fb);

    // The explicit length keeps the zero byte in the middle; measured as a C string the text would
    // end after one character.
    UlvoImageSdk::Types::StringWrapper text("a\0b", 3);
    EXPECT_EQ(text.size(), 3u);
    EXPECT_EQ(std::memcmp(text.data(), "a\0b", 3), 0);
}

} // namespace
