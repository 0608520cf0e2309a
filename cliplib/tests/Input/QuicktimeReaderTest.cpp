// The QuickTime reader over ffmpeg-made clips and hand-built files.
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/Input/QuicktimeReader.h"
#include "DalvLib/Input/QuicktimeSource.h"

#include "Input/InputTestSupport.h"
#include "Input/QuicktimeBytes.h"
#include "Input/QuicktimeMovieWriter.h"
#include "Metadata/Sdk/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

using namespace DalvLib;
using namespace DalvLib::Input;
using namespace DalvLib::Testing;

namespace {

TEST(QuicktimeReader, EmptyPathFails)
{
    // An empty path has its own code and message, apart from the INVALID_STATE of a path that
    // cannot be opened.
    EXPECT_DALV_ERROR(QuicktimeReader(""), FILE_IO_ERROR, "QuicktimeReader: file path is empty");

}

struct UnreadablePath {
    const char* name;
    const char* relative; // under a scratch folder
    const char* systemText;
};

class QuicktimeReaderUnreadable : public testing::TestWithParam<UnreadablePath> { };

// The file reader's reason, never "no 'trak' atoms found".
TEST_P(QuicktimeReaderUnreadable, ReportsWhyTheFileCannotBeRead)
{
    ScratchDir dir("quicktime_unreadable");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // The FileAsFolder case then uses it as a folder name and gets a different reason than a
    // missing file.
    std::ofstream(dir / "plain") << "a file, not a folder";
    const std::string path = dir / GetParam().relative;
    EXPECT_DALV_ERROR(QuicktimeReader{path}, INVALID_STATE,
        "Can't seekg, file not open. FileReader '" + path + "': " + GetParam().systemText);
}

// The hex escape ends at g, which is no hex digit, so the literal needs no split. The two bytes
// outside ASCII have to come back unchanged in the message.
INSTANTIATE_TEST_SUITE_P(Paths, QuicktimeReaderUnreadable,
    testing::Values(UnreadablePath{"MissingFile", "gone.mov", "No such file or directory"},
        UnreadablePath{"MissingFolder", "T\xc3\xa5g/clip.mov", "No such file or directory"},
        UnreadablePath{"FileAsFolder", "plain/inner.mov", "Not a directory"}),
    [](const testing::TestParamInfo<UnreadablePath>& info) { return std::string(info.param.name); });

TEST(QuicktimeReader, FileWithoutTracksIsWalkedToItsEnd)
{
    // Two atoms of 12 and 20 bytes: the walk has to step over both and stop exactly at the end of
    // the file.
    MemoryFile file(concat({atom("free", zeros(4)), atom("skip", zeros(12))}));
    EXPECT_DALV_ERROR(QuicktimeReader(file.path()), QUICKTIME_ERROR, "Quicktime reader error: no 'trak' atoms found.");
    // A size of 0 means that the atom runs to the end of the file. Taken as a plain length it
    // would not move the walk forward.
    MemoryFile sizeZero(concat({atom("free", zeros(4)), atomWithSize("mdat", 0, zeros(16))}));
    EXPECT_DALV_ERROR(QuicktimeReader(sizeZero.path()), QUICKTIME_ERROR, "Quicktime reader error: no 'trak' atoms found.");
}

std::vector<ByteVector> smallFrames(std::size_t count)
{
    // Frame i has 16 + i bytes and the seed i, so neighbours differ in length and content and a
    // mix-up of two frames shows. Tests below compute with these sizes: frame 4 has 20 bytes, or
    // 288 with its atom.
    std::vector<ByteVector> frames;
    for (std::size_t i = 0; i < count; ++i)
        frames.push_back(movieFrame(static_cast<std::uint32_t>(16 + i), static_cast<std::uint8_t>(i)));
    return frames;
}

struct Layout {
    bool moovFirst;
    bool co64;
};

class QuicktimeReaderLayout : public testing::TestWithParam<Layout> { };

// stts 6 + 4 gives 10 frames; stsc runs of 3, 3, 2, 2 frames place them chunk by chunk.
TEST_P(QuicktimeReaderLayout, FramesFromSampleTables)
{
    // The chunks hold frames 0-2, 3-5, 6-7 and 8-9. To find frame 7 a reader has to follow the
    // stsc runs to the third chunk and add the sample size of frame 6 to its offset.
    MovieOptions o;
    o.frames = smallFrames(10);
    o.framesPerChunk = {3, 3, 2, 2};
    o.stts = {{6, 1}, {4, 7}};
    o.moovFirst = GetParam().moovFirst;
    o.co64 = GetParam().co64;
    MemoryFile file(writeMovie(o));
    QuicktimeReader reader(file.path());
    ASSERT_EQ(reader.getFrameCount(), 10u);
    // 25 / 1 fits the first stts entry. The last four frames have a duration of 7, which must not
    // change the rate.
    EXPECT_EQ(reader.getFrameRate(), Rational(25, 1));
    EXPECT_EQ(reader.getAudioType(), AudioType::None);
    EXPECT_EQ(reader.getAudioChannelCount(), 0u);
    for (std::uint32_t f = 0; f < 10; ++f) {
        // The size is that of the picture alone: frame 0 gives 16, though its sample in stsz has
        // 284 bytes with the atom.
        ASSERT_EQ(reader.getImageSize(f), o.frames[f].size());
        std::vector<std::uint8_t> image(o.frames[f].size());
        reader.readImage(f, image);
        EXPECT_EQ(image, o.frames[f]) << f;
    }
    // One byte too few here and one too many below: a larger buffer is refused as well, not filled
    // in part.
    std::vector<std::uint8_t> shortBuffer(o.frames[0].size() - 1);
    EXPECT_DALV_ERROR(reader.readImage(0, shortBuffer), QUICKTIME_ERROR,
        "Quicktime reader error: image buffer does not match image size");
    std::vector<std::uint8_t> longBuffer(o.frames[0].size() + 1);
    EXPECT_DALV_ERROR(reader.readImage(0, longBuffer), QUICKTIME_ERROR,
        "Quicktime reader error: image buffer does not match image size");
    DynamicMetadata metadata;
    reader.getDynamicMetadata(9, metadata);
    EXPECT_EQ(metadata.frameNo, 9u);
    EXPECT_EQ(metadata.timecode->value, Timecode::fromFields(1, 0, 0, 9).value);
    // A movie without sound has no channels, so the empty list fits it. For a clip with sound the
    // same call is refused, as OpensThroughTheRegistry checks.
    EXPECT_NO_THROW(reader.readAudio(0, {}));
    std::vector<std::uint8_t> one(4);
    span<std::uint8_t> views[1] = {one};
    EXPECT_DALV_ERROR(reader.readAudio(0, views), QUICKTIME_ERROR,
        "Quicktime reader error: audio data buffer does not match audio track count");
    EXPECT_DALV_ERROR(reader.getAudioDataSize(0, 0), QUICKTIME_ERROR,
        "Quicktime reader error: virtual track number exceeds channel count");
}

INSTANTIATE_TEST_SUITE_P(Files, QuicktimeReaderLayout,
    testing::Values(Layout{false, false}, Layout{true, false}, Layout{false, true}, Layout{true, true}));

TEST(QuicktimeReader, FrameRateIsTimeScaleOverSampleDuration)
{
    struct Row {
        std::uint32_t timeScale;
        std::uint32_t duration;
        Rational rate;
    };
    // 12800 / 512 has to equal 25 / 1, so the tables' raw numbers are not what counts; 24000 /
    // 1001 has no common factor and stays as it is.
    for (const Row& row : {Row{25, 1, {25, 1}}, Row{24000, 1001, {24000, 1001}}, Row{12800, 512, {25, 1}}}) {
        MovieOptions o;
        o.frames = smallFrames(2);
        o.videoTimeScale = row.timeScale;
        o.sampleDuration = row.duration;
        MemoryFile file(writeMovie(o));
        EXPECT_EQ(QuicktimeReader(file.path()).getFrameRate(), row.rate) << row.timeScale;
    }
    MovieOptions o;
    o.frames = smallFrames(2);
    // A duration of 0 would be the divisor of the rate, so the file has to be refused on opening
    // and not at a later call.
    o.sampleDuration = 0;
    MemoryFile file(writeMovie(o));
    EXPECT_DALV_ERROR(QuicktimeReader(file.path()), QUICKTIME_ERROR, "Quicktime reader error: video sample duration is 0");
}

TEST(QuicktimeReader, TimecodeOfFrameHundred)
{
    MovieOptions o;
    o.frames = smallFrames(101);
    o.videoTimeScale = 24;
    // 86400 frames at 24 a second are 3600 seconds, so the clip starts at 01:00:00:00. Frame 100
    // is 4 * 24 + 4 frames later, hence 01:00:04:04.
    o.startTimecodeFrame = 86400;
    o.timecodeScale = 24;
    MemoryFile file(writeMovie(o));
    QuicktimeSource source(file.path());
    const DynamicMetadata metadata = source.getDynamicMetadata(100);
    EXPECT_EQ(metadata.frameNo, 100u);
    EXPECT_EQ(metadata.timecode->value, Timecode::fromFields(1, 0, 4, 4).value);
    // 101 frames are numbered 0 to 100, so 101 is the first number out of range. The source
    // answers with INVALID_ARGUMENT, and the call after it shows that the last frame still works.
    EXPECT_DALV_ERROR(source.getImageSize(101), INVALID_ARGUMENT,
        "QuicktimeSource: no frame 101 could be retrieved. The clip has only 101 frames.");
    EXPECT_NO_THROW(source.getImageSize(100));
}

// The frame's own size field must be at least 8, within its sample and inside the file.
TEST(QuicktimeReader, FrameSizeFieldIsChecked)
{
    // Frame 1 has 17 bytes and its atom 268, so its sample has 285. 0 and 7 are below the 8 bytes
    // of size and identifier, 286 is one byte past the sample, and the last value lies far past
    // the end of the file.
    for (const std::uint32_t size : {0u, 7u, 17u + 268u + 1u, 0xfffffff0u}) {
        MovieOptions o;
        o.frames = smallFrames(2);
        // Only the frame's first four bytes change. The vector keeps its length, so stsz and the
        // chunk offsets stay right and the size field is the one thing wrong.
        setBe32(o.frames[1], 0, size);
        MemoryFile file(writeMovie(o));
        // Opening succeeds and frame 0 reads: the field is checked when its frame is asked for, so
        // one damaged frame does not cost the whole clip.
        QuicktimeReader reader(file.path());
        EXPECT_NO_THROW(reader.getImageSize(0));
        EXPECT_THROW(reader.getImageSize(1), ErrorValue) << size;
    }
}

TEST(QuicktimeReader, FramesWithoutPerFrameAtomsGetTheTemplate)
{
    MovieOptions o;
    o.frames = smallFrames(3);
    // Even without atoms the timecode has to follow the frame: start 90000 plus 2 at 25 a second
    // is 01:00:00:02.
    o.perFrameAtoms = false;
    MemoryFile file(writeMovie(o));
    QuicktimeReader reader(file.path());
    DynamicMetadata metadata;
    reader.getDynamicMetadata(2, metadata);
    EXPECT_EQ(metadata.frameNo, 2u);
    EXPECT_EQ(metadata.timecode->value, Timecode::fromFields(1, 0, 0, 2).value);
}

// The Pelta row has the same version and unit as the EncoderV3 row and differs in the model name,
// so a reader cannot choose the layout by the version alone.
struct FrameAtomCase {
    const char* name;
    FrameAtomLayout layout;
    const char* cameraModel;
    std::optional<std::int32_t> version; // the DynamicMetadataVersion item
    // Adds a UnitPreference item. The focus distance is then expected in the imperial field and
    // the metric one has to be empty; without it, the other way round.
    bool imperial;
};

class QuicktimeReaderFrameAtoms : public testing::TestWithParam<FrameAtomCase> { };

// The clip's items pick the layout of every frame's atom; typed items fill the template and the static sets.
TEST_P(QuicktimeReaderFrameAtoms, LayoutChosenByTheItems)
{
    const FrameAtomCase& c = GetParam();
    MovieOptions o;
    o.frames = smallFrames(3);
    // Overwrites the default model instead of appending one, so the clip has a single CameraModel
    // item.
    o.items[0] = {"com.ulvo.camera.CameraModel", c.cameraModel};
    if (c.version)
        o.items.push_back(movieInt32("com.ulvo.camera.DynamicMetadataVersion", *c.version));
    if (c.imperial)
        o.items.push_back({"com.ulvo.camera.UnitPreference", "imperial"});
    o.items.push_back(movieInt32("com.ulvo.camera.WhiteBalanceKelvin", 5600));
    o.items.push_back(movieInt32("com.ulvo.camera.ExposureIndexAsa", 800));
    // Stored as an unsigned number but expected below as the text 123456789.
    o.items.push_back(movieUInt32("com.apple.finalcutstudio.media.uuid", 123456789));
    // focusDistance and roll change with the frame, so an atom taken from the wrong frame is
    // noticed. The other values are constant and test the offsets.
    for (std::uint32_t f = 0; f < 3; ++f) {
        FrameAtomFields fields;
        fields.focusDistance = 1000 + f;
        fields.focalLength = 50;
        fields.iris = 280;
        fields.focusScaleEncoder = 11;
        fields.focusMotorEncoder = 12;
        fields.posX = 7;
        fields.roll = 9 + f;
        o.frameAtoms.push_back(frameAtom(c.layout, fields));
    }
    MemoryFile file(writeMovie(o));
    // Set up before the reader, so that warnings given while the clip opens are caught too. The
    // check at the end wants none.
    DalvLibTest::LogCapture log;
    QuicktimeReader reader(file.path());
    EXPECT_EQ(reader.getStaticMetadata().clipInfo.clipUMID, "123456789");
    EXPECT_EQ(reader.getStaticMetadata().sensorState.exposureIndex, 800);
    const bool encoders = c.layout != FrameAtomLayout::Basic;
    const bool pelta = c.layout == FrameAtomLayout::Pelta;
    for (std::uint32_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        DynamicMetadata m;
        reader.getDynamicMetadata(f, m);
        EXPECT_EQ(m.frameNo, f);
        EXPECT_EQ(m.timecode->value, Timecode::fromFields(1, 0, 0, f).value);
        EXPECT_EQ(m.whiteBalance.colorTemperature, 5600);
        EXPECT_EQ(m.sensorState.exposureIndex, 800);
        const Metadata::LensState& lens = m.lensState;
        EXPECT_EQ(c.imperial ? lens.lensFocusDistanceImperial : lens.lensFocusDistanceMetric, 1000 + f);
        EXPECT_FALSE(c.imperial ? lens.lensFocusDistanceMetric : lens.lensFocusDistanceImperial);
        EXPECT_EQ(lens.lensFocalLength, 50);
        EXPECT_EQ(lens.lensIris, 280);
        if (encoders) {
            // The same 11 and 12 are expected from the three layouts with encoders, although Pelta
            // stores the motor value first. A reader that misses this would return them swapped.
            EXPECT_EQ(lens.lensScaleRawEncoderValueFocus, 11);
            EXPECT_EQ(lens.lensMotorRawEncoderValueFocus, 12);
        } else {
            EXPECT_FALSE(lens.lensScaleRawEncoderValueFocus);
        }
        ASSERT_TRUE(m.positional.orientation);
        EXPECT_EQ(m.positional.orientation->roll, 9.0 + f);
        if (pelta) {
            // posX was set to 7 here too, but frameAtom leaves it out in Pelta. The position has
            // to be absent, not read as zeros.
            EXPECT_FALSE(m.positional.position);
        } else {
            ASSERT_TRUE(m.positional.position);
            EXPECT_EQ(m.positional.position->posXCoordinate, 7.0);
        }
    }
    EXPECT_TRUE(log.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, QuicktimeReaderFrameAtoms,
    testing::Values(FrameAtomCase{"Basic", FrameAtomLayout::Basic, "ULVO Test", std::nullopt, false},
        FrameAtomCase{"EncoderV2", FrameAtomLayout::EncoderV2, "ULVO Test", 2, false},
        FrameAtomCase{"EncoderV3", FrameAtomLayout::EncoderV3, "ULVO Test", 3, true},
        FrameAtomCase{"Pelta", FrameAtomLayout::Pelta, "ULVO PELTA", 3, true}),
    [](const testing::TestParamInfo<FrameAtomCase>& info) { return std::string(info.param.name); });

// A frame followed by bytes: its size field, "icpf", a count from seed, then the given bytes.
ByteVector frameWith(std::uint32_t size, std::uint8_t seed, const ByteVector& after)
{
    // The size field counts the frame alone. With the writer's own atoms switched off, after
    // becomes part of the same sample, which lets a test place an atom of its own making behind
    // the frame.
    return concat({movieFrame(size, seed), after});
}

// Declared ahead because a case below uses it before its definition. The default rate stands only
// here, since C++ allows a default argument once in a scope.
MovieAudioTrack audioTrack(
    std::uint16_t channels, std::uint16_t bits, std::vector<std::uint32_t> chunks, std::uint32_t rate = 48000);

struct FrameAtomPlace {
    const char* name;
    // A plain function pointer, to which a lambda converts only without captures. The movie is
    // built when the test calls it, not while the parameter list is set up.
    MovieOptions (*movie)();
    // Needs one entry for each frame of the movie: true where the atom has to be used, false where
    // the frame gets the template.
    std::vector<bool> counted; // frame by frame
};

class QuicktimeReaderFrameAtomPlace : public testing::TestWithParam<FrameAtomPlace> { };

// The atom after a frame counts only inside the mdat, 260 content bytes long and clear of every other frame
// and audio chunk; in each case below only one of these rules refuses it. Refused frames get the template
// with frame number and timecode, and the clip warns once.
TEST_P(QuicktimeReaderFrameAtomPlace, AtomCountsOnlyWhereItCanBelongToTheFrame)
{
    const FrameAtomPlace& place = GetParam();
    const MovieOptions o = place.movie();
    MemoryFile file(writeMovie(o));
    DalvLibTest::LogCapture log;
    QuicktimeReader reader(file.path());
    ASSERT_EQ(reader.getFrameCount(), place.counted.size());
    // Reading the frames twice gives a second warning the chance to show, and checks that an atom
    // is judged the same way again.
    for (int pass = 0; pass < 2; ++pass)
        for (std::uint32_t f = 0; f < place.counted.size(); ++f) {
            DynamicMetadata m;
            reader.getDynamicMetadata(f, m);
            EXPECT_EQ(m.frameNo, f);
            EXPECT_EQ(m.timecode->value, Timecode::fromFields(1, 0, 0, f).value);
            // The basic layout always gives a position; the template has none.
            EXPECT_EQ(m.positional.position.has_value(), place.counted[f]) << "frame " << f;
            if (!place.counted[f]) {
                // The default items add nothing to the template, so it equals a default
                // DynamicMetadata. Comparing the whole object catches single values that leak in
                // from bytes that are no atom. The timecode is copied because it was checked
                // above.
                DynamicMetadata expected;
                expected.frameNo = f;
                expected.timecode = m.timecode;
                EXPECT_EQ(m, expected) << "frame " << f;
            }
        }
    const bool anyRefused = std::find(place.counted.begin(), place.counted.end(), false) != place.counted.end();
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), anyRefused ? 1u : 0u);
    if (anyRefused) {
        EXPECT_EQ(entries[0].level, LogLevel::Warning);
        EXPECT_EQ(entries[0].message, "[DalvLib] Quicktime reader: frames carry no per-frame metadata atom.");
    }
}

