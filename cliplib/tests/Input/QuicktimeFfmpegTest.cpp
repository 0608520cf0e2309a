// QuickTime files made by ffmpeg, read through the atom layer and checked against ffprobe.
#include "DalvLib/Input/QuicktimeAtoms.h"
#include "DalvLib/Input/QuicktimeBoxes.h"

#include "Input/InputTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#ifndef DALV_NO_INTEROP_TESTS

using namespace DalvLib;
using namespace DalvLib::Testing;
using namespace DalvLib::QuicktimeMetadataConverterUtils;

namespace {

// The shell's command -v exits with 0 only if it finds the name; its output is thrown away to keep
// the test log short.
bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns all that the command prints, line ends included, as sections reads it line by line. A
// failure shows up only as missing text, which the counts of sections in the test then catch.
std::string run(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// ffprobe's default output: one map of key=value lines per [STREAM] or [FORMAT] section.
std::vector<std::map<std::string, std::string>> sections(const std::string& text)
{
    std::vector<std::map<std::string, std::string>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // A closing line such as [/STREAM] has no '=' and is passed over, as are lines before the
        // first section. The split is at the first '=', so "a=b=c" gives the key a and the value
        // "b=c".
        if (line == "[STREAM]" || line == "[FORMAT]")
            out.emplace_back();
        else if (const std::size_t eq = line.find('='); eq != std::string::npos && !out.empty())
            out.back()[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// What the test compares for one trak atom. The stsd bytes stay unparsed here, as the parser to
// use depends on the kind of track.
struct Track {
    TrackType type = TrackType::Unknown;
    std::uint32_t mediaTimeScale = 0;
    std::uint64_t samples = 0;
    std::vector<std::uint64_t> chunkOffsets;
    std::vector<std::uint8_t> stsd;
};

// topLevel keeps the order in the file, from which the test tells whether moov comes before mdat.
struct Movie {
    std::vector<Atom> topLevel;
    MovieHeader header;
    std::vector<Track> tracks;
    MetadataItems items;
};

// The keys and ilst pair: item i holds an 8-byte item header and one data atom for key i.
MetadataItems readItems(Input::FileReader& file, const Atom& keys, const Atom& ilst)
{
    const std::vector<std::uint8_t> keyBytes = readAtomContent(file, keys);
    const std::vector<std::uint8_t> itemBytes = readAtomContent(file, ilst);
    std::vector<std::string> names;
    // The entries start after version and flags and the entry count, four bytes each.
    std::size_t at = 8;
    while (at + 8 <= keyBytes.size()) {
        Atom entry;
        // A key entry is laid out like an atom, a size and four characters before the name, so the
        // atom parser can read it. An entry of size 20 at 8 has its name in bytes 16 to 27, and
        // the next one starts at 28.
        parseAtomHeader(std::span(keyBytes).subspan(at), at, entry);
        names.emplace_back(keyBytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
            keyBytes.begin() + static_cast<std::ptrdiff_t>(at + entry.size));
        at += entry.size;
    }
    MetadataItems items;
    std::size_t position = 0;
    // Items are paired with keys by their order; the index in the item's own header is not read.
    // The pairing holds only while ilst lists one item per key in the order of keys.
    for (const std::string& name : names) {
        Atom data;
        parseAtomHeader(std::span(itemBytes).subspan(position + 8), ilst.contentOffset + position + 8, data);
        DataAtomPayload payload;
        // The payload starts after two 8-byte headers, the item's and the data atom's. data.size
        // counts its own header, hence the - 8.
        parseDataAtomPayload(std::span(itemBytes).subspan(position + 16, data.size - 8), payload);
        items.emplace(name, std::move(payload));
        // The item's header plus its data atom: a data atom of 25 bytes moves the position on by
        // 33.
        position += 8 + data.size;
    }
    return items;
}

// Lists the top-level atoms first and then takes the tables out of moov, so it makes no difference
// whether moov is before or after the media data.
Movie readMovie(const std::string& path)
{
    Input::FileReader file(path);
    Movie movie;
    for (std::uint64_t position = 0;;) {
        Atom atom = readAtom(file, position);
        // A size of zero would leave the position where it is and repeat the same atom forever.
        if (file.eof() || atom.size == 0)
            break;
        position = atom.offset + atom.size;
        movie.topLevel.push_back(std::move(atom));
    }
    for (const Atom& top : movie.topLevel) {
        if (top.type != "moov")
            continue;
        movie.header = parseMovieHeader(readAtomContent(file, getChild(top, "mvhd")));
        std::vector<Atom> traks;
        findAllAtoms("trak", top, traks);
        for (const Atom& trak : traks) {
            Track t;
            t.type = parseHandlerReference(readAtomContent(file, getDescendant(trak, {"mdia", "hdlr"}))).trackType;
            t.mediaTimeScale = parseMediaHeader(readAtomContent(file, getDescendant(trak, {"mdia", "mdhd"}))).timeScale;
            const Atom stbl = getDescendant(trak, {"mdia", "minf", "stbl"});
            // stts stores runs of samples with equal duration, so the number of samples is the sum
            // over the runs: runs of 3 and 2 give 5.
            for (const TimeToSampleEntry& e : parseTimeToSample(readAtomContent(file, getChild(stbl, "stts"))))
                t.samples += e.sampleCount;
            t.chunkOffsets = parseChunkOffsets(readAtomContent(file, getChild(stbl, "stco")), true);
            t.stsd = readAtomContent(file, getChild(stbl, "stsd"));
            movie.tracks.push_back(std::move(t));
        }
        const std::optional<Atom> keys = findAtom("keys", top);
        const std::optional<Atom> ilst = findAtom("ilst", top);
        // With either atom absent the items stay empty, and the comparison with ffprobe's tags
        // fails.
        if (keys && ilst)
            movie.items = readItems(file, *keys, *ilst);
    }
    return movie;
}

// The parameter is the value for ffmpeg's -movflags, which decides where moov goes.
class QuicktimeFfmpeg : public testing::TestWithParam<const char*> { };

// ProRes, two PCM tracks of different depths, a timecode track and metadata items, with moov last or first.
TEST_P(QuicktimeFfmpeg, AtomsMatchFfprobe)
{
    if (!haveTool("ffmpeg") || !haveTool("ffprobe"))
        GTEST_SKIP() << "ffmpeg or ffprobe not installed (scripts/install-deps.sh installs them)";
    ScratchDir dir("quicktime");
    const std::string path = dir / "clip.mov";
    // -ac 2 makes both sound tracks stereo from mono sines, so that they differ in bit depth only,
    // 16 and 24.
    const std::string command
        = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25"
          " -f lavfi -i sine=frequency=440:sample_rate=48000 -f lavfi -i sine=frequency=880:sample_rate=48000"
          " -map 0:v -map 1:a -map 2:a -frames:v 3 -t 0.12 -c:v prores_ks -profile:v 3"
          " -c:a:0 pcm_s16le -c:a:1 pcm_s24le -ac 2 -timecode 01:00:00:00"
          " -metadata:s:v:0 encoder=\"Apple ProRes 422 HQ\""
          " -metadata com.ulvo.camera.CameraModel=\"ULVO Test\" -metadata com.ulvo.camera.SupVersion=4.2"
          " -movflags "
        + std::string(GetParam()) + " '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const Movie movie = readMovie(path);
    const auto streams = sections(run("ffprobe -v error -show_streams '" + path + "'"));
    const auto format = sections(run("ffprobe -v error -show_format '" + path + "'"));
    // One picture, two sound and one timecode stream; the last comes from the -timecode option.
    ASSERT_EQ(streams.size(), 4u);
    ASSERT_EQ(movie.tracks.size(), streams.size());
    ASSERT_EQ(format.size(), 1u);

    std::vector<std::string> order;
    for (const Atom& top : movie.topLevel)
        order.push_back(top.type);
    const auto moov = std::find(order.begin(), order.end(), "moov");
    const auto mdat = std::find(order.begin(), order.end(), "mdat");
    // Both must be found before the iterators are compared, or an absent atom would pass as one
    // that comes last.
    ASSERT_NE(moov, order.end());
    ASSERT_NE(mdat, order.end());
    // The faststart flag moves moov ahead of mdat, so the two sides must agree both when the flag
    // is given and when it isn't.
    EXPECT_EQ(moov < mdat, std::string(GetParam()).find("faststart") != std::string::npos);

    const double duration = std::stod(format[0].at("duration"));
    // The header counts in units of its time scale: 120 units at 1000 a second are 0.12 seconds.
    // The tolerance leaves room for rounding to whole units.
    EXPECT_NEAR(static_cast<double>(movie.header.duration) / movie.header.timeScale, duration, 0.002);

    const std::int64_t fileSize = static_cast<std::int64_t>(std::filesystem::file_size(path));
    for (std::size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        const auto& s = streams[i];
        // Tracks and streams are paired by index, so this relies on ffprobe listing the streams in
        // the order of the trak atoms.
        const Track& t = movie.tracks[i];
        // ffprobe's time base is one unit of the media time scale, so a scale of 48000 reads
        // "1/48000".
        EXPECT_EQ("1/" + std::to_string(t.mediaTimeScale), s.at("time_base"));
        EXPECT_EQ(std::to_string(t.samples), s.at("nb_frames"));
        // A bound only: each chunk has to start inside the file, wherever moov was put.
        for (std::uint64_t offset : t.chunkOffsets)
            EXPECT_LT(offset, static_cast<std::uint64_t>(fileSize));
        if (s.at("codec_type") == "video") {
            EXPECT_EQ(t.type, TrackType::Video);
            const VideoSampleDescription v = parseVideoSampleDescription(t.stsd);
            EXPECT_EQ(std::to_string(v.width), s.at("width"));
            EXPECT_EQ(std::to_string(v.height), s.at("height"));
            EXPECT_EQ(v.dataFormat, s.at("codec_tag_string"));
            // The name is the encoder tag set on the video stream in the command above.
            EXPECT_EQ(v.compressorName, "Apple ProRes 422 HQ");
            EXPECT_TRUE(v.progressive);
            EXPECT_EQ(v.pixelAspectRatio, Rational(1, 1));
        } else if (s.at("codec_type") == "audio") {
            EXPECT_EQ(t.type, TrackType::Audio);
            const Metadata::Audio a = parseSoundSampleDescription(t.stsd);
            EXPECT_EQ(std::to_string(a.audioChannels), s.at("channels"));
            EXPECT_EQ(std::to_string(a.audioBitDepth), s.at("bits_per_sample"));
            EXPECT_EQ(std::to_string(a.audioSampleRate), s.at("sample_rate"));
            EXPECT_EQ(a.audioCodec, "AES3");
        } else {
            EXPECT_EQ(s.at("codec_tag_string"), "tmcd");
            EXPECT_EQ(t.type, TrackType::Timecode);
            const TimecodeSampleDescription tc = parseTimecodeSampleDescription(t.stsd);
            // Stops here on a zero, as the next line divides by it.
            ASSERT_NE(tc.frameDuration, 0u);
            // Units per second over units per frame gives the frame rate, for example 12800 / 512
            // = 25.
            EXPECT_EQ(tc.timeScale / tc.frameDuration, 25u);
            // The timecode was given with a colon before the frames, which ffmpeg takes as
            // non-drop.
            EXPECT_FALSE(tc.dropFrame);
        }
    }

    // The items are the format tags ffprobe reports, the ones given and ffmpeg's own, less the three that
    // come from ftyp.
    std::map<std::string, std::string> tags;
    // rfind from position 0 can match only at the start, which makes it a prefix test. The four
    // characters cut off are "TAG:".
    for (const auto& [key, value] : format[0])
        if (key.rfind("TAG:", 0) == 0)
            tags[key.substr(4)] = value;
    for (const char* brand : {"major_brand", "minor_version", "compatible_brands"})
        tags.erase(brand);
    std::map<std::string, std::string> texts;
    for (const auto& [key, payload] : movie.items) {
        EXPECT_EQ(payload.type, DataAtomType::Utf8) << key;
        texts[key] = std::string(payload.data.begin(), payload.data.end());
    }
    // Whole maps are compared, so an item too many fails as well as one that is absent.
    EXPECT_EQ(texts, tags);
    // The given values are checked by themselves too, as the maps would also be equal if both
    // lacked them.
    EXPECT_EQ(texts.at("com.ulvo.camera.CameraModel"), "ULVO Test");
    EXPECT_EQ(texts.at("com.ulvo.camera.SupVersion"), "4.2");
}

// Both values hold use_metadata_tags, which makes ffmpeg write the custom keys as items; only the
// second moves moov to the front.
INSTANTIATE_TEST_SUITE_P(
    MoovPlaces, QuicktimeFfmpeg, testing::Values("use_metadata_tags", "+faststart+use_metadata_tags"));

} // namespace

#endif
