/*
 * Feeds hand-built atom contents to the QuickTime box parsers and compares the parsed fields or
 * the exact error text. The parsers get the content alone, without the atom's 8-byte header, so
 * offsets here count from the first content byte. For sample descriptions, a body builder supplies
 * the fields of one media kind and stsd puts the shared entry header in front; extensions go
 * behind the fixed part of a video body. Failure cases alter a count, size or flag, or cut the
 * bytes short.
 */
#include "DalvLib/Input/QuicktimeBoxes.h"

#include "Input/InputTestSupport.h"
#include "Input/QuicktimeBytes.h"

#include <gtest/gtest.h>

#include <bit>

using namespace DalvLib;
using namespace DalvLib::Testing;
using namespace DalvLib::QuicktimeMetadataConverterUtils;

namespace {

// stsd content with one entry: the 24-byte header, then body; entrySize defaults to what the bytes hold.
ByteVector stsd(std::string_view format, const ByteVector& body, std::optional<std::uint32_t> entrySize = {})
{
    ByteVector out;
    putBe32(out, 0);
    putBe32(out, 1);
    // The entry size counts from its own field: 4 for the size, 4 for the format, then 6 and 2
    // more make 16, plus the body. Passing entrySize lets the two disagree.
    putBe32(out, entrySize.value_or(static_cast<std::uint32_t>(16 + body.size())));
    putText(out, format);
    out.resize(out.size() + 6);
    putBe16(out, 1);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

ByteVector videoBody(std::string_view compressor, const ByteVector& extensions = {})
{
    ByteVector b;
    putBe16(b, 0);
    putBe16(b, 0);
    putText(b, "ulvo");
    putBe32(b, 512);
    putBe32(b, 1023);
    putBe16(b, 1920);
    putBe16(b, 1080);
    // Both resolutions are 16.16 fixed point: 0x8000 is half of 65536, so the vertical one reads
    // 72.5.
    putBe32(b, 72u << 16);
    putBe32(b, (72u << 16) | 0x8000);
    putBe32(b, 0);
    putBe16(b, 1);
    b.push_back(static_cast<std::uint8_t>(compressor.size()));
    putText(b, compressor);
    // The name sits in a 32-byte field: a length byte, the text, then padding. It may have up to
    // 31 characters; a longer one would make this resize cut bytes off. The fixed part of the body
    // comes to 70 bytes, the number the tests add to 16.
    b.resize(b.size() + 31 - compressor.size());
    putBe16(b, 24);
    putBe16(b, 0xffff);
    b.insert(b.end(), extensions.begin(), extensions.end());
    return b;
}

ByteVector pasp(std::uint32_t h, std::uint32_t v)
{
    ByteVector c;
    putBe32(c, h);
    putBe32(c, v);
    return atom("pasp", c);
}

// Version 0 is 20 bytes long; version 1 adds four words, 36 in all. rate1616 holds the integer
// part of the rate in its upper 16 bits.
ByteVector soundBody(std::uint16_t version, std::uint16_t channels, std::uint16_t bits, std::uint32_t rate1616)
{
    ByteVector b;
    putBe16(b, version);
    b.resize(b.size() + 6);
    putBe16(b, channels);
    putBe16(b, bits);
    b.resize(b.size() + 4);
    putBe32(b, rate1616);
    if (version == 1) {
        putBe32(b, 1024);
        putBe32(b, 3); // bytes per packet
        putBe32(b, 6);
        putBe32(b, 2);
    }
    return b;
}

// The rate is a 64-bit double at offset 24, with channels at 32 and bits at 40. The places where
// version 0 keeps channels, bits and rate lie in the 22 zero bytes, so a parser reading those
// would get 0.
ByteVector soundV2Body(double rate, std::uint32_t channels, std::uint32_t bits)
{
    ByteVector b;
    putBe16(b, 2);
    b.resize(b.size() + 22);
    putBe64(b, std::bit_cast<std::uint64_t>(rate));
    putBe32(b, channels);
    putBe32(b, 0x7f000000);
    putBe32(b, bits);
    putBe32(b, 0);
    putBe32(b, 0);
    putBe32(b, 0);
    return b;
}

ByteVector timecodeBody(std::uint8_t flags, std::uint32_t timeScale, std::uint32_t frameDuration)
{
    ByteVector b(4);
    putBe32(b, flags);
    putBe32(b, timeScale);
    putBe32(b, frameDuration);
    b.push_back(24);
    b.push_back(0);
    return b;
}

TEST(QuicktimeBoxes, DataAtomTypesMatchTheWholeWord)
{
    // 0x01000015 has 21 in its low byte; a parser that looked at that byte alone would call it
    // BeSignedInt.
    const std::pair<std::uint32_t, DataAtomType> rows[]
        = {{0, DataAtomType::Reserved}, {1, DataAtomType::Utf8}, {2, DataAtomType::Utf16},
            {21, DataAtomType::BeSignedInt}, {22, DataAtomType::BeUnsignedInt}, {23, DataAtomType::BeFloat32},
            {0x01000015, DataAtomType::Unknown}, {3, DataAtomType::Unknown}, {24, DataAtomType::Unknown}};
    for (const auto& [word, type] : rows)
        EXPECT_EQ(toDataAtomType(word), type) << word;
}

TEST(QuicktimeBoxes, DataAtomPayload)
{
    ByteVector content;
    putBe32(content, 22);
    putBe32(content, 0x00010002);
    putBe32(content, 7);
    DataAtomPayload payload;
    // The returned pointer is one past the payload, here the end of the content. Type and locale
    // take the first 8 bytes, which is why 7 bytes fail below.
    const std::uint8_t* end = parseDataAtomPayload(content, payload);
    EXPECT_EQ(end, content.data() + content.size());
    EXPECT_EQ(payload.type, DataAtomType::BeUnsignedInt);
    EXPECT_EQ(payload.locale, 0x00010002u);
    EXPECT_EQ(payload.data, (ByteVector{0, 0, 0, 7}));
    EXPECT_DALV_ERROR(parseDataAtomPayload(std::span(content).first(7), payload), QUICKTIME_ERROR,
        "Quicktime reader: 'data' atom too small.");
}

TEST(QuicktimeBoxes, HandlerReference)
{
    ByteVector c = zeros(4);
    putText(c, "mhlrvideappl");
    c.resize(24);
    c.push_back(5);
    putText(c, "Video");
    const HandlerReference h = parseHandlerReference(c);
    EXPECT_EQ(h.componentType, "mhlr");
    EXPECT_EQ(h.componentManufacturer, "appl");
    EXPECT_EQ(h.componentName, "Video");
    EXPECT_EQ(h.trackType, TrackType::Video);
    const std::pair<const char*, TrackType> rows[] = {{"soun", TrackType::Audio}, {"tmcd", TrackType::Timecode},
        {"subt", TrackType::Subtitle}, {"alia", TrackType::Alias}, {"VIDE", TrackType::Unknown}};
    for (const auto& [subtype, type] : rows) {
        // Overwrites the subtype at offset 8 and keeps the rest. Matching is case-sensitive:
        // 'VIDE' is Unknown.
        std::copy(subtype, subtype + 4, c.begin() + 8);
        EXPECT_EQ(parseHandlerReference(c).trackType, type) << subtype;
    }
    EXPECT_STREQ(trackTypeText(TrackType::Timecode), "timecode");
    EXPECT_STREQ(trackTypeText(TrackType::Alias), "unknown");
    EXPECT_STREQ(trackTypeText(static_cast<TrackType>(9)), "unknown");
    c.pop_back();
    EXPECT_DALV_ERROR(parseHandlerReference(c), QUICKTIME_ERROR, "Quicktime reader: 'hdlr' atom too small.");
}

TEST(QuicktimeBoxes, TrackHeaderMatrixAndSize)
{
    ByteVector c = zeros(84);
    // Offsets into the 84 bytes: id 12, volume 36 as 8.8 (0x0180 = 1.5), nine matrix words from
    // 40, width 76, height 80. Matrix index i sits at 40 + 4 * i, so d at 56 is index 4. All nine
    // use the same signed 16.16 scale, which turns w into 0x40000000 / 65536 = 16384.
    setBe32(c, 12, 3);
    setBe16(c, 36, 0x0180);
    setBe32(c, 40, 0xffff0000); // a = -1
    setBe32(c, 56, 0x00010000); // d = 1
    setBe32(c, 72, 0x40000000); // w = 16384 as 16.16
    setBe32(c, 76, 1920u << 16);
    setBe32(c, 80, (1080u << 16) | 0x8000);
    const TrackHeader t = parseTrackHeader(c);
    EXPECT_EQ(t.trackId, 3u);
    EXPECT_EQ(t.volume, 1.5f);
    ASSERT_EQ(t.matrix.size(), 9u);
    EXPECT_EQ(t.matrix[0], -1.0f);
    EXPECT_EQ(t.matrix[4], 1.0f);
    EXPECT_EQ(t.matrix[8], 16384.0f);
    EXPECT_EQ(t.width, 1920.0f);
    EXPECT_EQ(t.height, 1080.5f);
    c.pop_back();
    EXPECT_DALV_ERROR(parseTrackHeader(c), QUICKTIME_ERROR, "Quicktime reader: 'tkhd' atom too small.");
}

TEST(QuicktimeBoxes, SampleTables)
{
    ByteVector stsz = zeros(4);
    // A size other than 0 holds for all samples and gives one element, whatever the count of 1000
    // says, so the length of the result isn't always the number of samples. With size 0 a table
    // follows, one word per sample.
    putBe32(stsz, 4096);
    putBe32(stsz, 1000);
    EXPECT_EQ(parseSampleSizes(stsz), (std::vector<std::uint32_t>{4096}));
    ByteVector listed = zeros(4);
    putBe32(listed, 0);
    putBe32(listed, 2);
    putBe32(listed, 10);
    putBe32(listed, 20);
    EXPECT_EQ(parseSampleSizes(listed), (std::vector<std::uint32_t>{10, 20}));

    ByteVector stsc = zeros(4);
    putBe32(stsc, 2);
    // Each run is first chunk, samples per chunk and a description index. The first chunk counts
    // from 1 in the bytes and from 0 in the result: 3 becomes 2.
    for (std::uint32_t v : {1u, 3u, 1u, 3u, 2u, 1u})
        putBe32(stsc, v);
    const std::vector<SampleToChunkEntry> runs = parseSampleToChunk(stsc);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].firstChunk, 0u);
    EXPECT_EQ(runs[0].samplesPerChunk, 3u);
    EXPECT_EQ(runs[1].firstChunk, 2u);
    EXPECT_EQ(runs[1].samplesPerChunk, 2u);