INSTANTIATE_TEST_SUITE_P(Places, QuicktimeReaderFrameAtomPlace,
    testing::Values(FrameAtomPlace{"WholeAtomAfterEveryFrame",
                        [] {
                            MovieOptions o;
                            o.frames = smallFrames(3);
                            return o;
                        },
                        {true, true, true}},
        // Frames of 300 bytes back to back: frame 1 reads like an atom of 300 bytes after frame 0; after
        // frame 1 come the timecode sample (90000 reads as a size) and the end of the mdat.
        FrameAtomPlace{"NextFrameOrEndOfMdatFollows",
            [] {
                MovieOptions o;
                o.frames = {movieFrame(300, 0), movieFrame(300, 1)};
                o.perFrameAtoms = false;
                return o;
            },
            {false, false}},
        FrameAtomPlace{"AtomSizeBelow260ContentBytes",
            [] {
                MovieOptions o;
                // Frame 0's atom has its 260 content bytes but claims a size of 200, and the claim
                // is what counts. Frame 1 has a proper atom of 268 bytes and is accepted, so a
                // refusal concerns one frame and not the clip.
                o.frames = {frameWith(16, 0, atomWithSize("udmd", 200, zeros(260))),
                    frameWith(17, 1, atom("udmd", zeros(260)))};
                o.perFrameAtoms = false;
                return o;
            },
            {false, true}},
        FrameAtomPlace{"AtomPastTheEndOfTheMdat",
            [] {
                MovieOptions o;
                o.frames = {movieFrame(300, 0)};
                o.perFrameAtoms = false;
                // With the moov first the mdat ends the file, so only the 4 bytes of the timecode
                // sample follow the frame.
                o.moovFirst = true;
                return o;
            },
            {false}},
        // The track's first bytes read as a size far above 268.
        FrameAtomPlace{"AudioChunkFollows",
            [] {
                MovieOptions o;
                o.frames = {movieFrame(300, 0)};
                o.perFrameAtoms = false;
                // The track has 1920 * 4 = 7680 bytes, so 268 bytes after the frame still lie
                // inside the mdat. Its first four bytes are 0, 7, 14 and 21, which read as 462357.
                o.audio = {audioTrack(2, 16, {1920})};
                return o;
            },
            {false}},
        // Frame 0's stsz size runs over frame 1 and its atom.
        FrameAtomPlace{"AtomInsideAnEarlierFramesSample",
            [] {
                MovieOptions o;
                o.frames = smallFrames(2);
                // 569 bytes, given for frame 0 alone; frame 1 keeps its own 285. Frame 0's atom
                // lies in bytes 16 to 283 and counts, while frame 1's atom lies inside the sample
                // that frame 0 claims.
                o.sampleSizes = {16 + 268 + 17 + 268};
                return o;
            },
            {true, false}}),
    [](const testing::TestParamInfo<FrameAtomPlace>& info) { return std::string(info.param.name); });

