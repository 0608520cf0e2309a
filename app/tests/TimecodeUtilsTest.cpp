#include "Utils/TimecodeUtils.h"

#include <DalvLib/MetadataUtils.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace TimecodeUtils;

std::uint32_t packed(int hh, int mm, int ss, int ff)
{
    int value = 0;
    pack(hh, mm, ss, ff, &value);
    return static_cast<std::uint32_t>(value);
}

struct FrameCase {
    int frame;
    bool dropFrame;
    double rate;
    const char* text;
};

TEST(TimecodeUtils, FrameIndicesAndTextsBothWays)
{
    const std::vector<FrameCase> cases = {
        {90000, false, 25.0, "01:00:00:00"},   {0, false, 25.0, "00:00:00:00"},
        {1799, true, 29.97, "00:00:59;29"},    {1800, true, 29.97, "00:01:00;02"},
        {17981, true, 29.97, "00:09:59;29"},   {17982, true, 29.97, "00:10:00;00"},
        {107892, true, 29.97, "01:00:00;00"},  {3600, true, 59.94, "00:01:00;04"},
        {35964, true, 59.94, "00:10:00;00"},   {1440, true, 23.976, "00:01:00;00"}, // 24 is no multiple of 30
        {1800, false, 29.97, "00:01:00:00"},   {1800, true, 30.0, "00:01:00;02"},  // only the rounded rate counts
        {17982, true, 30.0, "00:10:00;00"},    {1000000, false, 24.0, "11:34:26:16"},
    };
    for (const FrameCase& c : cases) {
        const std::uint32_t tc = fromFrameIndex(c.frame, c.dropFrame, c.rate);
        EXPECT_EQ(toString(tc, c.dropFrame), c.text) << c.frame << " at " << c.rate;
        EXPECT_EQ(toFrameIndex(tc, c.dropFrame, c.rate), c.frame) << c.text << " at " << c.rate;
    }
}

// Times of day: past midnight the clock starts again, and the text is one the time-code field takes.
TEST(TimecodeUtils, FrameIndicesPastMidnightWrap)
{
    const std::vector<FrameCase> cases = {
        {2073599, false, 24.0, "23:59:59:23"}, {2073605, false, 24.0, "00:00:00:05"},
        {2160000, false, 24.0, "01:00:00:00"}, {2160005, false, 25.0, "00:00:00:05"},
        {2589407, true, 29.97, "23:59:59;29"}, {2589413, true, 29.97, "00:00:00;05"},
        {2591208, true, 29.97, "00:01:00;02"}, {5178820, true, 59.94, "00:00:00;04"},
    };
    for (const FrameCase& c : cases) {
        const std::string text = toString(fromFrameIndex(c.frame, c.dropFrame, c.rate), c.dropFrame);
        EXPECT_EQ(text, c.text) << c.frame << " at " << c.rate;
        EXPECT_TRUE(isValid(text, static_cast<int>(std::lround(c.rate)))) << text;
    }
}

TEST(TimecodeUtils, DropFrameRoundTripsAtEveryDropRate)
{
    for (const double rate : {29.97, 30.0, 59.94, 60.0, 119.88})
        for (int frame = 0; frame < 300000; frame += 13)
            ASSERT_EQ(toFrameIndex(fromFrameIndex(frame, true, rate), true, rate), frame) << rate << " " << frame;
}

TEST(TimecodeUtils, UnusableRatesAndIndicesGiveZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double rate : {0.0, -25.0, 0.4, nan, inf, 1e300}) {
        EXPECT_EQ(fromFrameIndex(100, false, rate), 0u) << rate;
        EXPECT_EQ(fromFrameIndex(100, true, rate), 0u) << rate;
        EXPECT_EQ(toFrameIndex(packed(1, 2, 3, 4), true, rate), 0) << rate;
    }
    EXPECT_EQ(fromFrameIndex(-1, false, 25.0), 0u);
    EXPECT_EQ(fromFrameIndex(5, false, 0.5), packed(0, 0, 5, 0)); // 0.5 rounds to 1
}

