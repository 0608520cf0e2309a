/*
 * Checks the library's Base64 coding through whole-buffer calls and through the block functions,
 * which carry state from one piece to the next. The two helpers pass the room in and get the
 * written length back in the same variable. They expect status 0, so refusals are tested by
 * calling the library directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf/base64.h"

namespace {

std::string encode(const std::string& bytes) {
  // Four characters for each group of three bytes plus one spare group: 4 bytes give 4 / 3 * 4 + 4
  // = 8, just enough for "YWJjZA==".
  std::string out(bytes.size() / 3 * 4 + 4, '\0');
  size_t n = out.size();
  EXPECT_EQ(ulvomxf_encode_base64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data(), &n), 0);
  out.resize(n);
  return out;
}

std::string decode(const std::string& text) {
  std::string out(ulvomxf_base64_decoded_size_max(text.size()), '\0');
  size_t n = out.size();
  EXPECT_EQ(ulvomxf_decode_base64(text.data(), text.size(), reinterpret_cast<uint8_t*>(out.data()), &n), 0);
  out.resize(n);
  return out;
}

}  // namespace

TEST(Base64, KnownTexts) {
  struct Case {
    std::string bytes, text;
  };
  const std::vector<Case> cases = {
      {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="},
      {std::string("\x00\xff\x10", 3), "AP8Q"}, {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.bytes), c.text);
    EXPECT_EQ(decode(c.text), c.bytes);
  }
}

TEST(Base64, DecodingSkipsBlanksLineBreaksAndPadding) {
  EXPECT_EQ(decode("YW Jj\n"), "abc");
  EXPECT_EQ(decode("Y\r\nQ=\t="), "a");
  // An incomplete group drops its leftover bits.
  EXPECT_EQ(decode("YWJ"), "ab");
  // One character holds 6 bits, too few for a byte.
  EXPECT_EQ(decode("Y"), "");
}

TEST(Base64, AllByteValuesRoundTrip) {
  for (size_t len : {1u, 2u, 3u, 255u, 256u, 257u}) {
    std::string bytes;
    // 7 is odd, so 256 steps modulo 256 meet each byte value once.
    for (size_t i = 0; i < len; ++i) bytes.push_back(static_cast<char>(i * 7));
    EXPECT_EQ(decode(encode(bytes)), bytes) << len;
  }
}

TEST(Base64, RoomIsChecked) {
  LogCapture capture;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // Four bytes encode to 8 characters, one more than fits.
  char out[7];
  size_t n = sizeof out;
  EXPECT_EQ(ulvomxf_encode_base64(bytes, 4, out, &n), ULVOMXF_ERR_NO_SPACE);
  uint8_t small[2];
  n = sizeof small;
  EXPECT_EQ(ulvomxf_decode_base64("YWJj", 4, small, &n), ULVOMXF_ERR_NO_SPACE);
  uint8_t exact[3];
  n = sizeof exact;
  EXPECT_EQ(ulvomxf_decode_base64("YWJj", 4, exact, &n), 0);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(ulvomxf_encode_base64(bytes, 4, nullptr, &n), ULVOMXF_ERR_BAD_PARAMETER);
  EXPECT_EQ(ulvomxf_decode_base64(nullptr, 4, small, &n), ULVOMXF_ERR_BAD_PARAMETER);
}

TEST(Base64, BlockFunctionsInPieces) {
  ulvomxf_base64_encodestate es;
  ulvomxf_base64_init_encodestate(&es);
  char out[16];
  const uint8_t* p = reinterpret_cast<const uint8_t*>("abcd");
  // The cut after one byte falls inside a group, so the state must carry the 2 bits left over.
  size_t n = ulvomxf_base64_encode_block(p, 1, out, &es);
  n += ulvomxf_base64_encode_block(p + 1, 3, out + n, &es);
  n += ulvomxf_base64_encode_blockend(out + n, &es);
  EXPECT_EQ(std::string(out, n), "YWJjZA==");
  EXPECT_EQ(es.count, 8u);

  ulvomxf_base64_decodestate ds;
  ulvomxf_base64_init_decodestate(&ds);
  uint8_t bytes[8];
  // Three characters are 18 bits: two whole bytes and 2 bits kept for the next call.
  size_t m = ulvomxf_base64_decode_block("YWJ", 3, bytes, &ds);
  m += ulvomxf_base64_decode_block("jZA==", 5, bytes + m, &ds);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), m), "abcd");
  EXPECT_EQ(ulvomxf_base64_decode_value('='), -1);
  EXPECT_EQ(ulvomxf_base64_encode_value(63), '/');
}