MovieAudioTrack audioTrack(
    std::uint16_t channels, std::uint16_t bits, std::vector<std::uint32_t> chunks, std::uint32_t rate)
{
    MovieAudioTrack t;
    t.channels = channels;
    t.bits = bits;
    t.sampleRate = rate;
    t.chunkSampleFrames = std::move(chunks);
    std::uint64_t frames = 0;
    for (std::uint32_t n : t.chunkSampleFrames)
        frames += n;
    t.data.resize(frames * channels * (bits / 8));
    // i * 7 alone repeats after 256 bytes. i / 251 adds a step every 251 bytes, so neighbouring
    // blocks differ and data read from a wrong place is likely to show. Byte 251 is 1757 + 1 =
    // 1758, or 222 in eight bits.
    for (std::size_t i = 0; i < t.data.size(); ++i)
        t.data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return t;
}

// Four channels of 24 bits at 48 kHz over 53 frames at 25 fps: 1,920 sample frames each, the last 160;
// frame 1 starts 100 bytes before the end of the first chunk.
TEST(QuicktimeReaderAudio, FourChannelSplitWithShortLastFrame)
{
    MovieOptions o;
    o.frames = smallFrames(53);
    // (46080 - 100) / 12 + 1 = 3832 sample frames. Frame 1 covers 1920 to 3839, so it takes 1912
    // from the first chunk and its last 8 from the second, and the reader has to join them. The
    // total of 100000 is 52 * 1920 + 160, which makes frame 52 the short one.
    const std::uint32_t firstChunk = (1920 * 12 * 2 - 100) / 12 + 1;
    o.audio = {audioTrack(4, 24, {firstChunk, 100000 - firstChunk})};
    MemoryFile file(writeMovie(o));
    QuicktimeReader reader(file.path());
    ASSERT_EQ(reader.getAudioChannelCount(), 4u);
    EXPECT_EQ(reader.getAudioType(), AudioType::Pcm);
    EXPECT_EQ(reader.getAudioDataSize(0, 0), 5760u);
    EXPECT_EQ(reader.getAudioDataSize(52, 3), 480u);
    const ByteVector& data = o.audio[0].data;
    for (const std::uint32_t frame : {0u, 1u, 52u}) {
        std::vector<std::vector<std::uint8_t>> channels;
        for (std::uint32_t c = 0; c < 4; ++c)
            channels.emplace_back(reader.getAudioDataSize(frame, c));
        std::vector<span<std::uint8_t>> views(channels.begin(), channels.end());
        reader.readAudio(frame, views);
        // A sample frame has 4 * 3 = 12 bytes, so sample k of channel c starts at (frame * 1920 +
        // k) * 12 + c * 3. For frame 1, channel 2, sample 0 that is 23040 + 6 = 23046.
        for (std::uint32_t c = 0; c < 4; ++c)
            for (std::size_t k = 0; k < channels[c].size() / 3; ++k)
                for (std::size_t i = 0; i < 3; ++i)
                    ASSERT_EQ(channels[c][k * 3 + i], data[(std::size_t{frame} * 1920 + k) * 12 + c * 3 + i])
                        << frame << " " << c << " " << k;
        // Reading one channel alone has to give the same bytes as splitting the four at once.
        std::vector<std::uint8_t> single(channels[2].size());
        reader.readAudioChannel(frame, 2, single);
        EXPECT_EQ(single, channels[2]);
    }
    // One byte short of the 160 * 3 = 480 that a channel has in frame 52.
    std::vector<std::uint8_t> wrong(479);
    EXPECT_DALV_ERROR(reader.readAudioChannel(52, 0, wrong), QUICKTIME_ERROR,
        "Quicktime reader error: audio buffer not set up correctly");
}