TEST(TimecodeUtils, LargeValuesStayIn64Bits)
{
    // The drop-frame correction lifts the largest index past int: hour 4976 (08 of its day), 00:10;79.
    // A frame index beyond int saturates.
    const int top = std::numeric_limits<int>::max();
    EXPECT_EQ(fromFrameIndex(top, true, 119.88), 0x08000A4Fu);
    EXPECT_EQ(toFrameIndex(packed(255, 59, 59, 255), false, 2000000000.0), top);
    EXPECT_EQ(fromFrameIndex(top, false, 1.0) >> 8 & 0xFF, static_cast<std::uint32_t>(top % 60));
}

TEST(TimecodeUtils, FrameIndexToString)
{
    std::string text = "unchanged";
    frameIndexToString(text, 0, 0);
    EXPECT_EQ(text, "??:??:??:??");
    frameIndexToString(text, 90000, 25);
    EXPECT_EQ(text, "01:00:00:00");
    frameIndexToString(text, 1800, 30); // never drop-frame
    EXPECT_EQ(text, "00:01:00:00");
    frameIndexToString(text, 0x80000005u, 25); // negative as a signed number
    EXPECT_EQ(text, "00:00:00:00");
}

TEST(TimecodeUtils, IsValid)
{
    struct Case {
        const char* text;
        int rate;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"23:59:59;29", 30, true},  {"01:02:03:04", 25, true},   {"01:02:03.04", 25, true},
        {"24:00:00:00", 30, false}, {"00:00:00:30", 30, false},  {"00:00:00:00", 0, false},
        {"00:60:00:00", 30, false}, {"00:00:60:00", 30, false},  {"0:00:00:000", 30, false},
        {"00:00:00-00", 30, false}, {"00;00:00:00", 30, false},  {"0a:00:00:00", 30, false},
        {"00:00:00:0", 30, false},  {"00:00:00:000", 30, false}, {"", 30, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValid(c.text, c.rate), c.valid) << c.text << " at " << c.rate;
}

TEST(TimecodeUtils, FromStringPackAndUnpack)
{
    EXPECT_EQ(fromString("01:02:03;04"), packed(1, 2, 3, 4));
    EXPECT_EQ(fromString("01:02:03:04"), 0x01020304u);
    EXPECT_EQ(fromString("1:02:03:04"), 0u);
    EXPECT_EQ(fromString("0x:02:03:04"), 0u);

    pack(1, 2, 3, 4, nullptr); // no destination: nothing to write, no crash
    EXPECT_EQ(packed(0, 0, 1, 300), (1u << 8) | 300u); // fields are not masked

    int h = -1, m = -1, s = -1, f = -1;
    unpack(0x0A0B0C0Du, &h, &m, &s, nullptr);
    EXPECT_EQ(h, -1); // one destination missing: nothing written
    unpack(0x0A0B0C0Du, &h, &m, &s, &f);
    EXPECT_EQ((std::vector<int>{h, m, s, f}), (std::vector<int>{10, 11, 12, 13}));
}

TEST(TimecodeUtils, FormatPadded)
{
    struct Case {
        std::size_t capacity;
        std::uint32_t value;
        int width;
        const char* text;
        long written;
    };
    const std::vector<Case> cases = {
        {4, 7, 5, "000", 3},          {16, 7, 5, "00007", 5}, {16, 123456, 2, "123456", 6},
        {4, 123456, 2, "123", 3},     {1, 7, 5, "", 0},       {16, 4294967295u, 10, "4294967295", 10},
        {12, 0, 2000000000, "00000000000", 11},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(formatPadded(buffer, c.capacity, c.value, c.width), c.written) << c.value;
        EXPECT_STREQ(buffer, c.text) << c.value;
    }
    char buffer[8] = "keep";
    EXPECT_EQ(formatPadded(nullptr, 8, 7, 2), 0);
    EXPECT_EQ(formatPadded(buffer, 0, 7, 2), 0);
    EXPECT_EQ(formatPadded(buffer, 8, 7, 0), 0);
    EXPECT_STREQ(buffer, "keep");
}

