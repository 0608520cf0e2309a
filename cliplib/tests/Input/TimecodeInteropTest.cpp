// Frame timecodes of MXF and QuickTime clips, as the sources give them to the metadata export, against
// the timecodes ffprobe and mxfdump read from the same files.
#include "DalvLib/HostMemBlock.h"
#include "BuildPaths.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/Input/QuicktimeSource.h"
#include "DalvLib/Json.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Output/ExrWriter.h"
#include "DalvLib/Output/JsonMetadataWriter.h"
#include "Input/InputTestSupport.h"
#include "Input/MxfClipSupport.h"
#include "Input/QuicktimeMovieWriter.h"
#include "ulvomxf_support/ExternalTools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#ifndef DALV_NO_INTEROP_TESTS

using namespace DalvLib;
using namespace DalvLib::Input;
using namespace DalvLib::Testing;

namespace {

// The start value counts real frames, not label digits. With drop frame at 30000/1001, count 1800
// is 00:01:00;02, since the labels ;00 and ;01 are skipped at that minute, while 17982 is exactly
// 00:10:00;00, every tenth minute skipping none. Non-drop counting gives 00:01:00:00 for the same
// 1800.
struct RateCase {
    std::uint32_t num;
    std::uint32_t den;
    bool drop;
    std::uint64_t start; // frame count of the first frame's timecode
};

// GoogleTest finds this overload through the namespace of RateCase, so it has to stay beside the
// struct; without it a failing case would be listed as raw bytes.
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
    // "hh:mm:ss" fills indexes 0 to 7, so index 8 is the separator: 00:01:00:02 becomes
    // 00:01:00;02.
    if (drop)
        text[8] = ';';
    return text;
}

// Gives the first capture group, not the whole match, so a pattern needs its parentheses around
// the wanted part. No match gives an empty string, which callers either assert on or let fail in a
// comparison.
std::string firstMatch(const std::string& text, const std::regex& pattern)
{
    std::smatch m;
    return std::regex_search(text, m, pattern) ? m[1].str() : std::string();
}

std::string ffprobeTimecode(const std::string& path, const char* entries)
{
    // nw=1:nk=1 leaves bare values without section wrappers or key names. Error output is thrown
    // away, so a file that ffprobe cannot read ends as an empty string. The path stands in single
    // quotes for the shell and must not contain one itself.
    return firstMatch(extool::run("ffprobe -v error -show_entries " + std::string(entries) + " -of default=nw=1:nk=1 '"
                          + path + "' 2>/dev/null"),
        std::regex("([0-9]{2}:[0-9]{2}:[0-9]{2}[:;.][0-9]{2})"));
}