// An empty audio list asks for no audio: image and metadata come, nothing is checked against the tracks.
TEST(QuicktimeReaderAudio, ReadFrameWithoutAudioBuffersSkipsTheSound)
{
    MovieOptions o;
    o.frames = smallFrames(3);
    o.audio = {audioTrack(2, 16, {3 * 1920}), audioTrack(2, 16, {3 * 1920})};
    MemoryFile file(writeMovie(o));
    QuicktimeReader reader(file.path());
    ASSERT_EQ(reader.getAudioChannelCount(), 4u);
    for (std::uint32_t frame = 0; frame < 3; ++frame) {
        std::vector<std::uint8_t> image(reader.getImageSize(frame));
        DynamicMetadata metadata;
        // readFrame accepts the empty list although the clip has four channels. readAudio refuses
        // it for a clip with sound, so the two calls must not be made to share that check.
        ASSERT_NO_THROW(reader.readFrame(frame, image, {}, metadata)) << frame;
        EXPECT_EQ(image, o.frames[frame]) << frame;
        EXPECT_EQ(metadata.frameNo, frame);
    }
    // A list of the wrong length is still refused.
    std::vector<std::uint8_t> one(reader.getAudioDataSize(0, 0));
    // One buffer for four channels: the exception holds for the empty list only.
    std::vector<span<std::uint8_t>> views{one};
    std::vector<std::uint8_t> image(reader.getImageSize(0));
    DynamicMetadata metadata;
    EXPECT_DALV_ERROR(reader.readFrame(0, image, views, metadata), QUICKTIME_ERROR,
        "Quicktime reader error: audio data buffer does not match audio track count");
}

TEST(QuicktimeReaderAudio, TwoPlusOneChannelsAndDifferentRatesRefused)
{
    MovieOptions o;
    o.frames = smallFrames(2);
    // 3840 sample frames are two video frames of 1920, so at 16 bits each channel gets 3840 bytes
    // for frame 0.
    o.audio = {audioTrack(2, 16, {3840}), audioTrack(1, 16, {3840})};
    MemoryFile file(writeMovie(o));
    QuicktimeReader reader(file.path());
    ASSERT_EQ(reader.getAudioChannelCount(), 3u);
    EXPECT_EQ(reader.getStaticMetadata().audio->audioChannels, 3);
    std::vector<std::vector<std::uint8_t>> channels(3, std::vector<std::uint8_t>(3840));
    std::vector<span<std::uint8_t>> views(channels.begin(), channels.end());
    reader.readAudio(0, views);
    // sowt: samples stay as stored; channel 2 is the second track's only channel.
    EXPECT_EQ(channels[0][0], o.audio[0].data[0]);
    // A stereo sample frame has 4 bytes, so the second channel starts at byte 2. A mono sample
    // frame has 2, so byte 2 of channel 2 is also byte 2 of its track, the start of the second
    // sample.
    EXPECT_EQ(channels[1][0], o.audio[0].data[2]);
    EXPECT_EQ(channels[2][2], o.audio[1].data[2]);

    // Only the rate differs from the track that was accepted above, and that is enough to refuse
    // the file on opening.
    o.audio[1] = audioTrack(1, 16, {3840}, 44100);
    MemoryFile other(writeMovie(o));
    EXPECT_DALV_ERROR(QuicktimeReader(other.path()), QUICKTIME_ERROR,
        "Quicktime reader error: quicktime contains at least two audio tracks with different audio metadata");
}