// The clip library's and the application's conversions over the same rates and frames. Drop-frame is
// asked for at every n/1001 rate, as for a clip whose time code says so; only nominal rates that are
// multiples of 30 count it. Rows from data/timecode_table.py, which counts labels one by one.
struct SharedCase {
    int frame;
    std::int32_t num;
    std::uint32_t den;
    const char* text; // ';' before the frames where drop-frame counting applies
};

const SharedCase kShared[] = {
    {0, 30000, 1001, "00:00:00;00"}, {29, 30000, 1001, "00:00:00;29"}, {1439, 30000, 1001, "00:00:47;29"},
    {1440, 30000, 1001, "00:00:48;00"}, {1799, 30000, 1001, "00:00:59;29"}, {1800, 30000, 1001, "00:01:00;02"},
    {2879, 30000, 1001, "00:01:36;01"}, {2880, 30000, 1001, "00:01:36;02"}, {3599, 30000, 1001, "00:02:00;03"},
    {3600, 30000, 1001, "00:02:00;04"}, {7199, 30000, 1001, "00:04:00;07"}, {7200, 30000, 1001, "00:04:00;08"},
    {17981, 30000, 1001, "00:09:59;29"}, {17982, 30000, 1001, "00:10:00;00"}, {35963, 30000, 1001, "00:19:59;29"},
    {35964, 30000, 1001, "00:20:00;00"}, {71927, 30000, 1001, "00:39:59;29"}, {71928, 30000, 1001, "00:40:00;00"},
    {86400, 30000, 1001, "00:48:02;28"}, {90000, 30000, 1001, "00:50:03;00"}, {107892, 30000, 1001, "01:00:00;00"},
    {215784, 30000, 1001, "02:00:00;00"}, {1000000, 30000, 1001, "09:16:06;22"},
    {0, 60000, 1001, "00:00:00;00"}, {29, 60000, 1001, "00:00:00;29"}, {1439, 60000, 1001, "00:00:23;59"},
    {1440, 60000, 1001, "00:00:24;00"}, {1799, 60000, 1001, "00:00:29;59"}, {1800, 60000, 1001, "00:00:30;00"},
    {2879, 60000, 1001, "00:00:47;59"}, {2880, 60000, 1001, "00:00:48;00"}, {3599, 60000, 1001, "00:00:59;59"},
    {3600, 60000, 1001, "00:01:00;04"}, {7199, 60000, 1001, "00:02:00;07"}, {7200, 60000, 1001, "00:02:00;08"},
    {17981, 60000, 1001, "00:04:59;57"}, {17982, 60000, 1001, "00:04:59;58"}, {35963, 60000, 1001, "00:09:59;59"},
    {35964, 60000, 1001, "00:10:00;00"}, {71927, 60000, 1001, "00:19:59;59"}, {71928, 60000, 1001, "00:20:00;00"},
    {86400, 60000, 1001, "00:24:01;28"}, {90000, 60000, 1001, "00:25:01;32"}, {107892, 60000, 1001, "00:30:00;00"},
    {215784, 60000, 1001, "01:00:00;00"}, {1000000, 60000, 1001, "04:38:03;24"},
    {0, 120000, 1001, "00:00:00;00"}, {29, 120000, 1001, "00:00:00;29"}, {1439, 120000, 1001, "00:00:11;119"},
    {1440, 120000, 1001, "00:00:12;00"}, {1799, 120000, 1001, "00:00:14;119"}, {1800, 120000, 1001, "00:00:15;00"},
    {2879, 120000, 1001, "00:00:23;119"}, {2880, 120000, 1001, "00:00:24;00"}, {3599, 120000, 1001, "00:00:29;119"},
    {3600, 120000, 1001, "00:00:30;00"}, {7199, 120000, 1001, "00:00:59;119"}, {7200, 120000, 1001, "00:01:00;08"},
    {17981, 120000, 1001, "00:02:29;117"}, {17982, 120000, 1001, "00:02:29;118"}, {35963, 120000, 1001, "00:04:59;115"},
    {35964, 120000, 1001, "00:04:59;116"}, {71927, 120000, 1001, "00:09:59;119"}, {71928, 120000, 1001, "00:10:00;00"},
    {86400, 120000, 1001, "00:12:00;88"}, {90000, 120000, 1001, "00:12:30;88"}, {107892, 120000, 1001, "00:14:59;116"},
    {215784, 120000, 1001, "00:30:00;00"}, {1000000, 120000, 1001, "02:19:01;88"},
    {0, 24000, 1001, "00:00:00:00"}, {29, 24000, 1001, "00:00:01:05"}, {1439, 24000, 1001, "00:00:59:23"},
    {1440, 24000, 1001, "00:01:00:00"}, {1799, 24000, 1001, "00:01:14:23"}, {1800, 24000, 1001, "00:01:15:00"},
    {2879, 24000, 1001, "00:01:59:23"}, {2880, 24000, 1001, "00:02:00:00"}, {3599, 24000, 1001, "00:02:29:23"},
    {3600, 24000, 1001, "00:02:30:00"}, {7199, 24000, 1001, "00:04:59:23"}, {7200, 24000, 1001, "00:05:00:00"},
    {17981, 24000, 1001, "00:12:29:05"}, {17982, 24000, 1001, "00:12:29:06"}, {35963, 24000, 1001, "00:24:58:11"},
    {35964, 24000, 1001, "00:24:58:12"}, {71927, 24000, 1001, "00:49:56:23"}, {71928, 24000, 1001, "00:49:57:00"},
    {86400, 24000, 1001, "01:00:00:00"}, {90000, 24000, 1001, "01:02:30:00"}, {107892, 24000, 1001, "01:14:55:12"},
    {215784, 24000, 1001, "02:29:51:00"}, {1000000, 24000, 1001, "11:34:26:16"},
    {0, 48000, 1001, "00:00:00:00"}, {29, 48000, 1001, "00:00:00:29"}, {1439, 48000, 1001, "00:00:29:47"},
    {1440, 48000, 1001, "00:00:30:00"}, {1799, 48000, 1001, "00:00:37:23"}, {1800, 48000, 1001, "00:00:37:24"},
    {2879, 48000, 1001, "00:00:59:47"}, {2880, 48000, 1001, "00:01:00:00"}, {3599, 48000, 1001, "00:01:14:47"},
    {3600, 48000, 1001, "00:01:15:00"}, {7199, 48000, 1001, "00:02:29:47"}, {7200, 48000, 1001, "00:02:30:00"},
    {17981, 48000, 1001, "00:06:14:29"}, {17982, 48000, 1001, "00:06:14:30"}, {35963, 48000, 1001, "00:12:29:11"},
    {35964, 48000, 1001, "00:12:29:12"}, {71927, 48000, 1001, "00:24:58:23"}, {71928, 48000, 1001, "00:24:58:24"},
    {86400, 48000, 1001, "00:30:00:00"}, {90000, 48000, 1001, "00:31:15:00"}, {107892, 48000, 1001, "00:37:27:36"},
    {215784, 48000, 1001, "01:14:55:24"}, {1000000, 48000, 1001, "05:47:13:16"},
    {0, 25, 1, "00:00:00:00"}, {29, 25, 1, "00:00:01:04"}, {1439, 25, 1, "00:00:57:14"},
    {1440, 25, 1, "00:00:57:15"}, {1799, 25, 1, "00:01:11:24"}, {1800, 25, 1, "00:01:12:00"},
    {2879, 25, 1, "00:01:55:04"}, {2880, 25, 1, "00:01:55:05"}, {3599, 25, 1, "00:02:23:24"},
    {3600, 25, 1, "00:02:24:00"}, {7199, 25, 1, "00:04:47:24"}, {7200, 25, 1, "00:04:48:00"},
    {17981, 25, 1, "00:11:59:06"}, {17982, 25, 1, "00:11:59:07"}, {35963, 25, 1, "00:23:58:13"},
    {35964, 25, 1, "00:23:58:14"}, {71927, 25, 1, "00:47:57:02"}, {71928, 25, 1, "00:47:57:03"},
    {86400, 25, 1, "00:57:36:00"}, {90000, 25, 1, "01:00:00:00"}, {107892, 25, 1, "01:11:55:17"},
    {215784, 25, 1, "02:23:51:09"}, {1000000, 25, 1, "11:06:40:00"},
    {0, 24, 1, "00:00:00:00"}, {29, 24, 1, "00:00:01:05"}, {1439, 24, 1, "00:00:59:23"},
    {1440, 24, 1, "00:01:00:00"}, {1799, 24, 1, "00:01:14:23"}, {1800, 24, 1, "00:01:15:00"},
    {2879, 24, 1, "00:01:59:23"}, {2880, 24, 1, "00:02:00:00"}, {3599, 24, 1, "00:02:29:23"},
    {3600, 24, 1, "00:02:30:00"}, {7199, 24, 1, "00:04:59:23"}, {7200, 24, 1, "00:05:00:00"},
    {17981, 24, 1, "00:12:29:05"}, {17982, 24, 1, "00:12:29:06"}, {35963, 24, 1, "00:24:58:11"},
    {35964, 24, 1, "00:24:58:12"}, {71927, 24, 1, "00:49:56:23"}, {71928, 24, 1, "00:49:57:00"},
    {86400, 24, 1, "01:00:00:00"}, {90000, 24, 1, "01:02:30:00"}, {107892, 24, 1, "01:14:55:12"},
    {215784, 24, 1, "02:29:51:00"}, {1000000, 24, 1, "11:34:26:16"},
    {0, 30, 1, "00:00:00:00"}, {29, 30, 1, "00:00:00:29"}, {1439, 30, 1, "00:00:47:29"},
    {1440, 30, 1, "00:00:48:00"}, {1799, 30, 1, "00:00:59:29"}, {1800, 30, 1, "00:01:00:00"},
    {2879, 30, 1, "00:01:35:29"}, {2880, 30, 1, "00:01:36:00"}, {3599, 30, 1, "00:01:59:29"},
    {3600, 30, 1, "00:02:00:00"}, {7199, 30, 1, "00:03:59:29"}, {7200, 30, 1, "00:04:00:00"},
    {17981, 30, 1, "00:09:59:11"}, {17982, 30, 1, "00:09:59:12"}, {35963, 30, 1, "00:19:58:23"},
    {35964, 30, 1, "00:19:58:24"}, {71927, 30, 1, "00:39:57:17"}, {71928, 30, 1, "00:39:57:18"},
    {86400, 30, 1, "00:48:00:00"}, {90000, 30, 1, "00:50:00:00"}, {107892, 30, 1, "00:59:56:12"},
    {215784, 30, 1, "01:59:52:24"}, {1000000, 30, 1, "09:15:33:10"},
};

