/*
 * Checks the conversions between rationals, squeeze factors, frame counts, timecodes and their
 * text forms, plus lookups on codecs, pixel formats and clip names. Much of it is tables of input
 * and expected text. Timecode rows are run in both directions, from frame to timecode and back, so
 * a row pins two functions that have to agree on rate and drop-frame rules. Failures are checked
 * by result code and usually by full message.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/MetadataUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace DalvLib;
using namespace DalvLib::MetadataUtils;

namespace {

// Passes if f throws an ErrorValue with exactly this code and text. ADD_FAILURE does not end the
// function, it just records that nothing was thrown. An exception of another type is not caught
// here and fails the test in GoogleTest itself.
template <typename F>
void expectError(F&& f, ResultCode code, const std::string& message)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), code);
        EXPECT_EQ(std::string(e.message()), message);
    }
}

TEST(Rational, ReducesAndInverts)
{
    // Fractions are kept in lowest terms with the sign on the numerator, so inverting -3/2 has to
    // move the sign and gives -2/3. Zero is always n/1: 0/7 becomes 0/1.
    EXPECT_EQ(Rational(6, 4).toString(), "3/2");
    EXPECT_EQ(Rational(-6, 4).toString(), "-3/2");
    EXPECT_EQ(Rational(0, 7).toString(), "0/1");
    EXPECT_EQ(Rational(-3, 2).inverse().toString(), "-2/3");
    // The magnitude of INT32_MIN, 2147483648, does not fit in a signed 32-bit integer, so reducing
    // must not negate it in that type. Divided by 2 it gives -1073741824 over 1.
    EXPECT_EQ(Rational(INT32_MIN, 2).toString(), "-1073741824/1");
    expectError([] { Rational(1, 0); }, ResultCode::INVALID_VALUE, "denominator zero");
    // Zero is a valid rational, but its inverse would have a zero denominator, so it fails just
    // like the constructor.
    expectError([] { Rational(0, 5).inverse(); }, ResultCode::INVALID_VALUE, "denominator zero");
}

struct RationalTextCase {
    std::string text;
    std::string expected; // empty: invalid
};

// The quotes make the empty string and a leading space visible in the test output.
void PrintTo(const RationalTextCase& c, std::ostream* os)
{
    *os << "\"" << c.text << "\"";
}

class RationalFromString : public testing::TestWithParam<RationalTextCase> {};

TEST_P(RationalFromString, ParsesOrFails)
{
    const auto& c = GetParam();
    // An empty text can mark the invalid rows because a successful parse gives at least a number
    // and a slash.
    if (c.expected.empty())
        expectError([&] { rationalFromString(c.text); }, ResultCode::INVALID_ARGUMENT,
                    "Error in conversion from string to rational: invalid rational string \"" + c.text + "\"");
    else
        EXPECT_EQ(rationalFromString(c.text).toString(), c.expected);
}

// The parser is strict: a blank, a plus sign, a decimal point, a second slash, a missing part or a
// denominator that is zero or negative is refused. 99999999999 is refused because it exceeds the
// 32-bit numerator. A bare "25" is read as 25/1, and 50/2 comes back reduced.
INSTANTIATE_TEST_SUITE_P(Cases, RationalFromString,
                         testing::Values(RationalTextCase{"24000/1001", "24000/1001"}, RationalTextCase{"25/1", "25/1"},
                                         RationalTextCase{"25", "25/1"}, RationalTextCase{"-3/4", "-3/4"},
                                         RationalTextCase{"50/2", "25/1"}, RationalTextCase{"", ""},
                                         RationalTextCase{"25/", ""}, RationalTextCase{"/2", ""},
                                         RationalTextCase{"1/0", ""}, RationalTextCase{"1/-2", ""},
                                         RationalTextCase{"1.5", ""}, RationalTextCase{"1/2/3", ""},
                                         RationalTextCase{" 1/2", ""}, RationalTextCase{"+1/2", ""},
                                         RationalTextCase{"99999999999/1", ""}));

struct SqueezeCase {
    float squeeze;
    std::string expected;
};

void PrintTo(const SqueezeCase& c, std::ostream* os)
{
    *os << c.squeeze;
}

class RationalFromSqueeze : public testing::TestWithParam<SqueezeCase> {};

TEST_P(RationalFromSqueeze, PicksTheStandardRatioOrThousandths)
{
    EXPECT_EQ(rationalFromSqueeze(GetParam().squeeze).toString(), GetParam().expected);
}

// A value within about 0.01 of a standard ratio takes that ratio, others become thousandths in
// lowest terms. 1.26 and 1.255 go to 5/4, but 1.27 is too far off and becomes 1270/1000 = 127/100.
// Likewise 0.77 gives 10/13 and not 77/100. The limits 0.5 and 2.0 belong to the range.
INSTANTIATE_TEST_SUITE_P(Cases, RationalFromSqueeze,
                         testing::Values(SqueezeCase{1.33f, "4/3"}, SqueezeCase{1.3f, "13/10"},
                                         SqueezeCase{0.77f, "10/13"}, SqueezeCase{1.8f, "9/5"},
                                         SqueezeCase{1.9f, "19/10"}, SqueezeCase{0.5f, "1/2"},
                                         SqueezeCase{2.0f, "2/1"}, SqueezeCase{1.255f, "5/4"},
                                         SqueezeCase{1.27f, "127/100"}, SqueezeCase{1.26f, "5/4"}));

TEST(RationalFromSqueeze, OutOfRangeFails)
{
    // NAN is included because every ordered comparison with it is false: a check for "too small or
    // too large" alone would let it through.
    for (float f : {0.49f, 2.01f, NAN})
        expectError([f] { rationalFromSqueeze(f); }, ResultCode::INVALID_VALUE, "Squeeze value out of range (0.5 - 2.0).");
}

// The text is both the expected output and the input for the way back. Frames must lie within the
// first day, since timecodeToFrame cannot return whole days that the timecode has lost.
struct TimecodeCase {
    std::uint64_t frame;
    std::int32_t num;
    std::uint32_t den;
    bool drop;
    std::string text;
};

void PrintTo(const TimecodeCase& c, std::ostream* os)
{
    *os << c.frame << " at " << c.num << "/" << c.den << (c.drop ? " drop frame" : " non-drop");
}

class FrameToTimecode : public testing::TestWithParam<TimecodeCase> {};

// Drop frame skips labels, not frames. At 30000/1001 the labels 00 and 01 are left out at each
// minute except every tenth, so frame 1800 reads 00:01:00:02 and ten minutes hold 18000 - 18 =
// 17982 frames. At 60000/1001 four labels are skipped and at 120000/1001 eight. The flag changes
// nothing at 25/1 or 24000/1001.
TEST_P(FrameToTimecode, CountsAndRoundTrips)
{
    const auto& c = GetParam();
    const Rational rate(c.num, c.den);
    const Timecode tc = frameToTimecode(c.frame, rate, c.drop);
    EXPECT_EQ(timecodeToString(tc), c.text);
    EXPECT_EQ(timecodeToFrame(tc, rate, c.drop), c.frame);
    EXPECT_EQ(timecodeFromString(c.text), tc);
}

// Drop-frame rows against the SMPTE clock; n/1001 rates without drop frame count at the rounded rate,
// like ffprobe and mediainfo read such clips.
INSTANTIATE_TEST_SUITE_P(Cases, FrameToTimecode,
    testing::Values(TimecodeCase{0, 25, 1, false, "00:00:00:00"}, TimecodeCase{24, 25, 1, false, "00:00:00:24"},
        TimecodeCase{25, 25, 1, false, "00:00:01:00"}, TimecodeCase{90000, 25, 1, false, "01:00:00:00"},
        TimecodeCase{90000, 25, 1, true, "01:00:00:00"}, TimecodeCase{1799, 30000, 1001, true, "00:00:59:29"},
        TimecodeCase{1800, 30000, 1001, true, "00:01:00:02"}, TimecodeCase{17981, 30000, 1001, true, "00:09:59:29"},
        TimecodeCase{17982, 30000, 1001, true, "00:10:00:00"}, TimecodeCase{107892, 30000, 1001, true, "01:00:00:00"},
        TimecodeCase{1800, 30000, 1001, false, "00:01:00:00"}, TimecodeCase{107892, 30000, 1001, false, "00:59:56:12"},
        TimecodeCase{1080000, 30000, 1001, false, "10:00:00:00"},
        TimecodeCase{1080059, 30000, 1001, false, "10:00:01:29"}, TimecodeCase{1440, 24000, 1001, false, "00:01:00:00"},
        TimecodeCase{1440, 24000, 1001, true, "00:01:00:00"}, TimecodeCase{3599, 60000, 1001, true, "00:00:59:59"},
        TimecodeCase{3600, 60000, 1001, true, "00:01:00:04"}, TimecodeCase{35963, 60000, 1001, true, "00:09:59:59"},
        TimecodeCase{35964, 60000, 1001, true, "00:10:00:00"}, TimecodeCase{3600, 60000, 1001, false, "00:01:00:00"},
        TimecodeCase{7200, 120000, 1001, true, "00:01:00:08"}, TimecodeCase{86400, 24000, 1001, false, "01:00:00:00"},
        TimecodeCase{2880, 48000, 1001, false, "00:01:00:00"}, TimecodeCase{1800, 30, 1, true, "00:01:00:02"},
        TimecodeCase{29, 2997, 100, false, "00:00:00:29"}, TimecodeCase{24, 2997, 125, false, "00:00:01:00"}));

TEST(FrameToTimecode, RoundTripsOverHoursAtEveryRate)
{
    // The step of 7 shares no factor with the rounded rates, so the samples fall on every frame
    // position within a second while the loop stays short. ASSERT stops at the first mismatch,
    // which avoids thousands of repeated messages.
    for (const bool drop : {false, true})
        for (const Rational rate : {Rational(30000, 1001), Rational(60000, 1001), Rational(120000, 1001),
                 Rational(24000, 1001), Rational(48000, 1001), Rational(25, 1), Rational(50, 1), Rational(1, 1)})
            for (std::uint64_t f = 0; f < 200000; f += 7)
                // At one frame a second the counts pass midnight, frame 86400.
                ASSERT_EQ(timecodeToFrame(frameToTimecode(f, rate, drop), rate, drop),
                    rate == Rational(1, 1) ? f % 86400 : f)
                    << rate.toString() << " " << f << " " << drop;
}

// A timecode is a time of day: past midnight the clock starts again at 00:00:00:00, and reading it
// back gives the count within that day.
TEST(FrameToTimecode, WrapsAtMidnight)
{
    struct Case {
        std::uint64_t frame;
        Rational rate;
        bool drop;
        const char* text;
        std::uint64_t day; // frames of whole days before the frame
    };
    // A day has 86400 seconds, so 24 fps gives 2073600 frames and 25 fps gives 2160000. With drop
    // frame a day is 144 blocks of ten minutes: 144 * 17982 = 2589408 at 30000/1001, and twice
    // that, 5178816, at 60000/1001. Rows one below these numbers check the last label of the day.
    // Other rows lie one or more days later.
    const std::vector<Case> cases{
        {2073599, Rational(24, 1), false, "23:59:59:23", 0},
        {2073600, Rational(24, 1), false, "00:00:00:00", 2073600},
        {2073576 + 29, Rational(24, 1), false, "00:00:00:05", 2073600},
        {2159975 + 30, Rational(25, 1), false, "00:00:00:05", 2160000},
        {2160000 * 10 + 90000, Rational(25, 1), false, "01:00:00:00", 2160000 * 10},
        {2589407, Rational(30000, 1001), true, "23:59:59:29", 0},
        {2589378 + 35, Rational(30000, 1001), true, "00:00:00:05", 2589408},
        {2589408 + 1800, Rational(30000, 1001), true, "00:01:00:02", 2589408},
        {2592000 + 5, Rational(30000, 1001), false, "00:00:00:05", 2592000},
        {5178815, Rational(60000, 1001), true, "23:59:59:59", 0},
        {5178816 + 3600, Rational(60000, 1001), true, "00:01:00:04", 5178816},
        {2073600 + 1440, Rational(24000, 1001), true, "00:01:00:00", 2073600},
        {172807, Rational(1, 1), false, "00:00:07:00", 172800},
    };
    for (const Case& c : cases) {
        // The rows share one test, so the trace names the row in any failure message.
        SCOPED_TRACE(std::to_string(c.frame) + " at " + c.rate.toString() + (c.drop ? " drop frame" : ""));
        const Timecode tc = frameToTimecode(c.frame, c.rate, c.drop);
        EXPECT_EQ(timecodeToString(tc), c.text);
        EXPECT_EQ(timecodeToFrame(tc, c.rate, c.drop), c.frame - c.day);
    }
}

TEST(FrameToTimecode, RatesBelowOneFrameASecondDoNotTrap)
{
    // Below 1 fps, and a negative rate: frames only, no division by zero.
    for (const bool drop : {false, true}) {
        // With no whole frame per second there are no seconds to count, so the frame number goes
        // into the lowest byte alone: 300 & 0xFF = 44. The rate 1/2 lies exactly on the rounding
        // edge and must not be rounded up to 1.
        EXPECT_EQ(frameToTimecode(300, Rational(1, 2), drop), Timecode{300 & 0xFF});
        EXPECT_EQ(frameToTimecode(300, Rational(500, 1001), drop), Timecode{300 & 0xFF});
        EXPECT_EQ(frameToTimecode(5, Rational(-30000, 1001), drop), Timecode{5});
        EXPECT_EQ(timecodeToFrame(Timecode{7}, Rational(500, 1001), drop), 7u);
        // On the way back at such a rate the hours, minutes and seconds are ignored and just the
        // frame field, 4, is returned.
        EXPECT_EQ(timecodeToFrame(Timecode::fromFields(1, 2, 3, 4), Rational(1, 2), drop), 4u);
    }
}

TEST(TimecodeText, FormsAndErrors)
{
    EXPECT_EQ(timecodeToString(Timecode{0}), "00:00:00:00");
    EXPECT_EQ(timecodeToString(Timecode::fromFields(1, 2, 3, 4)), "01:02:03:04");
    // Fields are padded to two digits but not cut to two, so an hour value of 200 takes three.
    EXPECT_EQ(timecodeToString(Timecode::fromFields(200, 2, 3, 4)), "200:02:03:04");
    // The parser does not check clock limits: 99 minutes or seconds are accepted, as a field
    // merely has to fit in a byte.
    EXPECT_EQ(timecodeFromString("99:99:99:99"), Timecode::fromFields(99, 99, 99, 99));
    // A blank or a plus sign may take the place of a leading digit, because the string still has
    // its 11 characters. rationalFromString refuses both.
    EXPECT_EQ(timecodeFromString(" 1:+2:03:04"), Timecode::fromFields(1, 2, 3, 4));
    expectError([] { timecodeFromString("1:02:03:04"); }, ResultCode::INVALID_ARGUMENT,
                "error converting timecode from string, unexpected string size 10 for string \"1:02:03:04\"");
    // A wrong separator is reported as INVALID_VALUE, whereas a wrong length or a bad number gives
    // INVALID_ARGUMENT.
    expectError([] { timecodeFromString("01.02.03.04"); }, ResultCode::INVALID_VALUE,
                "error converting timecode from string - unexpected character: .");
    // "-1" fills its two places, so length and separators pass and the range check has to catch
    // it.
    expectError([] { timecodeFromString("-1:02:03:04"); }, ResultCode::INVALID_ARGUMENT,
                "error converting timecode value from string for string, invalid value -1 must be in range 0 - 255");
    // Written out instead of using expectError because just the code is pinned here, not the
    // message.
    try {
        timecodeFromString("01:02:03:xx");
        ADD_FAILURE();
    } catch (const ErrorValue& e) {
        EXPECT_EQ(e.code(), ResultCode::INVALID_ARGUMENT);
    }
}

TEST(CodecFacts, FamilyAndBitRate)
{
    // Both arrays are indexed by the numeric value of VideoCodec, so inserting or reordering
    // enumerators shifts the rows. Value 10 has no JSON name and makes the metadata writer throw,
    // but these lookups must answer Unknown and false without an error.
    const CodecFamily families[] = {CodecFamily::ProRes,      CodecFamily::ProRes,      CodecFamily::ProRes,
                                    CodecFamily::ProRes,      CodecFamily::ProRes,      CodecFamily::ProRes,
                                    CodecFamily::UlvocoreCbe, CodecFamily::UlvocoreVbe, CodecFamily::UlvorawVrx,
                                    CodecFamily::UlvorawUncompressed, CodecFamily::Unknown};
    const bool vbr[] = {true, true, true, true, true, true, false, true, true, false, false};
    for (unsigned v = 0; v <= 10; ++v) {
        EXPECT_EQ(codecOf(static_cast<Metadata::VideoCodec>(v)), families[v]) << v;
        EXPECT_EQ(isVariableBitRate(static_cast<Metadata::VideoCodec>(v)), vbr[v]) << v;
    }
}

TEST(PixelFormatFacts, Table)
{
    struct Row {
        unsigned channels, bytes;
        bool isFloat;
    };
    // The row number is the value of PixelFormat. The first and last rows expect zeros instead of
    // an error, so callers that divide by these results must handle zero. The loop limit of 13 has
    // to follow the number of rows.
    const Row rows[] = {{0, 0, false}, {1, 2, false}, {1, 4, true}, {1, 2, false}, {1, 2, false}, {1, 2, false},
                        {1, 2, false}, {4, 2, false}, {4, 4, true}, {3, 2, false}, {3, 4, true}, {4, 2, false},
                        {0, 0, false}};
    for (unsigned v = 0; v < 13; ++v) {
        const auto f = static_cast<PixelFormat>(v);
        EXPECT_EQ(channelsPerPixel(f), rows[v].channels) << v;
        EXPECT_EQ(bytesPerSample(f), rows[v].bytes) << v;
        EXPECT_EQ(isFloatPixelFormat(f), rows[v].isFloat) << v;
    }
}

TEST(AdaptClipNameToCodec, ReplacesTheCodecLetterOfCameraNames)
{
    // One character changes, the letter after the last underscore: a becomes p, h or c depending
    // on the codec family, and the rest of the name stays. An unknown family leaves the name
    // alone, and so does a name without the camera pattern, even one ending in "_a".
    const std::string name = "B_0003C012_230405_142530_a1X2Y";
    EXPECT_EQ(adaptClipNameToCodec(name, CodecFamily::ProRes), "B_0003C012_230405_142530_p1X2Y");
    EXPECT_EQ(adaptClipNameToCodec(name, CodecFamily::UlvorawVrx), "B_0003C012_230405_142530_h1X2Y");
    EXPECT_EQ(adaptClipNameToCodec(name, CodecFamily::UlvocoreVbe), "B_0003C012_230405_142530_c1X2Y");
    EXPECT_EQ(adaptClipNameToCodec(name, CodecFamily::Unknown), name);
    EXPECT_EQ(adaptClipNameToCodec("my_clip_a", CodecFamily::ProRes), "my_clip_a");
}

} // namespace