// Channels are counted over all tracks in 16 bits by every clip source: tracks that together have more are
// refused (a count that wraps would number the channels one way in the source and another in the reader, and
// each channel's name and size is a vector entry). Tracks without chunks cost the file a few bytes a track.
TEST(QuicktimeReaderAudio, TracksOfMoreThan65535ChannelsTogetherAreRefused)
{
    struct Case {
        std::vector<std::uint16_t> tracks;
        bool opens;
    };
    // 65535 is the last sum that opens: 65534 + 1 does, while 65535 + 1 = 65536 would be 0 in 16
    // bits and is refused. The last row goes far past the limit with 40 * 65535 = 2621400.
    for (const Case& c : {Case{{0xFFFF}, true}, Case{{0xFFFE, 1}, true}, Case{{0xFFFF, 1}, false},
             Case{{0xFFFF, 0xFFFF}, false}, Case{std::vector<std::uint16_t>(40, 0xFFFF), false}}) {
        SCOPED_TRACE(::testing::PrintToString(c.tracks.size()) + " tracks, the first of " +
                     std::to_string(c.tracks[0]));
        MovieOptions o;
        o.frames = smallFrames(2);
        for (const std::uint16_t channels : c.tracks)
            o.audio.push_back(audioTrack(channels, 16, {}));
        MemoryFile file(writeMovie(o));
        // Wider than 16 bits, so that the expected count cannot wrap itself.
        std::uint64_t sum = 0;
        for (const std::uint16_t channels : c.tracks)
            sum += channels;
        if (!c.opens) {
            // Reader and source have to refuse with the same text; neither may open what the other
            // turns away.
            EXPECT_DALV_ERROR(QuicktimeReader(file.path()), QUICKTIME_ERROR,
                "Quicktime reader error: the audio tracks have more than 65535 channels");
            EXPECT_DALV_ERROR(QuicktimeSource(file.path()), QUICKTIME_ERROR,
                "Quicktime reader error: the audio tracks have more than 65535 channels");
            continue;
        }
        QuicktimeReader reader(file.path());
        EXPECT_EQ(reader.getAudioChannelCount(), sum);
        QuicktimeSource source(file.path());
        EXPECT_EQ(source.getAudioChannelCount(), sum);
    }
}

// 16-bit stereo L0 R0 L1 R1: little-endian stays, big-endian is swapped.
TEST(QuicktimeReaderAudio, ByteOrderFromTheDataFormat)
{
    for (const char* format : {"sowt", "twos"}) {
        MovieOptions o;
        o.frames = smallFrames(1);
        o.audio = {audioTrack(2, 16, {1920})};
        o.audio[0].format = format;
        MemoryFile file(writeMovie(o));
        QuicktimeReader reader(file.path());
        std::vector<std::vector<std::uint8_t>> channels(2, std::vector<std::uint8_t>(3840));
        std::vector<span<std::uint8_t>> views(channels.begin(), channels.end());
        reader.readAudio(0, views);
        // Track bytes 0-1 are L0, 2-3 R0, 4-5 L1 and 6-7 R1. channels[1][2] is therefore the first
        // byte of R1: byte 6 for sowt and, swapped, byte 7 for twos. The output is little-endian
        // for both.
        const ByteVector& d = o.audio[0].data;
        const bool swap = std::string(format) == "twos";
        EXPECT_EQ(channels[0][0], swap ? d[1] : d[0]) << format;
        EXPECT_EQ(channels[0][1], swap ? d[0] : d[1]) << format;
        EXPECT_EQ(channels[1][2], swap ? d[7] : d[6]) << format;
    }
}

// One frame a day and a half: 6.2e9 sample frames of 4 bytes a video frame, far more than the track and
// the file hold. The size fails before any caller allocates buffers of it.
TEST(QuicktimeReaderAudio, FrameAudioBeyondTheTrackFailsAtItsSize)
{
    MovieOptions o;
    o.frames = smallFrames(2);
    o.videoTimeScale = 1;
    // 129600 * 48000 = 6220800000 sample frames, which does not fit 32 bits. The arithmetic has to
    // be wider, or a wrapped, smaller number could pass for a real size. The track holds 3840.
    o.sampleDuration = 129600;
    o.audio = {audioTrack(2, 16, {3840})};
    MemoryFile file(writeMovie(o));
    QuicktimeReader reader(file.path());
    EXPECT_DALV_ERROR(reader.getAudioDataSize(0, 0), QUICKTIME_ERROR,
        "Quicktime reader error: audio offsets chunk 1 could not be found");
    EXPECT_DALV_ERROR(reader.getAudioDataSizes(0), QUICKTIME_ERROR,
        "Quicktime reader error: audio offsets chunk 1 could not be found");
    // The last frame holds what is left: nothing after frame 0's share.
    EXPECT_EQ(reader.getAudioDataSize(1, 0), 0u);
}

TEST(QuicktimeReaderAudio, SampleSizeMustBeOneOrTheSampleFrame)
{
    // Two channels of 16 bits make a sample frame of 4 bytes, so 1 and 4 are both accepted and
    // give the same 1920 * 2 = 3840 bytes a channel. 2 is the sample of one channel and fits
    // neither form.
    for (const std::uint32_t size : {1u, 4u, 2u}) {
        MovieOptions o;
        o.frames = smallFrames(1);
        o.audio = {audioTrack(2, 16, {1920})};
        o.audio[0].sampleSize = size;
        MemoryFile file(writeMovie(o));
        if (size == 2)
            EXPECT_DALV_ERROR(QuicktimeReader(file.path()), QUICKTIME_ERROR,
                "Quicktime reader error: only PCM audio supported.");
        else
            EXPECT_EQ(QuicktimeReader(file.path()).getAudioDataSize(0, 0), 3840u);
    }
}

// A run of getAllDynamicMetadata that fails at frame 4 of 10 leaves no cache: every frame is read from the
// file again, so the clip recovers once frame 4 reads.
TEST(QuicktimeSource, FailedMetadataRunInstallsNoCache)
{
    ScratchDir dir("quicktime_source");
    MovieOptions o;
    o.frames = smallFrames(10);
    MovieLayout layout;
    const ByteVector good = writeMovie(o, &layout);
    ByteVector damaged = good;
    // 7 is below the 8 bytes of a frame's size and identifier, so frame 4 cannot be read; nothing
    // else differs from good. Its 20 bytes and the atom's 268 give the 288 in the message.
    setBe32(damaged, layout.frameOffsets.at(4), 7);
    const std::string path = dir / "clip.mov";
    writeFile(path, damaged);
    QuicktimeSource source(path);
    const DynamicMetadata third = source.getDynamicMetadata(2);
    const std::string frameFour = "Quicktime reader error: frame 4 has size 7 in a sample of 288 bytes";
    EXPECT_DALV_ERROR(source.getAllDynamicMetadata(CancellationToken{}), QUICKTIME_ERROR, frameFour);
    // After the failed run the frames before and after the bad one still come, and frame 4 reports
    // its own error again.
    EXPECT_EQ(source.getDynamicMetadata(2), third);
    EXPECT_EQ(source.getDynamicMetadata(9).frameNo, 9u);
    EXPECT_DALV_ERROR(source.getDynamicMetadata(4), QUICKTIME_ERROR, frameFour);
    // The count gives frame 4's error too, not a number taken from the sample tables.
    EXPECT_DALV_ERROR(source.getMetadataFrameCount(), QUICKTIME_ERROR, frameFour);

    // The source stays open across the rewrite. Both versions have the same length and differ in
    // one size field, so the tables it has read still fit the file, and frame 4 has to come from
    // the new bytes.
    writeFile(path, good);
    EXPECT_EQ(source.getDynamicMetadata(4).frameNo, 4u);
    const std::vector<DynamicMetadata> all = source.getAllDynamicMetadata(CancellationToken{});
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[2], third);
    EXPECT_EQ(source.getMetadataFrameCount(), 10u);
}

#ifndef DALV_NO_INTEROP_TESTS

