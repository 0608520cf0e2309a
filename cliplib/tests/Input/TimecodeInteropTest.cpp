// Frame timecodes of MXF and QuickTime clips, as the sources give them to the metadata export, against
// the timecodes ffprobe and mxfdump read from the same files.
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/Input/QuicktimeSource.h"
#include "DalvLib/MetadataUtils.h"
#include "Input/InputTestSupport.h"
#include "Input/MxfClipSupport.h"
#include "Input/QuicktimeMovieWriter.h"
#include "ulvomxf_support/ExternalTools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#ifndef DALV_NO_INTEROP_TESTS

using namespace DalvLib;
using namespace DalvLib::Input;
using namespace DalvLib::Testing;

namespace {

struct RateCase {
    std::uint32_t num;
    std::uint32_t den;
    bool drop;
    std::uint64_t start; // frame count of the first frame's timecode
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.num << "/" << c.den << (c.drop ? " drop frame" : " non-drop") << " from " << c.start;
}

// Minute and ten-minute boundaries, where drop and non-drop counting part, and ten hours into the day.
const RateCase kRates[] = {
    {24000, 1001, false, 864000},
    {24, 1, false, 1439},
    {25, 1, false, 900000},
    {30000, 1001, false, 1080000},
    {30000, 1001, false, 1800},
    {30000, 1001, true, 1078920},
    {30000, 1001, true, 1800},
    {30000, 1001, true, 17982},
    {30, 1, false, 1080000},
    {50, 1, false, 2999},
    {60000, 1001, false, 3600},
    {60000, 1001, true, 3600},
    {60, 1, false, 2160000},
};

// "hh:mm:ss:ff" with ':' or ';' before the frames: the separator tells drop frame.
std::string timecodeText(const Timecode& tc, bool drop)
{
    std::string text = MetadataUtils::timecodeToString(tc);
    if (drop)
        text[8] = ';';
    return text;
}

std::string firstMatch(const std::string& text, const std::regex& pattern)
{
    std::smatch m;
    return std::regex_search(text, m, pattern) ? m[1].str() : std::string();
}

std::string ffprobeTimecode(const std::string& path, const char* entries)
{
    return firstMatch(extool::run("ffprobe -v error -show_entries " + std::string(entries) + " -of default=nw=1:nk=1 '"
                          + path + "' 2>/dev/null"),
        std::regex("([0-9]{2}:[0-9]{2}:[0-9]{2}[:;.][0-9]{2})"));
}

class TimecodeInterop : public testing::TestWithParam<RateCase> {
protected:
    void SetUp() override
    {
        if (!extool::haveFfmpeg())
            GTEST_SKIP() << "ffprobe is needed (scripts/install-deps.sh installs it)";
    }
    ScratchDir dir{"timecode_interop"};
};

TEST_P(TimecodeInterop, MxfFrameTimecodesMatchFfprobeAndMxfdump)
{
    const RateCase& c = GetParam();
    DalvTools::SynthOptions o = smallClip(DalvTools::SynthPicture::UlvoRaw, 0, 3, 2);
    o.rateNumerator = c.num;
    o.rateDenominator = c.den;
    o.dropFrame = c.drop;
    o.startTimecode = c.start;
    const std::string path = dir / "clip.mxf";
    writeMxfClip(path, o);

    const std::string probed = ffprobeTimecode(path, "format_tags=timecode");
    const std::string dumped = firstMatch(
        extool::run(std::string("'") + DALV_MXFDUMP + "' '" + path + "'"), std::regex("start timecode ([0-9:;]{11})"));
    ASSERT_FALSE(probed.empty()) << "ffprobe gave no timecode";
    EXPECT_EQ(dumped, probed);
    MxfSource source(path);
    const StaticMetadata sm = source.getStaticMetadata();
    EXPECT_EQ(sm.projectRate.dropframe, c.drop);
    const DynamicMetadata first = source.getDynamicMetadata(0);
    ASSERT_TRUE(first.timecode.has_value());
    EXPECT_EQ(timecodeText(*first.timecode, sm.projectRate.dropframe), probed);
}

TEST_P(TimecodeInterop, QuicktimeFrameTimecodesMatchFfprobe)
{
    const RateCase& c = GetParam();
    MovieOptions o;
    for (std::uint8_t i = 0; i < 2; ++i)
        o.frames.push_back(movieFrame(16, i));
    o.videoTimeScale = c.num;
    o.sampleDuration = c.den;
    o.timecodeScale = c.num;
    o.timecodeDuration = c.den;
    o.timecodeDropFrame = c.drop;
    o.startTimecodeFrame = static_cast<std::uint32_t>(c.start);
    const std::string path = dir / "clip.mov";
    const ByteVector bytes = writeMovie(o);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    const std::string probed = ffprobeTimecode(path, "stream_tags=timecode");
    ASSERT_FALSE(probed.empty()) << "ffprobe gave no timecode";
    QuicktimeSource source(path);
    const StaticMetadata sm = source.getStaticMetadata();
    EXPECT_EQ(sm.projectRate.dropframe, c.drop);
    const DynamicMetadata first = source.getDynamicMetadata(0);
    ASSERT_TRUE(first.timecode.has_value());
    EXPECT_EQ(timecodeText(*first.timecode, sm.projectRate.dropframe), probed);
}

INSTANTIATE_TEST_SUITE_P(Rates, TimecodeInterop, testing::ValuesIn(kRates));

} // namespace

#endif