TEST(TimecodeUtils, ClipLibraryAndApplicationAgree)
{
    for (const SharedCase& c : kShared) {
        const DalvLib::Rational rate(c.num, c.den);
        const bool askDrop = c.den == 1001;
        const bool countsDrop = std::string(c.text)[8] == ';';
        std::string nonDropText = c.text;
        nonDropText[8] = ':';
        const double appRate = static_cast<double>(c.num) / c.den;

        const std::uint32_t app = fromFrameIndex(c.frame, askDrop, appRate);
        const DalvLib::Timecode lib
            = DalvLib::MetadataUtils::frameToTimecode(static_cast<std::uint64_t>(c.frame), rate, askDrop);
        EXPECT_EQ(toString(app, countsDrop), c.text) << c.frame << " at " << rate.toString();
        EXPECT_EQ(DalvLib::MetadataUtils::timecodeToString(lib), nonDropText) << c.frame << " at " << rate.toString();
        EXPECT_EQ(toString(app, false), DalvLib::MetadataUtils::timecodeToString(lib));
        EXPECT_EQ(toFrameIndex(app, askDrop, appRate), c.frame) << c.text << " at " << rate.toString();
        EXPECT_EQ(DalvLib::MetadataUtils::timecodeToFrame(lib, rate, askDrop), static_cast<std::uint64_t>(c.frame))
            << c.text << " at " << rate.toString();
    }
}

} // namespace