bool haveFfmpeg()
{
    // The shell's command -v exits with 0 only when it finds the program.
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

bool haveFfprobe()
{
    return std::system("command -v ffprobe >/dev/null 2>&1") == 0;
}

// A command's standard output without its last line break.
std::string output(const std::string& command)
{
    // Stays empty if the pipe cannot be opened. Only standard output is read and the exit status
    // is dropped, so a failed command shows as an empty or short text where the caller compares
    // it.
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    // A file that cannot be opened gives an empty vector and no error, so the callers' checks on
    // sizes have to catch it.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// seconds has to cover three frames at the rate: 0.12 * 25 = 3, and 0.125 * 24000 / 1001 is just
// under 3. samplesFirst is 48000 divided by the rate: 1920 at 25, and 48000 * 1001 / 24000 = 2002.
struct FfmpegClip {
    const char* rate;       // lavfi rate
    const char* audioCodec; // both tracks
    const char* movflags;
    const char* seconds;        // three frames
    std::uint32_t samplesFirst; // samples per frame of frame 0
};

class QuicktimeReaderFfmpeg : public testing::TestWithParam<FfmpegClip> { };

// Three frames of ProRes and two stereo tracks; pictures and every channel match ffmpeg's own stream copy
// and s24le/s16le decode.
TEST_P(QuicktimeReaderFfmpeg, FramesAndChannelsMatchFfmpeg)
{
    if (!haveFfmpeg() || !haveFfprobe())
        GTEST_SKIP() << "ffmpeg or ffprobe not installed (scripts/install-deps.sh installs them)";
    const FfmpegClip& clip = GetParam();
    ScratchDir dir("quicktime_reader");
    const std::string path = dir / "clip.mov";
    // The timecode, the encoder name and use_metadata_tags have to stay: QuicktimeSourceRefuses
    // shows that a clip lacking one of them is refused. Tones of 440 and 880 Hz tell the two
    // tracks apart.
    const std::string make = std::string("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=")
        + clip.rate
        + " -f lavfi -i sine=frequency=440:sample_rate=48000 -f lavfi -i sine=frequency=880:sample_rate=48000"
          " -map 0:v -map 1:a -map 2:a -t " + std::string(clip.seconds) + " -c:v prores_ks -profile:v 3 -c:a " + clip.audioCodec
        + " -ac 2 -timecode 01:00:00:00 -metadata:s:v:0 encoder=\"Apple ProRes 422 HQ\""
          " -metadata com.ulvo.camera.CameraModel=\"ULVO Test\" -metadata com.ulvo.camera.SupVersion=4.2"
          " -metadata com.ulvo.camera.CameraSerialNumber=K2 -metadata com.ulvo.camera.CameraIndex=A"
          " -metadata com.ulvo.camera.CameraClipName=A001 -movflags " + clip.movflags + " '" + path + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    // The stream copy writes the pictures one after another without a container, so each starts
    // where the one before it ends. pictureAt follows that.
    const std::string video = dir / "video.raw";
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -i '" + path + "' -map 0:v -c copy -f rawvideo '"
                           + video + "'").c_str()), 0);
    // For pcm_s16be the reference is s16le as well: the reader hands out little-endian samples
    // whatever the order in the file, and both sides have to agree.
    const bool wide = std::string(clip.audioCodec).find("24") != std::string::npos;
    const std::string pcmFormat = wide ? "s24le" : "s16le";
    std::vector<std::vector<std::uint8_t>> tracks;
    for (int t = 0; t < 2; ++t) {
        const std::string out = dir / ("audio" + std::to_string(t) + ".raw");
        ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -i '" + path + "' -map 0:a:" + std::to_string(t)
                               + " -f " + pcmFormat + " '" + out + "'").c_str()), 0);
        tracks.push_back(fileBytes(out));
    }

    QuicktimeReader reader(path);
    const std::string probed = output("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                      "stream=nb_read_packets -of csv=p=0 '"
        + path + "'");
    EXPECT_EQ(std::to_string(reader.getFrameCount()), probed);
    ASSERT_EQ(reader.getFrameCount(), 3u);
    EXPECT_EQ(reader.getAudioType(), AudioType::Pcm);
    ASSERT_EQ(reader.getAudioChannelCount(), 4u);
    const std::vector<std::uint8_t> pictures = fileBytes(video);
    const std::uint32_t b = wide ? 3 : 2;
    std::size_t pictureAt = 0;
    std::uint64_t sampleAt = 0;
    for (std::uint32_t frame = 0; frame < 3; ++frame) {
        std::vector<std::uint8_t> image(reader.getImageSize(frame));
        std::vector<std::vector<std::uint8_t>> channels;
        for (std::uint32_t c = 0; c < 4; ++c)
            channels.emplace_back(reader.getAudioDataSize(frame, c));
        std::vector<span<std::uint8_t>> views(channels.begin(), channels.end());
        DynamicMetadata metadata;
        reader.readFrame(frame, image, views, metadata);
        // Checked first, because the comparison on the next line would otherwise read past the end
        // of pictures.
        ASSERT_LE(pictureAt + image.size(), pictures.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), pictures.begin() + static_cast<std::ptrdiff_t>(pictureAt)));
        pictureAt += image.size();
        EXPECT_EQ(metadata.frameNo, frame);
        ASSERT_TRUE(metadata.timecode);
        // Adding the frame to the value works here because three frames cause no carry into the
        // seconds.
        EXPECT_EQ(metadata.timecode->value, Timecode::fromFields(1, 0, 0, 0).value + frame);
        if (frame == 0) {
            EXPECT_EQ(channels[0].size(), clip.samplesFirst * b);
        }
        const std::uint64_t m = channels[0].size() / b;
        for (std::uint32_t c = 0; c < 4; ++c) {
            // Channels are numbered across the tracks: 0 and 1 belong to the first, 2 and 3 to the
            // second, so c / 2 is the track and c % 2 the side. The decoded file is interleaved,
            // hence the factor 2 in the index below.
            const std::vector<std::uint8_t>& pcm = tracks[c / 2];
            ASSERT_LE((sampleAt + m) * 2 * b, pcm.size());
            for (std::uint64_t k = 0; k < m; ++k)
                for (std::uint32_t i = 0; i < b; ++i)
                    ASSERT_EQ(channels[c][k * b + i], pcm[((sampleAt + k) * 2 + c % 2) * b + i])
                        << "frame " << frame << " channel " << c << " sample " << k;
        }
        // Each frame has to go on where the one before stopped, so a gap or an overlap makes the
        // next comparison fail.
        sampleAt += m;
        std::vector<std::uint8_t> one(channels[3].size());
        reader.readAudioChannel(frame, 3, one);
        EXPECT_EQ(one, channels[3]);
    }
    // Nothing may be left over, neither pictures nor samples. At 24000/1001, 0.125 s has 6000
    // samples, so the last frame gets 6000 - 2 * 2002 = 1996.
    EXPECT_EQ(pictureAt, pictures.size());
    // The last frame holds what is left of every track.
    EXPECT_EQ(sampleAt * 2 * b, tracks[0].size());
    EXPECT_EQ(sampleAt * 2 * b, tracks[1].size());
}

// faststart puts the moov before the mdat, so both orders are covered with files that writeMovie
// did not make.
INSTANTIATE_TEST_SUITE_P(Clips, QuicktimeReaderFfmpeg,
    testing::Values(FfmpegClip{"25", "pcm_s24le", "use_metadata_tags", "0.12", 1920},
        FfmpegClip{"24000/1001", "pcm_s24le", "+faststart+use_metadata_tags", "0.125", 2002},
        FfmpegClip{"25", "pcm_s16be", "use_metadata_tags", "0.12", 1920},
        FfmpegClip{"25", "pcm_s16le", "+faststart+use_metadata_tags", "0.12", 1920}));

// A three-frame clip at 25 fps with two stereo 24-bit tracks; the parts may be left out one at a time.
struct ClipOptions {
    bool timecode = true;
    bool encoderName = true;
    bool metadataTags = true;
    const char* audioCodec = "pcm_s24le";
};

