/*
 * Builds a whole QuickTime movie in memory, for tests that need files whose bytes they know or
 * damage on purpose. Callers fill a MovieOptions, taking frames from movieFrame, atom contents
 * from frameAtom and typed items from movieInt32 or movieUInt32, and pass it to writeMovie. That
 * function first lays out the media data with positions counted from its start, then builds the
 * moov from the same options and shifts the chunk offsets to file positions. The movie_detail
 * helpers return bytes by value and keep no state.
 */
#pragma once

// A test-only writer of camera-form QuickTime files: frames each followed by a per-frame metadata atom in
// one of four layouts, PCM chunks with a sample size of 1, a timecode track and typed keys/ilst items; moov
// first or last, stco or co64. Frames are given whole (each starts with its own size and identifier).
#include "Input/QuicktimeBytes.h"

#include <string>
#include <utility>
#include <vector>

namespace DalvLib::Testing {

// The fields have to agree with one another, since writeMovie does not check them: data needs the
// sum of chunkSampleFrames times channels times bits / 8 bytes. One chunk of 1920 with the
// defaults takes 1920 * 2 * 3 = 11520 bytes.
struct MovieAudioTrack {
    std::uint16_t channels = 2;
    std::uint16_t bits = 24;
    std::uint32_t sampleRate = 48000;
    std::string format = "sowt";
    std::vector<std::uint32_t> chunkSampleFrames; // sample frames per chunk
    std::uint32_t sampleSize = 1;                 // stsz common size
    ByteVector data;                              // interleaved, all chunks back to back
};

// One keys/ilst item: its key, the data atom's well-known type and the value bytes as stored.
struct MovieItem {
    std::string key;
    std::uint32_t type = 1; // 1 UTF-8, 21 signed or 22 unsigned big-endian integer
    ByteVector value;