    ByteVector stts = zeros(4);
    putBe32(stts, 2);
    for (std::uint32_t v : {6u, 1001u, 4u, 2002u})
        putBe32(stts, v);
    const std::vector<TimeToSampleEntry> times = parseTimeToSample(stts);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[1].sampleCount, 4u);
    EXPECT_EQ(times[1].sampleDuration, 2002u);

    ByteVector stco = zeros(4);
    putBe32(stco, 2);
    putBe32(stco, 48);
    // With the flag set, entries are 32 bits wide. They must stay unsigned as they widen; sign
    // extension would turn this one into a huge 64-bit offset.
    putBe32(stco, 0xfffffff0u);
    EXPECT_EQ(parseChunkOffsets(stco, true), (std::vector<std::uint64_t>{48, 0xfffffff0u}));
    ByteVector co64 = zeros(4);
    putBe32(co64, 1);
    putBe64(co64, 0x123456789aull);
    EXPECT_EQ(parseChunkOffsets(co64, false), (std::vector<std::uint64_t>{0x123456789aull}));
}

struct ShortCase {
    std::string name;
    std::function<void()> parse;
    std::string message;
};

// Counts and fields that reach past the content fail before anything is read or allocated.
TEST(QuicktimeBoxes, ShortContentsFail)
{
    // Builds a table that claims count entries but holds the given number of bytes. For stco, 3
    // entries need 12 bytes and there are 11; for co64, 0x20000000 * 8 is 2^32, which would be 0
    // in 32-bit arithmetic and seem to fit.
    auto counted = [](std::uint32_t count, std::size_t bytes) {
        ByteVector c = zeros(4);
        putBe32(c, count);
        c.resize(8 + bytes);
        return c;
    };
    ByteVector stszCounted = zeros(12);
    setBe32(stszCounted, 8, 0xffffffffu);
    // 94 bytes cut to 60. The entry size becomes 60 - 8 = 52 to match, as otherwise the comparison
    // of entry size and content size could answer first with its own message.
    const ByteVector truncatedVideo = [] {
        ByteVector c = stsd("apch", videoBody("Apple ProRes 422 HQ"));
        c.resize(60);
        setBe32(c, 8, 52);
        return c;
    }();
    const ShortCase cases[] = {
        {"stco", [&] { parseChunkOffsets(counted(3, 11), true); }, "Quicktime reader: 'stco' atom too small."},
        {"co64", [&] { parseChunkOffsets(counted(0x20000000, 64), false); },
            "Quicktime reader: 'co64' atom too small."},
        {"stco header", [&] { parseChunkOffsets(zeros(7), true); }, "Quicktime reader: 'stco' atom too small."},
        {"stsz", [&] { parseSampleSizes(stszCounted); }, "Quicktime reader: 'stsz' atom too small."},
        {"stsc", [&] { parseSampleToChunk(counted(1, 11)); }, "Quicktime reader: 'stsc' atom too small."},
        {"stts", [&] { parseTimeToSample(counted(0xffffffffu, 8)); }, "Quicktime reader: 'stts' atom too small."},
        {"mdhd", [&] { parseMediaHeader(zeros(19)); }, "Quicktime reader: 'mdhd' atom too small."},
        {"mvhd", [&] { parseMovieHeader(zeros(25)); }, "Quicktime reader: 'mvhd' atom too small."},
        {"stsd header", [&] { parseVideoSampleDescription(zeros(7)); }, "Quicktime reader: 'stsd' atom too small."},
        {"video stsd", [&] { parseVideoSampleDescription(truncatedVideo); },
            "Quicktime reader: 'stsd' atom too small."},
        {"timecode stsd", [&] { parseTimecodeSampleDescription(stsd("tmcd", zeros(8))); },
            "Quicktime reader: 'stsd' atom too small."},
        {"sound stsd", [&] { parseSoundSampleDescription(stsd("lpcm", {}, 16)); },
            "Quicktime reader: 'stsd' atom too small."},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DALV_ERROR(c.parse(), QUICKTIME_ERROR, c.message);
    }
}