std::string makeClip(const ScratchDir& dir, const ClipOptions& o)
{
    const std::string path = dir / "clip.mov";
    std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25"
                       " -f lavfi -i sine=frequency=440:sample_rate=48000 -f lavfi -i sine=frequency=880:sample_rate=48000"
                       " -map 0:v -map 1:a -map 2:a -t 0.12 -c:v prores_ks -profile:v 3 -ac 2 -c:a ";
    make += o.audioCodec;
    if (o.timecode)
        make += " -timecode 01:00:00:00";
    // Without this ffmpeg stores a name of its own, which the DefaultCompressorName case depends
    // on.
    if (o.encoderName)
        make += " -metadata:s:v:0 encoder=\"Apple ProRes 422 HQ\"";
    make += " -metadata com.ulvo.camera.CameraModel=\"ULVO Test\" -metadata com.ulvo.camera.SupVersion=4.2"
            " -metadata com.ulvo.camera.CameraSerialNumber=K2 -metadata com.ulvo.camera.CameraIndex=A"
            " -metadata com.ulvo.camera.CameraClipName=A001";
    if (o.metadataTags)
        make += " -movflags use_metadata_tags";
    make += " '" + path + "'";
    // ASSERT macros need a function that returns void, so the failure is only recorded here. The
    // path is returned all the same and the caller goes on.
    if (std::system(make.c_str()) != 0)
        ADD_FAILURE() << make;
    return path;
}

TEST(QuicktimeSource, OpensThroughTheRegistry)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
    ScratchDir dir("quicktime_source");
    const std::string path = makeClip(dir, {});
    const std::unique_ptr<IClipSource> source = ClipSourceFactory::instance().create(path);
    EXPECT_EQ(source->getPath(), path);
    EXPECT_EQ(source->getFrameCount(), 3u);
    EXPECT_EQ(source->getCodecFamily(), CodecFamily::ProRes);
    EXPECT_TRUE(source->hasStaticMetadata());
    EXPECT_EQ(source->getAudioType(), AudioType::Pcm);
    EXPECT_EQ(source->getAudioChannelCount(), 4u);
    EXPECT_EQ(source->getAudioDataSize(0, 3), 1920u * 3);
    ASSERT_TRUE(source->getStaticMetadata().audio);
    EXPECT_EQ(source->getStaticMetadata().audio->audioChannels, 4);
    EXPECT_GT(source->getImageSize(2), 8u);
    // The source refuses the frame number with INVALID_ARGUMENT. In the readImage call below the
    // buffer is wrong too, and still the frame number is what gets reported; with a valid frame
    // the buffer error comes through.
    EXPECT_DALV_ERROR(source->getImageSize(3), INVALID_ARGUMENT,
        "QuicktimeSource: no frame 3 could be retrieved. The clip has only 3 frames.");
    std::vector<std::uint8_t> buffer(1);
    EXPECT_DALV_ERROR(source->readImage(3, buffer), INVALID_ARGUMENT,
        "QuicktimeSource: no frame 3 could be retrieved. The clip has only 3 frames.");
    EXPECT_DALV_ERROR(source->readImage(0, buffer), QUICKTIME_ERROR,
        "Quicktime reader error: image buffer does not match image size");
    EXPECT_DALV_ERROR(source->readAudio(0, {}), QUICKTIME_ERROR,
        "Quicktime reader error: audio data buffer does not match audio track count");
    EXPECT_DALV_ERROR(source->getAudioDataSize(0, 4), QUICKTIME_ERROR,
        "Quicktime reader error: virtual track number exceeds channel count");
}

TEST(QuicktimeSource, MetadataCacheAndCancellation)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
    ScratchDir dir("quicktime_source");
    QuicktimeSource source(makeClip(dir, {}));
    const DynamicMetadata fromFile = source.getDynamicMetadata(2);
    EXPECT_EQ(fromFile.frameNo, 2u);
    ASSERT_TRUE(fromFile.timecode);
    EXPECT_EQ(fromFile.timecode->value, Timecode::fromFields(1, 0, 0, 2).value);
    // The order of the next calls matters. The cancelled run returns nothing;
    // getMetadataFrameCount takes no token, so it goes through the frames and fills the cache;
    // only then does a call with the cancelled token return all three.
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_TRUE(source.getAllDynamicMetadata(cancelled).empty());
    EXPECT_EQ(source.getMetadataFrameCount(), 3u);
    const std::vector<DynamicMetadata> all = source.getAllDynamicMetadata(cancelled);
    ASSERT_EQ(all.size(), 3u); // answered from the cache
    EXPECT_EQ(all[2], fromFile);
    EXPECT_EQ(source.getDynamicMetadata(2), fromFile);
}

struct MissingPart {
    const char* name;
    ClipOptions options;
    ResultCode code;
    const char* message; // empty: the compressor name's message
};

class QuicktimeSourceRefuses : public testing::TestWithParam<MissingPart> { };

// The source refuses with the reader's text; the registry's trial logs it at debug level, then no factory
// takes the path.
TEST_P(QuicktimeSourceRefuses, ClipsLackingWhatTheReaderNeeds)
{
    if (!haveFfmpeg() || !haveFfprobe())
        GTEST_SKIP() << "ffmpeg or ffprobe not installed (scripts/install-deps.sh installs them)";
    const MissingPart& part = GetParam();
    ScratchDir dir("quicktime_source");
    const std::string path = makeClip(dir, part.options);
    std::string message = part.message;
    if (message.empty()) {
        // ffmpeg's own name, "Lavc<version> prores_ks".
        const std::string compressor = output("ffprobe -v error -select_streams v:0 -show_entries "
                                              "stream_tags=encoder -of default=nw=1:nk=1 '"
            + path + "'");
        // rfind from position 0 asks whether the text starts with Lavc, without searching further.
        EXPECT_EQ(compressor.rfind("Lavc", 0), 0u) << compressor;
        message = "Error converting a universal label: invalid value " + compressor + " for VideoCodec";
    }
    // The braces are needed: with parentheses the statement would declare a new variable called
    // path and would not open the file.
    const ErrorValue refusal = errorOf([&] { QuicktimeSource{path}; });
    EXPECT_EQ(refusal.code(), part.code);
    EXPECT_EQ(std::string(refusal.message()), message);

    // Started after the refusal above, so the log holds the registry's attempt alone. The check
    // looks at the last entry, so a factory that is tried later and logs something would break it.
    DalvLibTest::LogCapture log;
    EXPECT_DALV_ERROR(ClipSourceFactory::instance().create(path), TYPE_NOT_SUPPORTED,
        "Failed to create a clip source for " + path + ": file type not supported");
    const auto entries = log.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().level, LogLevel::Debug);
    EXPECT_EQ(
        entries.back().message, "[DalvLib] Quicktime Source could not be created: " + std::string(refusal.what()));
}

// The designated initialisers change one member and leave the defaults of ClipOptions for the
// rest, so each case differs from a good clip in one thing.
INSTANTIATE_TEST_SUITE_P(Parts, QuicktimeSourceRefuses,
    testing::Values(MissingPart{"NoTimecode", {.timecode = false}, ResultCode::QUICKTIME_ERROR,
                        "Quicktime reader error: no 'trak' atom for timecode track found."},
        MissingPart{"DefaultCompressorName", {.encoderName = false}, ResultCode::INVALID_VALUE, ""},
        MissingPart{"NoMetadataTags", {.metadataTags = false}, ResultCode::QUICKTIME_ERROR,
            "Quicktime reader error: could not find 'keys' atom to extract metadata"},
        MissingPart{"Aac", {.audioCodec = "aac"}, ResultCode::QUICKTIME_ERROR,
            "Quicktime reader error: only PCM audio supported."}),
    [](const testing::TestParamInfo<MissingPart>& info) { return std::string(info.param.name); });