    // Not explicit, so a brace pair of key and text converts to an item in the defaults below and
    // in push_back. type stays 1.
    MovieItem(std::string name, std::string_view text)
        : key(std::move(name))
        , value(text.begin(), text.end())
    {
    }
    MovieItem(std::string name, std::uint32_t wellKnownType, ByteVector bytes)
        : key(std::move(name))
        , type(wellKnownType)
        , value(std::move(bytes))
    {
    }
};

inline MovieItem movieInt32(std::string key, std::int32_t v)
{
    ByteVector b;
    putBe32(b, static_cast<std::uint32_t>(v));
    return {std::move(key), 21, b};
}

inline MovieItem movieUInt32(std::string key, std::uint32_t v)
{
    ByteVector b;
    putBe32(b, v);
    return {std::move(key), 22, b};
}

// The four layouts of the 260-byte per-frame metadata atom: the basic one (version 1), the two encoder
// layouts (versions 2 and 3, same fields) and the Pelta one (motor before scale encoders, no position).
enum class FrameAtomLayout { Basic, EncoderV2, EncoderV3, Pelta };

// One set of inputs serves the four layouts. frameAtom drops what a layout has no place for: the
// encoder values in Basic, position and pan in Pelta.
struct FrameAtomFields {
    std::uint32_t focusDistance = 0;
    std::uint32_t focalLength = 0;
    std::uint32_t iris = 0;
    std::uint16_t focusScaleEncoder = 0;
    std::uint16_t focusMotorEncoder = 0;
    std::uint16_t focalLengthScaleEncoder = 0;
    std::uint16_t focalLengthMotorEncoder = 0;
    std::uint16_t irisScaleEncoder = 0;
    std::uint16_t irisMotorEncoder = 0;
    std::uint32_t posX = 0;
    std::uint32_t posY = 0;
    std::uint32_t posZ = 0;
    std::uint32_t pan = 0;
    std::uint32_t tilt = 0;
    std::uint32_t roll = 0;
};

// The atom's 260 content bytes with the fields at the layout's offsets; the rest is 0.
inline ByteVector frameAtom(FrameAtomLayout layout, const FrameAtomFields& f)
{
    ByteVector c(260, 0);
    if (layout == FrameAtomLayout::Basic) {
        const std::uint32_t values[] = {f.focusDistance, f.focalLength, f.iris};
        for (std::size_t i = 0; i < 3; ++i)
            setBe32(c, 180 + 4 * i, values[i]);
    } else {
        setBe32(c, 164, f.focusDistance);
        setBe32(c, 168, f.focalLength);
        setBe32(c, 172, f.iris);
        const bool pelta = layout == FrameAtomLayout::Pelta;
        // Both branches of each choice are 16-bit, so the braces see no narrowing. The pairs go
        // focus, focal length, iris from 176 to 187. With focus scale 11 and motor 12, EncoderV2
        // has 11 at 176 and 12 at 178; Pelta has them the other way round.
        const std::uint16_t encoders[]
            = {pelta ? f.focusMotorEncoder : f.focusScaleEncoder, pelta ? f.focusScaleEncoder : f.focusMotorEncoder,
                pelta ? f.focalLengthMotorEncoder : f.focalLengthScaleEncoder,
                pelta ? f.focalLengthScaleEncoder : f.focalLengthMotorEncoder,
                pelta ? f.irisMotorEncoder : f.irisScaleEncoder, pelta ? f.irisScaleEncoder : f.irisMotorEncoder};
        for (std::size_t i = 0; i < 6; ++i)
            setBe16(c, 176 + 2 * i, encoders[i]);
    }
    // Pan goes together with the position: in Pelta the bytes 208 to 223 stay 0, while tilt and
    // roll keep their places in the four layouts.
    if (layout != FrameAtomLayout::Pelta) {
        setBe32(c, 208, f.posX);
        setBe32(c, 212, f.posY);
        setBe32(c, 216, f.posZ);
        setBe32(c, 220, f.pan);
    }
    setBe32(c, 224, f.tilt);
    setBe32(c, 228, f.roll);
    return c;
}

struct MovieOptions {
    std::vector<ByteVector> frames;
    // The counts should add up to the number of frames. Frames beyond the sum are not written, and
    // a count larger than what is left still goes into stsc unchanged.
    std::vector<std::uint32_t> framesPerChunk; // stsc runs given chunk by chunk; empty: one chunk per frame
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stts{}; // empty: one entry of every frame
    std::uint32_t videoTimeScale = 25;
    std::uint32_t sampleDuration = 1;
    bool perFrameAtoms = true;
    std::vector<ByteVector> frameAtoms; // atom contents frame by frame; later frames get 260 zero bytes
    // Changes the table only: the bytes in the mdat and the chunk offsets stay as they are. Frames
    // past the end of this list keep their real size.
    std::vector<std::uint32_t> sampleSizes; // replace the video stsz sizes frame by frame (damaged files)
    std::vector<MovieAudioTrack> audio;
    std::uint32_t startTimecodeFrame = 90000; // 01:00:00:00 at 25
    std::uint32_t timecodeScale = 25;
    std::uint32_t timecodeDuration = 1;
    bool timecodeDropFrame = false;
    bool moovFirst = false;
    bool co64 = false;
    // The camera model has to stay first, because a reader test replaces items[0] to set another
    // one.
    std::vector<MovieItem> items = {{"com.ulvo.camera.CameraModel", "ULVO Test"},
        {"com.ulvo.camera.CameraSerialNumber", "K2"}, {"com.ulvo.camera.SupVersion", "4.2"},
        {"com.ulvo.camera.CameraIndex", "A"}, {"com.ulvo.camera.CameraClipName", "A001"}};
};

// A frame of size bytes: the size, "icpf", then bytes counting up from seed.
inline ByteVector movieFrame(std::uint32_t size, std::uint8_t seed)
{
    // i is the offset within the frame, so the first byte after the identifier is seed + 8, and
    // the count wraps at 256. movieFrame(16, 1) ends with the bytes 9 to 16. A size below 8 still
    // yields eight bytes, with the small number in the size field.
    ByteVector f;
    putBe32(f, size);
    putText(f, "icpf");
    for (std::uint32_t i = 8; i < size; ++i)
        f.push_back(static_cast<std::uint8_t>(seed + i));
    return f;
}

namespace movie_detail {

inline ByteVector full(std::uint32_t versionFlags = 0)
{
    ByteVector b;
    putBe32(b, versionFlags);
    return b;
}

inline ByteVector hdlr(std::string_view subtype)
{
    ByteVector c = zeros(4);
    putText(c, "mhlr");
    putText(c, subtype);
    putText(c, "appl");
    c.resize(24);
    c.push_back(0);
    return atom("hdlr", c);
}

inline ByteVector mdhd(std::uint32_t timeScale)
{
    ByteVector c = zeros(12);
    putBe32(c, timeScale);
    putBe32(c, 0);
    putBe32(c, 0);
    return atom("mdhd", c);
}

inline ByteVector tkhd()
{
    // 40 zero bytes, 36 of matrix and 8 of picture size make the 84 bytes of version 0. The matrix
    // is the identity: 0x10000 is 1.0 in 16.16 and 0x40000000 is 1.0 in 2.30 fixed point.
    ByteVector c = zeros(40);
    const std::uint32_t matrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (std::uint32_t v : matrix)
        putBe32(c, v);
    putBe32(c, 64u << 16);
    putBe32(c, 48u << 16);
    return atom("tkhd", c);
}

inline ByteVector stsdEntry(std::string_view format, const ByteVector& body)
{
    ByteVector out = full();
    putBe32(out, 1);
    putBe32(out, static_cast<std::uint32_t>(16 + body.size()));
    putText(out, format);
    out.resize(out.size() + 6);
    putBe16(out, 1);
    out.insert(out.end(), body.begin(), body.end());
    return atom("stsd", out);
}

inline ByteVector videoBody()
{
    ByteVector b;
    putBe16(b, 0);
    putBe16(b, 0);
    putText(b, "appl");
    putBe32(b, 0);
    putBe32(b, 1023);
    putBe16(b, 64);
    putBe16(b, 48);
    putBe32(b, 72u << 16);
    putBe32(b, 72u << 16);
    putBe32(b, 0);
    putBe16(b, 1);
    // A length byte and text in a fixed slot of 32 bytes: here 1 + 19 and 31 - 19 = 12 zero bytes.
    // The padding keeps the depth after it in place.
    const std::string compressor = "Apple ProRes 422 HQ";
    b.push_back(static_cast<std::uint8_t>(compressor.size()));
    putText(b, compressor);
    b.resize(b.size() + 31 - compressor.size());
    putBe16(b, 24);
    putBe16(b, 0xffff);
    return b;
}

inline ByteVector soundBody(const MovieAudioTrack& t)
{
    ByteVector b;
    putBe16(b, 0);
    b.resize(b.size() + 6);
    putBe16(b, t.channels);
    putBe16(b, t.bits);
    b.resize(b.size() + 4);
    putBe32(b, t.sampleRate << 16);
    return b;
}

// Flags bit 0: drop frame. The frame count per second is the rate rounded up.
inline ByteVector timecodeBody(std::uint32_t scale, std::uint32_t duration, bool dropFrame)
{
    // The count rounds up: 30000 / 1001 gives (30000 + 1000) / 1001 = 30, and 25 / 1 gives 25. A
    // duration of 0 gives 0 instead of a division by zero.
    ByteVector b(4);
    putBe32(b, dropFrame ? 1 : 0);
    putBe32(b, scale);
    putBe32(b, duration);
    b.push_back(static_cast<std::uint8_t>(duration != 0 ? (scale + duration - 1) / duration : 0));
    b.push_back(0);
    return b;
}

inline ByteVector table(std::string_view type, const std::vector<std::uint32_t>& values, std::uint32_t count)
{
    // count is passed apart from values because an entry may span several words; one stsc entry
    // has three. In stsz the same two words mean something else: count lands in the common sample
    // size and the single value is the number of samples.
    ByteVector c = full();
    putBe32(c, count);
    for (std::uint32_t v : values)
        putBe32(c, v);
    return atom(type, c);
}

inline ByteVector offsets(const std::vector<std::uint64_t>& chunks, bool co64)
{
    ByteVector c = full();
    putBe32(c, static_cast<std::uint32_t>(chunks.size()));
    for (std::uint64_t o : chunks) {
        // stco keeps the low 32 bits, so offsets from 4 GiB up need co64. Either form has a fixed
        // width, which keeps the size of the moov independent of the offset values.
        if (co64)
            putBe64(c, o);
        else
            putBe32(c, static_cast<std::uint32_t>(o));
    }
    return atom(co64 ? "co64" : "stco", c);
}

inline ByteVector trak(std::string_view handler, const ByteVector& header, const ByteVector& stbl, bool video)
{
    return atom("trak", concat({video ? tkhd() : ByteVector{},
                            atom("mdia", concat({header, hdlr(handler), atom("minf", atom("stbl", stbl))}))}));
}

} // namespace movie_detail

// Where the frames landed in the file written.
struct MovieLayout {
    std::vector<std::uint64_t> frameOffsets;
};

inline ByteVector writeMovie(const MovieOptions& o, MovieLayout* layout = nullptr)
{
    using namespace movie_detail;
    // mdat content: video chunks, then every audio track's chunks, then the timecode sample.
    ByteVector media;
    std::vector<std::uint64_t> videoChunks;
    std::vector<std::uint32_t> sampleSizes;
    std::vector<std::uint64_t> frameStarts;
    std::vector<std::uint32_t> perChunk = o.framesPerChunk;
    if (perChunk.empty())
        perChunk.assign(o.frames.size(), 1);
    std::size_t frame = 0;
    for (std::uint32_t n : perChunk) {
        videoChunks.push_back(media.size());
        for (std::uint32_t k = 0; k < n && frame < o.frames.size(); ++k, ++frame) {
            const std::size_t start = media.size();
            media.insert(media.end(), o.frames[frame].begin(), o.frames[frame].end());
            if (o.perFrameAtoms) {
                const ByteVector a = atom("udmd", frame < o.frameAtoms.size() ? o.frameAtoms[frame] : zeros(260));
                media.insert(media.end(), a.begin(), a.end());
            }
            frameStarts.push_back(start);
            // The sample covers the frame and the atom behind it: a 16-byte frame counts 16 + 8 +
            // 260 = 284. Where the picture ends is told only by the frame's own size field.
            sampleSizes.push_back(
                frame < o.sampleSizes.size() ? o.sampleSizes[frame] : static_cast<std::uint32_t>(media.size() - start));
        }
    }
    std::vector<std::vector<std::uint64_t>> audioChunks(o.audio.size());
    for (std::size_t t = 0; t < o.audio.size(); ++t) {
        const MovieAudioTrack& a = o.audio[t];
        std::size_t at = 0;
        const std::size_t frameBytes = std::size_t{a.bits} / 8 * a.channels;
        for (std::uint32_t n : a.chunkSampleFrames) {
            audioChunks[t].push_back(media.size());
            media.insert(media.end(), a.data.begin() + static_cast<std::ptrdiff_t>(at),
                a.data.begin() + static_cast<std::ptrdiff_t>(at + n * frameBytes));
            at += n * frameBytes;
        }
    }
    const std::uint64_t timecodeAt = media.size();
    putBe32(media, o.startTimecodeFrame);

    // mediaBase changes the values of the chunk offsets but not the number of bytes returned, and
    // the sizing call below relies on that. Anything added here whose length depends on mediaBase
    // would break moovFirst.
    auto build = [&](std::uint64_t mediaBase) {
        auto shift = [&](std::vector<std::uint64_t> v) {
            for (std::uint64_t& x : v)
                x += mediaBase;
            return v;
        };
        std::vector<std::uint32_t> sttsValues;
        std::uint32_t sttsCount = 0;
        if (o.stts.empty()) {
            sttsValues = {static_cast<std::uint32_t>(o.frames.size()), o.sampleDuration};
            sttsCount = 1;
        } else {
            for (const auto& [count, duration] : o.stts) {
                sttsValues.push_back(count);
                sttsValues.push_back(duration);
            }
            sttsCount = static_cast<std::uint32_t>(o.stts.size());
        }
        // stsc: one entry per change of frames per chunk.
        std::vector<std::uint32_t> stsc;
        std::uint32_t entries = 0;
        // Chunks are numbered from 1 and the third word is the sample description index. Chunks of
        // 3, 3, 2, 2 frames give (1, 3, 1) and (3, 2, 1): two entries for four chunks.
        for (std::size_t c = 0; c < perChunk.size(); ++c)
            if (c == 0 || perChunk[c] != perChunk[c - 1]) {
                stsc.insert(stsc.end(), {static_cast<std::uint32_t>(c + 1), perChunk[c], 1});
                ++entries;
            }
        ByteVector stsz = full();
        putBe32(stsz, 0);
        putBe32(stsz, static_cast<std::uint32_t>(sampleSizes.size()));
        for (std::uint32_t s : sampleSizes)
            putBe32(stsz, s);
        ByteVector video = trak("vide", mdhd(o.videoTimeScale),
            concat({stsdEntry("apch", videoBody()), table("stts", sttsValues, sttsCount), table("stsc", stsc, entries),
                atom("stsz", stsz), offsets(shift(videoChunks), o.co64)}),
            true);
        ByteVector timecode = trak("tmcd", mdhd(o.timecodeScale),
            concat({stsdEntry("tmcd", timecodeBody(o.timecodeScale, o.timecodeDuration, o.timecodeDropFrame)),
                table("stts", {1, 1}, 1), table("stsc", {1, 1, 1}, 1), table("stsz", {1}, 4),
                offsets({timecodeAt + mediaBase}, o.co64)}),
            false);
        ByteVector tracks = concat({video, timecode});
        for (std::size_t t = 0; t < o.audio.size(); ++t) {
            const MovieAudioTrack& a = o.audio[t];
            std::vector<std::uint32_t> runs;
            std::uint32_t count = 0;
            for (std::size_t c = 0; c < a.chunkSampleFrames.size(); ++c)
                if (c == 0 || a.chunkSampleFrames[c] != a.chunkSampleFrames[c - 1]) {
                    runs.insert(runs.end(), {static_cast<std::uint32_t>(c + 1), a.chunkSampleFrames[c], 1});
                    ++count;
                }
            std::uint32_t total = 0;
            for (std::uint32_t n : a.chunkSampleFrames)
                total += n;
            const ByteVector track = trak("soun", mdhd(a.sampleRate),
                concat({stsdEntry(a.format, soundBody(a)), table("stts", {total, 1}, 1), table("stsc", runs, count),
                    table("stsz", {total}, a.sampleSize), offsets(shift(audioChunks[t]), o.co64)}),
                false);
            tracks.insert(tracks.end(), track.begin(), track.end());
        }
        ByteVector keys = full();
        putBe32(keys, static_cast<std::uint32_t>(o.items.size()));
        ByteVector ilst;
        // An ilst item is identified by the place of its key in keys, counted from 1, so both have
        // to be filled in the same order.
        std::uint32_t index = 1;
        for (const MovieItem& entry : o.items) {
            putBe32(keys, static_cast<std::uint32_t>(8 + entry.key.size()));
            putText(keys, "mdta");
            putText(keys, entry.key);
            ByteVector data;
            putBe32(data, entry.type);
            putBe32(data, 0);
            data.insert(data.end(), entry.value.begin(), entry.value.end());
            ByteVector item;
            // 8 bytes of item header, 8 of data atom header, then type, locale and value. A 4-byte
            // integer gives 12 bytes of data and an item of 28.
            putBe32(item, static_cast<std::uint32_t>(8 + 8 + data.size()));
            putBe32(item, index++);
            const ByteVector d = atom("data", data);
            item.insert(item.end(), d.begin(), d.end());
            ilst.insert(ilst.end(), item.begin(), item.end());
        }
        ByteVector mvhd = zeros(12);
        putBe32(mvhd, 600);
        putBe32(mvhd, 0);
        putBe32(mvhd, 0x10000);
        putBe16(mvhd, 0x100);
        mvhd.resize(100);
        const ByteVector meta = atom("meta", concat({hdlr("mdta"), atom("keys", keys), atom("ilst", ilst)}));
        return atom("moov", concat({atom("mvhd", mvhd), tracks, meta}));
    };
    const ByteVector ftyp = atom("ftyp", concat({ByteVector{'q', 't', ' ', ' '}, zeros(4)}));
    // ftyp has 16 bytes and the mdat header 8, so with the moov last the media starts at 24. With
    // the moov first its length is needed before its offsets are known: build(0) gives the length,
    // and build(mediaBase) then gives as many bytes with the right values.
    const std::uint64_t mediaBase = ftyp.size() + 8 + (o.moovFirst ? build(0).size() : 0);
    if (layout)
        for (const std::uint64_t start : frameStarts)
            layout->frameOffsets.push_back(mediaBase + start);
    if (o.moovFirst)
        return concat({ftyp, build(mediaBase), atom("mdat", media)});
    return concat({ftyp, atom("mdat", media), build(mediaBase)});
}

} // namespace DalvLib::Testing