class TimecodeInterop : public testing::TestWithParam<RateCase> {
protected:
    void SetUp() override
    {
        // A skip in SetUp() also keeps the test body from running, so a machine without the tool
        // reports skipped cases, not failures.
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
    // The character class takes both separators, so comparing this text with ffprobe's also
    // compares the drop frame flag.
    const std::string dumped = firstMatch(
        extool::run(std::string("'") + BuildPaths::mxfdump() + "' '" + path + "'"), std::regex("start timecode ([0-9:;]{11})"));
    // Two failed tools would give two empty strings, which the comparison below would accept as
    // equal; this assertion stops the test first.
    ASSERT_FALSE(probed.empty()) << "ffprobe gave no timecode";
    EXPECT_EQ(dumped, probed);
    MxfSource source(path);
    const StaticMetadata sm = source.getStaticMetadata();
    EXPECT_EQ(sm.projectRate.dropframe, c.drop);
    const DynamicMetadata first = source.getDynamicMetadata(0);
    ASSERT_TRUE(first.timecode.has_value());
    // The separator follows the flag that the source itself reports, so a wrong flag shows up here
    // as well as a wrong count.
    EXPECT_EQ(timecodeText(*first.timecode, sm.projectRate.dropframe), probed);
}

TEST_P(TimecodeInterop, QuicktimeFrameTimecodesMatchFfprobe)
{
    const RateCase& c = GetParam();
    MovieOptions o;
    for (std::uint8_t i = 0; i < 2; ++i)
        o.frames.push_back(movieFrame(16, i));
    // The numerator becomes the time scale and the denominator the length of a sample: at
    // 30000/1001 each frame lasts 1001 units of 1/30000 second. The timecode settings below take
    // the same pair, so both describe one rate.
    o.videoTimeScale = c.num;
    o.sampleDuration = c.den;
    o.timecodeScale = c.num;
    o.timecodeDuration = c.den;
    o.timecodeDropFrame = c.drop;
    // The movie option holds 32 bits; the largest start in the table, 2160000, fits easily.
    o.startTimecodeFrame = static_cast<std::uint32_t>(c.start);
    const std::string path = dir / "clip.mov";
    const ByteVector bytes = writeMovie(o);
    // The stream is a temporary and closes at the end of this statement, so the whole movie is on
    // disk before ffprobe and the source open it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    // The query is for a stream tag here, where the MXF test asks for a format tag.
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

// Clips that start a second before midnight, made by mxfsynth from the time-code text.
struct MidnightCase {
    const char* rate;
    bool drop;
    const char* start; // as mxfsynth takes it and ffprobe reads it
    std::uint32_t frames;
    // This is also the clip's last frame, as frames is one more. At 24 fps frame 24 is midnight,
    // so frame 29 reads 00:00:00:05 and frame 29 - 6 = 23 reads 23:59:59:23.
    std::uint64_t frame; // a frame after midnight
    const char* time; // its time code
    const char* beforeTime; // the time code of the last frame before midnight, frame - 6
};

void PrintTo(const MidnightCase& c, std::ostream* os)
{
    *os << c.rate << (c.drop ? " drop frame" : "") << " from " << c.start;
}

const MidnightCase kMidnight[] = {
    {"24", false, "23:59:59:00", 30, 29, "00:00:00:05", "23:59:59:23"},
    {"25", false, "23:59:59:00", 31, 30, "00:00:00:05", "23:59:59:24"},
    {"30000/1001", true, "23:59:59;00", 36, 35, "00:00:00;05", "23:59:59;29"},
};

class MidnightInterop : public testing::TestWithParam<MidnightCase> {
protected:
    void SetUp() override
    {
        if (!extool::haveFfmpeg() || !extool::have("exrheader"))
            GTEST_SKIP() << "ffprobe and exrheader are needed (scripts/install-deps.sh installs them)";
    }
    ScratchDir dir{"timecode_midnight"};
};

// The time code of a frame in the metadata JSON export and in the OpenEXR export of the frame, as
// exrheader reads it there.
struct ExportedTimecodes {
    std::string json;
    std::string exr;
};

ExportedTimecodes exported(const ScratchDir& dir, const StaticMetadata& clip, const DynamicMetadata& frame)
{
    ExportedTimecodes out;
    std::ostringstream text;
    // The span covers just this one frame, which is why its time code is read back from index 0 of
    // the exported frames.
    Output::JsonMetadataWriter().write(text, clip, span<const DynamicMetadata>(&frame, 1));
    out.json = json::parse(text.str()).at("frameBasedMetadata").at("frames").at(0).at("timecode").get<std::string>();

    // The frame as the processing chain hands it to the writer: 2 x 2 scene-linear float RGB.
    StaticMetadata processed = clip;
    processed.color.sceneColorEncoding = {Sdk::Primaries::Gamvo4, Sdk::WhitePoint::D65, Sdk::TransferCurve::Linear};
    processed.application.pixelFormat = PixelFormat::RgbFloatInterleaved;
    processed.imageSize.storedSize = {2, 2};
    processed.imageSize.displayRect = {"1/1", 2, 0, 0, 2};
    DynamicMetadata pushed = frame;
    pushed.pitch = 0;
    // 2 x 2 pixels of three channels make 12 floats, 48 bytes. The vector is declared before the
    // writer and so outlives it.
    std::vector<float> pixels(12, 0.5f);
    const std::string path = dir / "frame.exr";
    Output::ExrWriter writer(path);
    writer.open(processed);
    writer.push(frame.frameNo,
        std::make_shared<HostMemBlock>(reinterpret_cast<std::uint8_t*>(pixels.data()), pixels.size() * 4), {}, pushed,
        processed);
    // The file has to be finished before exrheader, a separate process, reads it.
    writer.close();
    const std::string header = extool::run("exrheader '" + path + "' 2>&1");
    const std::string time = firstMatch(header, std::regex("time ([0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{2})"));
    const std::string drop = firstMatch(header, std::regex("drop frame ([01])"));
    // exrheader prints the time with ':' throughout and the drop flag on its own, so the two are
    // joined: 23:59:59:29 with flag 1 becomes 23:59:59;29. If no time was found, the whole header
    // text is returned and appears in the failure message.
    out.exr = time.empty() ? header : time.substr(0, 8) + (drop == "1" ? ";" : ":") + time.substr(9);
    return out;
}

TEST_P(MidnightInterop, FramesPastMidnightStartTheDayAgainInEveryExport)
{
    const MidnightCase& c = GetParam();
    const std::string path = dir / "clip.mxf";
    // The start time is quoted because the ';' of a drop frame time code would otherwise end the
    // shell command.
    ASSERT_EQ(std::system((std::string("'") + BuildPaths::mxfsynth() + "' --picture ulvoraw --size 64x32 --camera-metadata"
                  + " --partition-seconds 1 --frames " + std::to_string(c.frames) + " --rate " + c.rate
                  + (c.drop ? " --drop-frame" : "") + " --start-timecode '" + c.start + "' '" + path + "' >/dev/null")
                              .c_str()),
        0);
    // Both external tools must agree on the start of the clip first, so that a later mismatch
    // points at the source or the exports and not at the generated file.
    EXPECT_EQ(ffprobeTimecode(path, "format_tags=timecode"), c.start);
    EXPECT_EQ(firstMatch(extool::run(std::string("'") + BuildPaths::mxfdump() + "' '" + path + "'"),
                  std::regex("start timecode ([0-9:;]{11})")),
        c.start);

    MxfSource source(path);
    const StaticMetadata sm = source.getStaticMetadata();
    ASSERT_EQ(sm.projectRate.dropframe, c.drop);
    const struct {
        std::uint64_t frame;
        const char* time;
    } frames[] = {{0, c.start}, {c.frame - 6, c.beforeTime}, {c.frame, c.time}};
    for (const auto& f : frames) {
        SCOPED_TRACE("frame " + std::to_string(f.frame));
        const DynamicMetadata dm = source.getDynamicMetadata(f.frame);
        ASSERT_TRUE(dm.timecode.has_value());
        EXPECT_EQ(timecodeText(*dm.timecode, c.drop), f.time);
        const ExportedTimecodes out = exported(dir, sm, dm);
        // The JSON text always has ':' before the frames.
        std::string jsonTime = f.time;
        jsonTime[8] = ':';
        EXPECT_EQ(out.json, jsonTime);
        // exported() rebuilt the separator from the flag in the file, so this comparison covers
        // drop frame too, which the JSON text cannot show.
        EXPECT_EQ(out.exr, f.time);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, MidnightInterop, testing::ValuesIn(kMidnight));

} // namespace

#endif