TEST(QuicktimeBoxes, HeadersMustBeVersionZero)
{
    ByteVector mdhd = zeros(24);
    setBe32(mdhd, 12, 25);
    EXPECT_EQ(parseMediaHeader(mdhd).timeScale, 25u);
    // Version is byte 0 and the flags are bytes 1 to 3. This sets the version; the mvhd case below
    // sets the last flag byte, since either must be refused.
    mdhd[0] = 1;
    EXPECT_DALV_ERROR(
        parseMediaHeader(mdhd), QUICKTIME_ERROR, "Quicktime reader: 'mdhd' version and flags are not 0 as expected");
    ByteVector mvhd = zeros(100);
    setBe32(mvhd, 4, 3);
    setBe32(mvhd, 12, 600);
    setBe32(mvhd, 20, 0x00018000);
    setBe16(mvhd, 24, 0x0100);
    const MovieHeader m = parseMovieHeader(mvhd);
    EXPECT_EQ(m.creationTime, 3u);
    EXPECT_EQ(m.timeScale, 600u);
    EXPECT_EQ(m.preferredRate, 1.5f);
    EXPECT_EQ(m.preferredVolume, 1.0f);
    mvhd[3] = 1;
    EXPECT_DALV_ERROR(
        parseMovieHeader(mvhd), QUICKTIME_ERROR, "Quicktime reader: 'mvhd' version and flags are not 0 as expected");
}