// One PCM track of every byte order and width ffmpeg writes to QuickTime ('sowt', 'twos', 'in24' and 'in32'
// with and without an 'enda' of 1, and version-2 'lpcm' with its flags for 96 kHz or many channels), at a
// rate whose samples per frame are not whole (29.97 fps) and one whose are. Every frame's samples must be
// those ffmpeg decodes at that frame's place: frame f from f x rate / fps on, rounded down.
struct PcmClip {
    const char* codec;
    int bits;
    int sampleRate;
    int channels;
    // The text given to ffmpeg. fpsNum and fpsDen repeat it as numbers for the expected positions,
    // so the three have to be changed together.
    const char* fps;
    std::int64_t fpsNum;
    std::int64_t fpsDen;
    const char* seconds;
};

class QuicktimeReaderPcm : public testing::TestWithParam<PcmClip> { };

TEST_P(QuicktimeReaderPcm, EveryFrameHoldsFfmpegsSamplesAtItsPlace)
{
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
    const PcmClip& clip = GetParam();
    ScratchDir dir("quicktime_pcm");
    const std::string path = dir / "clip.mov";
    // A different tone on every channel, loud enough to fill the top bytes of every width.
    std::string tones;
    // Channel 0 becomes 0.8*sin(2*PI*300*t+0), channel 1 has 470 Hz and a phase of 1, and so on.
    // The bars separate the channels for aevalsrc, and the double quotes in the command keep the
    // shell from taking them as pipes.
    for (int c = 0; c < clip.channels; ++c)
        tones += (c ? "|" : "") + std::string("0.8*sin(2*PI*") + std::to_string(300 + 170 * c) + "*t+" + std::to_string(c) + ")";
    const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=32x24:rate="
        + std::string(clip.fps) + " -f lavfi -i \"aevalsrc=" + tones + ":s=" + std::to_string(clip.sampleRate)
        + "\" -map 0:v -map 1:a -t " + clip.seconds + " -c:v prores_ks -profile:v 0 -c:a " + clip.codec
        + " -timecode 01:00:00:00 -metadata:s:v:0 encoder=\"Apple ProRes 422 Proxy\""
          " -metadata com.ulvo.camera.CameraModel=\"ULVO Test\" -metadata com.ulvo.camera.SupVersion=4.2"
          " -metadata com.ulvo.camera.CameraSerialNumber=K2 -metadata com.ulvo.camera.CameraIndex=A"
          " -metadata com.ulvo.camera.CameraClipName=A001 -movflags use_metadata_tags '" + path + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::string raw = dir / "audio.raw";
    // Decoded to 32 bits whatever the clip's width and byte order, so one reference format serves
    // the whole table of clips.
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -i '" + path + "' -map 0:a:0 -f s32le -c:a pcm_s32le '"
                           + raw + "'").c_str()), 0);
    const std::vector<std::uint8_t> decoded = fileBytes(raw);
    const std::size_t total = decoded.size() / 4 / static_cast<std::size_t>(clip.channels);
    // memcpy avoids a misaligned read. The file is s32le, so the value is right on a little-endian
    // host.
    auto reference = [&](std::size_t sample, int channel) {
        std::int32_t v = 0;
        std::memcpy(&v, decoded.data() + (sample * static_cast<std::size_t>(clip.channels) + static_cast<std::size_t>(channel)) * 4, 4);
        return v;
    };

    QuicktimeReader reader(path);
    ASSERT_EQ(reader.getAudioChannelCount(), static_cast<std::uint32_t>(clip.channels));
    const std::uint32_t b = static_cast<std::uint32_t>(clip.bits / 8);
    const std::uint64_t frames = reader.getFrameCount();
    ASSERT_GT(frames, 10u);
    std::uint64_t checked = 0;
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
        std::vector<std::vector<std::uint8_t>> channels;
        for (int c = 0; c < clip.channels; ++c)
            channels.emplace_back(reader.getAudioDataSize(static_cast<std::uint32_t>(frame), static_cast<std::uint32_t>(c)));
        std::vector<span<std::uint8_t>> views(channels.begin(), channels.end());
        reader.readAudio(static_cast<std::uint32_t>(frame), views);
        // Multiplied first and divided last, so rounding does not add up. At 48000 Hz and
        // 30000/1001 a frame lasts 1601.6 samples: frame 1 starts at 1601 and frame 2 at 3203, so
        // frame 0 has 1601 samples and frame 1 has 1602. A fixed 1601 would be 216 samples off
        // after 360 frames.
        const auto start = static_cast<std::size_t>(frame * static_cast<std::uint64_t>(clip.sampleRate)
            * static_cast<std::uint64_t>(clip.fpsDen) / static_cast<std::uint64_t>(clip.fpsNum));
        const std::size_t m = channels[0].size() / b;
        // The last frame is left out here, since it holds whatever remains of the track.
        if (frame + 1 < frames) {
            const auto next = static_cast<std::size_t>((frame + 1) * static_cast<std::uint64_t>(clip.sampleRate)
                * static_cast<std::uint64_t>(clip.fpsDen) / static_cast<std::uint64_t>(clip.fpsNum));
            ASSERT_EQ(m, next - start) << "frame " << frame;
        }
        for (int c = 0; c < clip.channels; ++c) {
            // The second bound keeps reference inside the decoded file. The count after the loops
            // makes sure that it did not skip too much.
            for (std::size_t k = 0; k < m && start + k < total; ++k) {
                // Little-endian samples, widened to 32 bits as ffmpeg widens them.
                std::uint32_t v = 0;
                // Moves the sample into the top bytes: the shifts are 16 and 24 for 16 bits, 8 to
                // 24 for 24 bits and 0 to 24 for 32 bits. i + 4 comes before - b, so the unsigned
                // result does not wrap.
                for (std::uint32_t i = 0; i < b; ++i)
                    v |= std::uint32_t{channels[static_cast<std::size_t>(c)][k * b + i]} << (8 * (i + 4 - b));
                ASSERT_EQ(static_cast<std::int32_t>(v), reference(start + k, c))
                    << "frame " << frame << " channel " << c << " sample " << k;
                ++checked;
            }
        }
    }
    // Guards against a pass with few comparisons: more than nine tenths of the decoded samples
    // must have been checked.
    EXPECT_GT(checked, total * static_cast<std::size_t>(clip.channels) * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Formats, QuicktimeReaderPcm,
    testing::Values(PcmClip{"pcm_s16le", 16, 48000, 2, "30000/1001", 30000, 1001, "12"},
        PcmClip{"pcm_s16be", 16, 48000, 1, "30000/1001", 30000, 1001, "12"},
        PcmClip{"pcm_s24le", 24, 48000, 2, "25", 25, 1, "2"},
        PcmClip{"pcm_s24be", 24, 48000, 2, "30000/1001", 30000, 1001, "4"},
        PcmClip{"pcm_s32le", 32, 48000, 2, "24", 24, 1, "2"},
        PcmClip{"pcm_s32be", 32, 48000, 1, "25", 25, 1, "2"},
        PcmClip{"pcm_s24le", 24, 96000, 2, "25", 25, 1, "2"},
        PcmClip{"pcm_s24be", 24, 96000, 2, "30000/1001", 30000, 1001, "2"},
        PcmClip{"pcm_s16le", 16, 48000, 6, "25", 25, 1, "2"},
        PcmClip{"pcm_s32be", 32, 48000, 16, "30000/1001", 30000, 1001, "2"}),
    [](const testing::TestParamInfo<PcmClip>& info) {
        // Test names may hold only letters, digits and underscores and have to be unique, so the
        // slash is removed and pcm_ cut off. The first row becomes s16le_48k_2ch_300001001.
        std::string fps = info.param.fps;
        fps.erase(std::remove(fps.begin(), fps.end(), '/'), fps.end());
        return std::string(info.param.codec).substr(4) + "_" + std::to_string(info.param.sampleRate / 1000) + "k_"
            + std::to_string(info.param.channels) + "ch_" + fps;
    });

#endif

} // namespace
