/*
 * Pins down the observable results of the MXF library's small helpers: label formatting, UTF-16
 * conversion, alignment, timecode, rate codes, audio cadences, UMID comparison, JSON escaping and
 * the per-file write stack. Arithmetic helpers are mostly driven by small local tables, while
 * error paths check the return code together with what is left in the output buffer. Several tests
 * reuse one object across calls, so statement order matters: later expectations depend on the
 * state left by earlier ones. Where a log message is expected, a LogCapture is created before the
 * call that emits it.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "FileFixture.h"
#include "ulvomxf_support/LogCapture.h"
#include "ulvomxf/util.h"

TEST(Labels, PrettyFormatIsPerThread) {
  EXPECT_STREQ(ulvomxf_ul_pretty_format(ulvomxf_key_instance_uid.ul), "060e2b34.01010101.01011502.00000000");
  EXPECT_STREQ(ulvomxf_ul_pretty_format(nullptr), "invalid");
  const char* mine = ulvomxf_ul_pretty_format(ulvomxf_key_instance_uid.ul);
  // Formatting another label on a second thread must leave the text behind mine untouched; one
  // buffer shared by both threads would now show the primer pack label.
  std::thread([] { ulvomxf_ul_pretty_format(ulvomxf_key_primer_pack.ul); }).join();
  EXPECT_STREQ(mine, "060e2b34.01010101.01011502.00000000");
  uint8_t a[16];
  ulvomxf_ul_copy(a, ulvomxf_key_instance_uid.ul);
  EXPECT_EQ(ulvomxf_ul_identity_check(a, ulvomxf_key_instance_uid.ul), 1);
  // One flipped bit in byte 7 is enough to break identity, so that byte takes part in the
  // comparison.
  a[7] ^= 1;
  EXPECT_EQ(ulvomxf_ul_identity_check(a, ulvomxf_key_instance_uid.ul), 0);
}

TEST(Utf16, AsciiConversions) {
  ulvomxf_utf16_string_t s{};
  EXPECT_EQ(ulvomxf_cstr_ascii_to_utf16(std::string(128, 'x').c_str(), &s), 0);
  // length counts bytes, not characters: 128 characters at two bytes each fill the record exactly.
  EXPECT_EQ(s.length, 256u);
  EXPECT_EQ(ulvomxf_cstr_ascii_to_utf16(std::string(129, 'x').c_str(), &s), ULVOMXF_ERR_NO_SPACE);
  EXPECT_EQ(s.length, 256u);
  EXPECT_EQ(ulvomxf_cstr_ascii_to_utf16("ab\xe9", &s), ULVOMXF_ERR_INVALID_DATA);
  // The two characters before the rejected byte stay in the record, giving 4 bytes despite the
  // error.
  EXPECT_EQ(s.length, 4u);
  ASSERT_EQ(ulvomxf_metadata_convert_cstr_to_utf16("hello", &s), 0);
  char small[4];
  EXPECT_EQ(ulvomxf_utf16_to_cstr_ascii(&s, small, sizeof small), ULVOMXF_ERR_NO_SPACE);
  // On overflow the output holds the part that fits and is still terminated: three characters plus
  // the NUL in four bytes.
  EXPECT_STREQ(small, "hel");
  char big[16];
  EXPECT_EQ(ulvomxf_metadata_convert_utf16_to_cstr(&s, big, sizeof big), 0);
  EXPECT_STREQ(big, "hello");
  EXPECT_EQ(ulvomxf_utf16_to_cstr_ascii(&s, big, 0), ULVOMXF_ERR_NO_SPACE);
  // An odd byte count cannot be made of whole two-byte units.
  s.length = 3;
  EXPECT_EQ(ulvomxf_utf16_to_cstr_ascii(&s, big, sizeof big), ULVOMXF_ERR_INVALID_DATA);
  s.length = 4;
  // Units are stored high byte first, so this turns the 'e' at bytes 2 and 3 from 0x0065 into
  // 0x0165, and the output stops after "h".
  s.data[2] = 0x01;  // non-ASCII code unit
  EXPECT_EQ(ulvomxf_utf16_to_cstr_ascii(&s, big, sizeof big), ULVOMXF_ERR_INVALID_DATA);
  EXPECT_STREQ(big, "h");
  s.length = 1000;  // a count past the record
  EXPECT_NE(ulvomxf_utf16_to_cstr_ascii(&s, big, sizeof big), 0);
  ulvomxf_utf16_string_t t{};
  ulvomxf_cstr_ascii_to_utf16("hi", &t);
  t.length = 6;  // a stored terminator
  EXPECT_EQ(ulvomxf_utf16_to_cstr_ascii(&t, big, sizeof big), 0);
  EXPECT_STREQ(big, "hi");
  ulvomxf_utf16_string_t e{};
  EXPECT_EQ(ulvomxf_utf16_to_cstr_ascii(&e, big, sizeof big), 0);
  EXPECT_STREQ(big, "");
  ulvomxf_utf16_string_t a{}, b{};
  ulvomxf_cstr_ascii_to_utf16("x", &a);
  ulvomxf_cstr_ascii_to_utf16("x", &b);
  EXPECT_EQ(ulvomxf_utf16_strcmp(&a, &b), 0);
  ulvomxf_cstr_ascii_to_utf16("y", &b);
  // A mismatch yields an error code, not a strcmp-style ordering.
  EXPECT_EQ(ulvomxf_utf16_strcmp(&a, &b), ULVOMXF_ERR_NO_MATCHING_KEY);
}

TEST(Align, OffsetsAndSizes) {
  uint64_t v = 0x1234;
  uint32_t rem = 9;
  // Rounds down and reports the distance: 0x1234 becomes 0x1200 with 0x34 left over.
  ulvomxf_align_offset64(&v, 0x100, &rem);
  EXPECT_EQ(v, 0x1200u);
  EXPECT_EQ(rem, 0x34u);
  struct Case {
    uint32_t value, alignment, gap, result;
  };
  // Sizes round up, but non-zero padding must be at least gap bytes. From 100, 112 would leave
  // only 12, so the result is 128; 500 skips 512 for the same reason. An already aligned 96 stays
  // as it is, needing no padding.
  for (const Case& c : {Case{100, 16, 20, 128}, Case{96, 16, 20, 96}, Case{1, 512, 20, 512}, Case{500, 512, 20, 1024},
                        Case{7, 1, 20, 7}}) {
    uint32_t x = c.value;
    EXPECT_EQ(ulvomxf_align_size32(&x, c.alignment, c.gap), 0);
    EXPECT_EQ(x, c.result) << c.value;
  }
  // 0xfffffff1 would round up to 2^32, which does not fit in 32 bits.
  uint32_t huge = 0xfffffff0u + 1;
  EXPECT_EQ(ulvomxf_align_size32(&huge, 16, 20), ULVOMXF_ERR_OUT_OF_RANGE);
  LogCapture capture;
  uint32_t z = 5;
  ulvomxf_align_offset32(&z, 0, &rem);
  EXPECT_EQ(z, 5u);
  // rem still held 0x34 from the first call, so zero shows that it is written even when the
  // alignment is rejected.
  EXPECT_EQ(rem, 0u);
  EXPECT_TRUE(capture.contains("Warning: invalid alignment, probable internal error"));
}

TEST(Timecode, FromFrames) {
  struct Case {
    // Frames per second times 1000, so 29970 counts at a nominal 30.
    uint32_t rate;
    int drop;
    uint64_t frames;
    // Packed as two decimal digits per byte: hours, minutes, seconds, frames.
    uint32_t tc;
  };
  // Drop-frame skips numbers, not frames: ten minutes hold 10 * 1800 - 9 * 2 = 17982 frames,
  // because the tenth minute skips none. The wrap case is 25 hours at 24 fps, which reads as hour
  // 1.
  const Case cases[] = {
      {25000, 0, 90061, 0x01000211},  // 01:00:02:11
      {29970, 1, 1800, 0x00010002},   // first frame of minute 1 is numbered 2
      {29970, 1, 1799, 0x00005929},
      {29970, 1, 17982, 0x00100000},  // tenth minute keeps its frame numbers
      {29970, 1, 107892, 0x01000000}, // one hour
      {59940, 1, 3600, 0x00010004},   // four numbers skipped at 60 nominal
      {59940, 1, 3599, 0x00005959},
      {59940, 1, 35964, 0x00100000},
      {24000, 0, 24 * 3600 * 25, 0x01000000},  // hours wrap at 24
      {23976, 0, 24, 0x00000100},
      {0, 0, 100, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ulvomxf_tc_from_frames(c.rate, c.drop, c.frames), c.tc) << c.rate << " " << c.frames;
}

TEST(Rates, St0326Codes) {
  struct Case {
    uint32_t num, den, code;
  };
  for (const Case& c : {Case{24000, 1001, 3}, Case{30, 1, 6}, Case{24, 1, 2}, Case{25, 1, 4}, Case{30000, 1001, 7},
                        Case{48, 1, 8}, Case{50, 1, 10}, Case{60, 1, 12}, Case{60000, 1001, 13}})
  {
    const ulvomxf_rational_t rate{c.num, c.den};
    EXPECT_EQ(ulvomxf_get_st0326_rate(&rate), c.code) << c.num;
  }
  LogCapture capture;
  ulvomxf_rational_t r{120, 1};
  EXPECT_EQ(ulvomxf_get_st0326_rate(&r), 0u);
  EXPECT_TRUE(capture.contains("Error: ulvomxf_get_st0326_rate called with unknown rate 120000"));
  // A zero denominator gives code 0, like an unknown rate.
  r = {25, 0};
  EXPECT_EQ(ulvomxf_get_st0326_rate(&r), 0u);
  EXPECT_EQ(ulvomxf_gcd(12, 18), 6u);
  EXPECT_EQ(ulvomxf_gcd(7, 0), 7u);
}

TEST(Rates, SegmentDurations) {
  struct Case {
    uint32_t num, den, frames;
  };
  // The result is not simply rate times 10: 25 and 50 fps give 240 and 480, not 250 and 500. A
  // zero denominator yields 240.
  for (const Case& c : {Case{24000, 1001, 240}, Case{24, 1, 240}, Case{25, 1, 240}, Case{30000, 1001, 300},
                        Case{30, 1, 300}, Case{50, 1, 480}, Case{60, 1, 600}, Case{120, 1, 1200}, Case{25, 0, 240}})
    EXPECT_EQ(ulvomxf_calc_segment_duration(c.num, c.den, 10), c.frames) << c.num << "/" << c.den;
}

TEST(Audio, Cadences) {
  ulvomxf_audio_sample_sequence_t s{};
  ASSERT_EQ(ulvomxf_setup_audio_sample_sequence(&s, 48000, 1, 30000, 1001), 0);
  // 48000 * 1001 / 30000 is 1601.6 samples, so the count alternates and comes out whole every five
  // frames, at 8008.
  const uint32_t expected[10] = {1602, 1601, 1602, 1601, 1602, 1602, 1601, 1602, 1601, 1602};
  uint32_t sum = 0;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(ulvomxf_audio_samples_of_frame(&s, i), expected[i]) << i;
    sum += expected[i];
  }
  EXPECT_EQ(sum, 2u * 8008);
  // 1602 samples of 3 bytes take 4806 bytes, which rounds up to 10 * 512.
  EXPECT_EQ(ulvomxf_audio_channel_offset(&s, 24, 512), 5120u);
  ASSERT_EQ(ulvomxf_setup_audio_sample_sequence(&s, 48000, 1, 60000, 1001), 0);
  const uint32_t e60[5] = {801, 801, 800, 801, 801};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ulvomxf_audio_samples_of_frame(&s, i), e60[i]);
  struct Fixed {
    uint32_t num, den, base;
  };
  for (const Fixed& f : {Fixed{24000, 1001, 2002}, Fixed{24, 1, 2000}, Fixed{25, 1, 1920}, Fixed{30, 1, 1600},
                         Fixed{48000, 1001, 1001}, Fixed{48, 1, 1000}, Fixed{50, 1, 960}, Fixed{60, 1, 800}}) {
    ASSERT_EQ(ulvomxf_setup_audio_sample_sequence(&s, 48000, 1, f.num, f.den), 0);
    EXPECT_EQ(s.base, f.base);
    // A zero length marks a constant count, with base alone giving the samples per frame.
    EXPECT_EQ(s.length, 0u);
  }
  // 120 fps would divide evenly into 400 samples, yet it is refused as an unsupported rate; zero
  // terms below get a different error.
  EXPECT_EQ(ulvomxf_setup_audio_sample_sequence(&s, 48000, 1, 120, 1), ULVOMXF_ERR_OUT_OF_RANGE);
  EXPECT_EQ(ulvomxf_setup_audio_sample_sequence(&s, 48000, 0, 25, 1), ULVOMXF_ERR_BAD_PARAMETER);
  EXPECT_EQ(ulvomxf_setup_audio_sample_sequence(&s, 48000, 1, 0, 1), ULVOMXF_ERR_BAD_PARAMETER);
  EXPECT_EQ(ulvomxf_audio_channel_offset(nullptr, 24, 512), 0u);
}

TEST(Umid, FileByteSixteenMayBeOneMore) {
  uint8_t p[32] = {}, f[32] = {};
  // Starting at 0xff shows that the increment wraps within the byte: 0x00 counts as one more, 0x01
  // as two more.
  p[16] = 0xff;
  f[16] = 0x00;
  EXPECT_EQ(ulvomxf_compare_package_umid_with_file_umid(p, f), 0);
  f[16] = 0x01;
  EXPECT_EQ(ulvomxf_compare_package_umid_with_file_umid(p, f), ULVOMXF_ERR_NO_MATCHING_KEY);
  f[16] = 0xff;
  EXPECT_EQ(ulvomxf_compare_package_umid_with_file_umid(p, f), 0);
}

TEST(Misc, MemmemTimestampUuid) {
  const char text[] = "abcabd";
  // The search has to resume after the partial match "ab" at the start.
  EXPECT_EQ(ulvomxf_memmem(text, 6, "abd", 3), text + 3);
  EXPECT_EQ(ulvomxf_memmem(text, 6, "abe", 3), nullptr);
  EXPECT_EQ(ulvomxf_memmem(text, 6, "", 0), text);
  EXPECT_EQ(ulvomxf_memmem(text, 2, "abc", 3), nullptr);
  uint8_t ts[8];
  ulvomxf_unixtime_to_timestamp(ts, 1700000000);  // 2023-11-14 22:13:20 UTC
  // The year is big-endian: 0x07e7 is 2023.
  const uint8_t expected[8] = {0x07, 0xe7, 11, 14, 22, 13, 20, 0};
  EXPECT_EQ(memcmp(ts, expected, 8), 0);
  uint8_t u1[16] = {}, u2[16] = {};
  ulvomxf_get_uuid_linux(u1);
  ulvomxf_get_uuid_linux(u2);
  EXPECT_NE(memcmp(u1, u2, 16), 0);
  // The high nibble of byte 6 is the UUID version; 1 means time-based.
  EXPECT_EQ(u1[6] >> 4, 1);
}

TEST(JsonText, EscapesRoundTripAndTruncationIsReported) {
  char out[64];
  const char* text = "a\"b\\c\nd/e\tf";
  ASSERT_GT(ulvomxf_str_to_json(out, text, sizeof out), 0);
  EXPECT_STREQ(out, "a\\\"b\\\\c\\nd\\/e\\tf");
  char back[64];
  ASSERT_GT(ulvomxf_json_to_str(back, out, sizeof back), 0);
  EXPECT_STREQ(back, text);
  // Room for "ab" and the terminator, but not the escape after it.
  char small[4];
  EXPECT_EQ(ulvomxf_str_to_json(small, "ab\"", sizeof small), ULVOMXF_ERR_NO_SPACE);
  // Unlike the UTF-16 conversion, a failed escape leaves an empty string rather than a partial
  // one.
  EXPECT_STREQ(small, "");
  // Three characters and the terminator fit exactly, and the returned length excludes the
  // terminator.
  EXPECT_EQ(ulvomxf_str_to_json(small, "abc", sizeof small), 3);
  EXPECT_EQ(ulvomxf_json_to_str(small, "abcd", sizeof small), ULVOMXF_ERR_NO_SPACE);
  EXPECT_EQ(ulvomxf_json_to_str(back, "\\u0041", sizeof back), 5);
  EXPECT_STREQ(back, "u0041");
}

class WriteStack : public FileFixture {};

TEST_F(WriteStack, LastInFirstOutWithLimit) {
  LogCapture capture;
  ulvomxf_write_stack_entry_t e{};
  for (uint64_t i = 0; i < 64; ++i) {
    // The same entry is reused for each push, so the stack has to keep copies for the pops to
    // return different selectors.
    e.instance_selector = i;
    ASSERT_EQ(ulvomxf_write_stack_push(file, &e), 0);
  }
  EXPECT_EQ(ulvomxf_write_stack_push(file, &e), ULVOMXF_ERR_NO_SPACE);
  EXPECT_TRUE(capture.contains("ulvomxf_write_stack_push: no space left in stack"));
  ASSERT_EQ(ulvomxf_write_stack_pop(file, &e), 0);
  EXPECT_EQ(e.instance_selector, 63u);
  // One pop plus these 63 empties the stack, which shows that the refused 65th push added nothing.
  for (int i = 0; i < 63; ++i) ASSERT_EQ(ulvomxf_write_stack_pop(file, &e), 0);
  EXPECT_EQ(e.instance_selector, 0u);
  EXPECT_EQ(ulvomxf_write_stack_pop(file, &e), ULVOMXF_ERR_NOT_AVAILABLE);
}