TEST(QuicktimeBoxes, VideoSampleDescription)
{
    // Without extensions the picture counts as progressive and the pixel aspect ratio is 1:1, as
    // the last two checks show.
    const VideoSampleDescription v = parseVideoSampleDescription(stsd("apch", videoBody("Apple ProRes 422 HQ")));
    EXPECT_EQ(v.dataFormat, "apch");
    EXPECT_EQ(v.vendor, "ulvo");
    EXPECT_EQ(v.compressorName, "Apple ProRes 422 HQ");
    EXPECT_EQ(v.temporalQuality, 512u);
    EXPECT_EQ(v.spatialQuality, 1023u);
    EXPECT_EQ(v.width, 1920);
    EXPECT_EQ(v.height, 1080);
    EXPECT_EQ(v.horizontalResolution, 72.0f);
    EXPECT_EQ(v.verticalResolution, 72.5f);
    EXPECT_EQ(v.frameCount, 1);
    EXPECT_EQ(v.depth, 24);
    EXPECT_EQ(v.colorTableId, 0xffff);
    EXPECT_TRUE(v.progressive);
    EXPECT_EQ(v.pixelAspectRatio, Rational(1, 1));
}

TEST(QuicktimeBoxes, VideoExtensions)
{
    // The first byte is the number of fields: 2 means interlaced, 1 progressive.
    ByteVector fiel2 = atom("fiel", {2, 9});
    auto parse = [](const ByteVector& extensions) {
        return parseVideoSampleDescription(stsd("apcn", videoBody("Apple ProRes 422", extensions)));
    };
    EXPECT_FALSE(parse(fiel2).progressive);
    EXPECT_TRUE(parse(atom("fiel", {1, 0})).progressive);
    EXPECT_EQ(parse(pasp(2, 2)).pixelAspectRatio, Rational(1, 1));
    // colr is stepped over, pasp and fiel are both applied, and four zeros at the end are
    // accepted. Five leftover bytes, as in the last case of this test, are not.
    const VideoSampleDescription both = parse(concat({atom("colr", zeros(10)), pasp(4, 2), fiel2, zeros(4)}));
    EXPECT_EQ(both.pixelAspectRatio, Rational(2, 1));
    EXPECT_FALSE(both.progressive);
    // An extension of size 0 ends the scan.
    EXPECT_TRUE(parse(concat({zeros(8), fiel2})).progressive);
    // The zero denominator surfaces as INVALID_VALUE and not as QUICKTIME_ERROR, so a caller has
    // to expect both codes for bad content.
    EXPECT_DALV_ERROR(parse(pasp(1, 0)), INVALID_VALUE, "denominator zero");
    EXPECT_DALV_ERROR(parse(atom("pasp", zeros(4))), QUICKTIME_ERROR, "Quicktime reader: 'pasp' atom too small.");
    // This fiel has 10 bytes but claims 30, and in the next case 3, less than its header. An
    // extension that is too long is refused, not capped like a child atom in readAtom.
    EXPECT_DALV_ERROR(
        parse(atomWithSize("fiel", 30, {2, 0})), QUICKTIME_ERROR, "Quicktime reader: 'stsd' atom too small.");
    EXPECT_DALV_ERROR(
        parse(atomWithSize("fiel", 3, {2, 0})), QUICKTIME_ERROR, "Quicktime reader: 'stsd' atom too small.");
    EXPECT_DALV_ERROR(parse({0, 0, 0, 9, 'x'}), QUICKTIME_ERROR, "Quicktime reader: 'stsd' atom too small.");
}

TEST(QuicktimeBoxes, SampleDescriptionHeaderChecks)
{
    ByteVector video = stsd("apch", videoBody("x"));
    ByteVector flags = video;
    flags[3] = 1;
    EXPECT_DALV_ERROR(parseVideoSampleDescription(flags), QUICKTIME_ERROR,
        "Quicktime reader: 'stsd' version and flags are not 0 as expected");
    ByteVector two = video;
    setBe32(two, 4, 2);
    EXPECT_DALV_ERROR(parseTimecodeSampleDescription(two), QUICKTIME_ERROR,
        "Quicktime reader: 'stsd' contains 2 entries instead of 1.");
    // Bytes beyond the one entry: refused for video and timecode, accepted for sound.
    ByteVector extra = stsd("apch", concat({videoBody("x"), zeros(4)}), 16 + 70);
    EXPECT_DALV_ERROR(parseVideoSampleDescription(extra), QUICKTIME_ERROR,
        "Quicktime reader: 'stsd' content size does not match the expected content size.");
    ByteVector timecode = stsd("tmcd", timecodeBody(1, 2500, 100), 16 + 10);
    EXPECT_DALV_ERROR(parseTimecodeSampleDescription(timecode), QUICKTIME_ERROR,
        "Quicktime reader: 'stsd' content size does not match the expected content size.");
    const ByteVector sound = soundBody(0, 2, 16, 48000u << 16);
    EXPECT_EQ(parseSoundSampleDescription(stsd("twos", concat({sound, zeros(12)}), 16 + 20)).audioChannels, 2);
    // One byte more than the 36 present is refused for sound too: the entry may be smaller than
    // what is there, but not larger.
    EXPECT_DALV_ERROR(parseSoundSampleDescription(stsd("twos", sound, 16 + 21)), QUICKTIME_ERROR,
        "Quicktime reader: 'stsd' content size does not match the expected content size.");
}

TEST(QuicktimeBoxes, TimecodeSampleDescription)
{
    // 0x0b is 1 + 2 + 8: drop frame, 24-hour maximum and counter. The bit worth 4 is clear, so
    // negative times stay off.
    const TimecodeSampleDescription t = parseTimecodeSampleDescription(stsd("tmcd", timecodeBody(0x0b, 30000, 1001)));
    EXPECT_TRUE(t.dropFrame);
    EXPECT_TRUE(t.twentyFourHourMax);
    EXPECT_FALSE(t.negativeTimesOk);
    EXPECT_TRUE(t.counter);
    EXPECT_EQ(t.timeScale, 30000u);
    EXPECT_EQ(t.frameDuration, 1001u);
}

TEST(QuicktimeBoxes, SoundVersions)
{
    const Metadata::Audio v0 = parseSoundSampleDescription(stsd("sowt", soundBody(0, 2, 24, 48000u << 16)));
    EXPECT_EQ(v0.audioChannels, 2);
    EXPECT_EQ(v0.audioBitDepth, 24);
    EXPECT_EQ(v0.audioSampleRate, 48000);
    EXPECT_EQ(v0.audioCodec, "AES3");
    EXPECT_FALSE(v0.audioFileName);
    // The integer part of the rate is unsigned; the fraction is cut off.
    EXPECT_EQ(parseSoundSampleDescription(stsd("twos", soundBody(0, 1, 16, 0xac448000u))).audioSampleRate, 44100);
    // 0xfa00 is 64000, but would be negative as a signed 16-bit number. In the case above, 0xac44
    // is 44100 and the 0x8000 behind it is the half that gets cut off.
    EXPECT_EQ(parseSoundSampleDescription(stsd("twos", soundBody(0, 1, 16, 0xfa000000u))).audioSampleRate, 64000);
    // The expected depth is 24, in line with the 3 bytes per packet (3 * 8) and not with the 16
    // passed as bits.
    const Metadata::Audio v1 = parseSoundSampleDescription(stsd("in24", soundBody(1, 6, 16, 48000u << 16)));
    EXPECT_EQ(v1.audioChannels, 6);
    EXPECT_EQ(v1.audioBitDepth, 24);
    EXPECT_EQ(v1.audioSampleRate, 48000);
    const Metadata::Audio v2 = parseSoundSampleDescription(stsd("lpcm", soundV2Body(48000.0, 4, 32)));
    EXPECT_EQ(v2.audioChannels, 4);
    EXPECT_EQ(v2.audioBitDepth, 32);
    EXPECT_EQ(v2.audioSampleRate, 48000);
    EXPECT_EQ(v2.audioCodec, "AES3");
    EXPECT_EQ(parseSoundSampleDescription(stsd("lpcm", soundV2Body(96000.9, 1, 24))).audioSampleRate, 96000);
    // 1e300 fits no integer type and converting it would be undefined behaviour in C++, so the
    // range has to be checked before the cast.
    EXPECT_DALV_ERROR(parseSoundSampleDescription(stsd("lpcm", soundV2Body(1e300, 1, 24))), QUICKTIME_ERROR,
        "Quicktime reader: audio sample rate 1e+300 out of range.");
    EXPECT_DALV_ERROR(parseSoundSampleDescription(stsd("lpcm", soundBody(3, 2, 16, 0))), QUICKTIME_ERROR,
        "Quicktime reader: unexpected version of audio 'stsd' atom: 3");
}

} // namespace
