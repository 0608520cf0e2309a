/*
 * Gives frame-by-frame access to a QuickTime clip: images, PCM audio split into channels,
 * timecodes and metadata. The Impl constructor does the bulk of the parsing up front: it walks the
 * top-level atoms, derives the frame count and rate, locates each frame through the sample tables,
 * converts the clip metadata and then reads the audio tracks. These steps share Impl's fields and
 * depend on that order. Per-frame image sizes and metadata positions are looked up on first use
 * and cached. The public QuicktimeReader methods check buffer sizes, translate channel numbers
 * into tracks and go through Impl::readAt for the bytes themselves.
 */
#include "DalvLib/Input/QuicktimeReader.h"

#include "DalvLib/Input/QuicktimeChannelLayout.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/Input/FileReader.h"
#include "DalvLib/Input/QuicktimeAtoms.h"
#include "DalvLib/Input/QuicktimeBoxes.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Metadata/Converter/QuicktimeMetadataConverter.h"
#include "Input/BigEndianReader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <variant>

namespace DalvLib::Input {

using namespace QuicktimeMetadataConverterUtils;
namespace Convert = QuicktimeMetadataConverter;

namespace {

// Payload bytes of the metadata atom behind a frame, without the 8-byte atom header, so the whole
// atom takes at least 268 bytes.
constexpr std::uint64_t kFrameMetadataSize = 260;

// One track's tables as parsed. firstChunk in sampleToChunk is used as a zero-based index into
// chunkOffsets, and an entry holds until the next entry's firstChunk. A sampleSizes list of one
// element stands for a size shared by the samples.
struct SampleTables {
    std::vector<std::uint64_t> chunkOffsets;
    std::vector<std::uint32_t> sampleSizes;
    std::vector<SampleToChunkEntry> sampleToChunk;
};

// [start, end) byte ranges, each with its owner, sorted by start, with the two furthest-reaching ends so
// far, so that a range can be tested against all ranges but one owner's own.
class RangeSet {
public:
    // Marks a range that belongs to nobody in particular. As the default query owner it excludes
    // nothing, so the furthest end of all counts.
    static constexpr std::uint64_t kNoOwner = std::numeric_limits<std::uint64_t>::max();

    // Ranges may come in any order, but finish must run after the last add and before overlaps,
    // which indexes mReach by position in the sorted list. An owner other than kNoOwner should add
    // one range only, since secondEnd is taken to be someone else's.
    void add(std::uint64_t start, std::uint64_t end, std::uint64_t owner = kNoOwner)
    {
        mRanges.push_back({start, end, owner});
    }
    void finish()
    {
        // Only the start matters for the order: mReach holds running maxima, and overlaps takes
        // all ranges starting below a limit, so ties may fall either way.
        std::sort(mRanges.begin(), mRanges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
        mReach.resize(mRanges.size());
        Reach reach;
        for (std::size_t i = 0; i < mRanges.size(); ++i) {
            const Range& r = mRanges[i];
            // The old maximum becomes the runner-up. After [0,100) of owner 0 and [40,60) of owner
            // 1, firstEnd is 100 with owner 0 and secondEnd is 60, so a query by owner 0 is
            // compared with 60 and one by owner 1 with 100.
            if (r.end > reach.firstEnd) {
                reach.secondEnd = reach.firstEnd;
                reach.firstEnd = r.end;
                reach.firstOwner = r.owner;
            } else if (r.end > reach.secondEnd) {
                reach.secondEnd = r.end;
            }
            mReach[i] = reach;
        }
    }
    // Whether a range of another owner shares a byte with [start, end).
    bool overlaps(std::uint64_t start, std::uint64_t end, std::uint64_t owner = kNoOwner) const
    {
        // Of the ranges starting before end, the one reaching furthest must end at or before start.
        const auto it
            = std::partition_point(mRanges.begin(), mRanges.end(), [end](const Range& r) { return r.start < end; });
        // No range starts before end, which also covers an empty set, and there is no earlier
        // mReach entry to look at.
        if (it == mRanges.begin())
            return false;
        const Reach& reach = mReach[static_cast<std::size_t>(it - mRanges.begin()) - 1];
        // If the furthest range is the caller's own, the runner-up decides. With frames [100,300)
        // and [300,500), owner 0 asking for [300,568) meets firstEnd 500 of owner 1, which lies
        // beyond 300, so the answer is true.
        const std::uint64_t furthest
            = owner != kNoOwner && reach.firstOwner == owner ? reach.secondEnd : reach.firstEnd;
        return furthest > start;
    }

private:
    struct Range {
        std::uint64_t start;
        std::uint64_t end;
        std::uint64_t owner;
    };
    // Running result over the sorted ranges up to one index. The end of 0 means that nothing has
    // been seen, as a real range must end above it to be recorded.
    struct Reach {
        std::uint64_t firstEnd = 0;
        std::uint64_t firstOwner = kNoOwner;
        std::uint64_t secondEnd = 0;
    };
    std::vector<Range> mRanges;
    std::vector<Reach> mReach;
};

// Big-endian 32-bit value; the caller must make sure that four bytes are readable at p.
std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Whether a sound sample description's first entry stores little-endian samples: data format `sowt`, a
// version-2 `lpcm` without the big-endian format flag, or an `enda` of 1 inside a `wave` extension.
bool isLittleEndianSound(Content stsd)
{
    // Eight bytes of version, flags and entry count precede the first entry, whose size and format
    // take another eight, so the format code sits at byte 12.
    if (stsd.size() < 16 + 4)
        return false;
    const std::string format(reinterpret_cast<const char*>(stsd.data() + 12), 4);
    if (format == "sowt")
        return true;
    // The stated entry size is cut to what the atom holds, so that the subspan below stays inside
    // it even when the entry claims more.
    const std::uint64_t entrySize = std::min<std::uint64_t>(be32(stsd.data() + 8), stsd.size() - 8);
    const Content entry = stsd.subspan(8, static_cast<std::size_t>(entrySize));
    if (entry.size() < 26)
        return false;
    // The version follows the entry's size, format, six reserved bytes and data reference index,
    // 16 bytes in all.
    const std::uint16_t version = static_cast<std::uint16_t>((entry[16] << 8) | entry[17]);
    // Version 2 'lpcm' tells its byte order in its format flags (bit 1: big-endian).
    if (format == "lpcm" && version == 2 && entry.size() >= 64)
        return (be32(entry.data() + 60) & 0x2u) == 0;
    // Length of the fixed part, after which the extension atoms begin. An unknown version yields
    // the full entry size, which leaves nothing to search and ends in the big-endian answer.
    const std::size_t fixed = version == 0 ? 36 : version == 1 ? 52 : version == 2 ? 72 : entry.size();
    // Walks the extension atoms, and those inside a wave atom.
    auto findEnda = [](Content bytes, auto& self, int depth) -> std::optional<bool> {
        // The lambda receives itself as self because a lambda with a deduced type cannot name
        // itself. The remaining length below never wraps, since a step is taken only after the
        // atom was found to fit.
        std::size_t at = 0;
        while (bytes.size() - at >= 8) {
            // A size below 8 would stall or misplace the walk and a size beyond the rest would
            // leave the buffer, so either one ends the search at this level.
            const std::uint64_t size = be32(bytes.data() + at);
            if (size < 8 || size > bytes.size() - at)
                return std::nullopt;
            const std::string type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
            const Content content = bytes.subspan(at + 8, static_cast<std::size_t>(size - 8));
            // The content is a 16-bit big-endian number: the bytes 00 01 mean little-endian
            // samples, other values big-endian ones.
            if (type == "enda" && content.size() >= 2)
                return ((content[0] << 8) | content[1]) == 1;
            // Depth starts at 0, so wave atoms are entered at two levels and nesting cannot drive
            // the recursion further. If the inner search finds nothing, the walk goes on with the
            // next sibling.
            if (type == "wave" && depth < 2)
                if (const std::optional<bool> found = self(content, self, depth + 1))
                    return found;
            at += static_cast<std::size_t>(size);
        }
        return std::nullopt;
    };
    if (fixed >= entry.size())
        return false;
    // Without an enda atom the samples count as big-endian, and splitChannels will then reverse
    // their bytes.
    return findEnda(entry.subspan(fixed), findEnda, 0).value_or(false);
}

} // namespace

// What is needed to find and split one track's interleaved sound. chunkOffsets and chunkLengths
// run in parallel, one element per chunk.
struct AudioTrack {
    std::uint32_t channels = 0;
    bool littleEndian = false;
    std::vector<std::string> names; // one per channel, from the track's channel layout; empty strings where none
    std::vector<std::uint64_t> chunkOffsets;
    std::vector<std::uint32_t> chunkLengths; // sample frames per chunk
};

// Where one frame's image and metadata payload lie in the file. An accepted image has at least 8
// bytes, which is why a size of 0 can mark an entry not read yet.
struct FrameInfo {
    std::uint64_t imageOffset = 0;
    std::uint64_t imageSize = 0; // 0: not read yet
    // Points behind the atom's 8-byte header and has a meaning only if hasMetadataAtom is true.
    std::uint64_t metadataOffset = 0;
    bool hasMetadataAtom = false;
};

// Everything the reader knows about an open clip. After construction only the frameInfos cache and
// the warning flag are changed by the methods here, apart from the state of the file itself.
struct QuicktimeReader::Impl {
    FileReader file;
    std::string path;
    std::vector<Atom> topLevel;
    // Position of each video sample, in frame order. frameSampleSizes runs in parallel, and both
    // hold frameCount elements once readFrameOffsets has succeeded.
    std::vector<std::uint64_t> frameOffsets;
    std::vector<std::uint32_t> frameSampleSizes;
    // Filled entry by entry in frameInfo, so even a call such as getImageSize can read the file
    // and change state.
    std::vector<FrameInfo> frameInfos;
    std::vector<AudioTrack> audioTracks;
    StaticMetadata staticMetadata;
    // Clip-wide values that getDynamicMetadata copies for each frame before the frame's own values
    // are laid over them.
    DynamicMetadata dynamicTemplate;
    // Taken from the video track's time scale and first sample duration, and used to place audio.
    // timecodeRate comes from the timecode track instead and serves only getTimecode.
    Rational frameRate{1, 1};
    Rational timecodeRate{1, 1};
    bool timecodeDropFrame = false;
    std::uint32_t frameCount = 0;
    // Frame number stored in the timecode track's first sample, added to a frame index to obtain
    // its timecode.
    std::uint32_t startTimecodeFrame = 0;
    std::int32_t dynamicMetadataVersion = 0;
    bool peltaLayout = false;
    bool imperialUnits = false;
    // Pairs of start and end, with the end exclusive and the atom header left out. frameInfo uses
    // them to reject metadata atoms that would reach outside the media data.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> mdatRanges; // content ranges
    // Each frame's sample with its frame index as owner, so that a frame's metadata atom may lie
    // inside its own sample without counting as an overlap.
    RangeSet frameRanges;
    RangeSet audioRanges;
    bool warnedNoFrameAtom = false;

    explicit Impl(std::string_view filePath);

    std::uint64_t fileSize() const { return static_cast<std::uint64_t>(file.size()); }
    void readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count);
    std::vector<std::uint8_t> content(const Atom& atom) { return readAtomContent(file, atom); }

    std::vector<Atom> allTracks() const;
    std::optional<Atom> findTrack(TrackType type, std::uint32_t index);
    Atom requireTrack(TrackType type, std::uint32_t index, const char* message);
    SampleTables sampleTables(TrackType type, std::uint32_t index);
    static std::vector<std::uint64_t> chunkOffsets(FileReader& file, const Atom& stbl);

    void readFrameCount();
    void readFrameOffsets();
    MetadataItems readMetadataItems();
    void readStaticMetadata(MetadataItems& items);
    void readAudioTracks();

    const FrameInfo& frameInfo(std::uint32_t frame);

    // Audio.
    std::uint32_t bytesPerSample() const;
    // The sample frame at which frame f's sound begins: f x rate / fps rounded down, so a rate that is not
    // a whole number of samples per frame (48 kHz at 29.97 fps) keeps its frames where they belong.
    std::uint64_t frameStart(std::uint64_t frame) const;
    std::uint64_t audioDataSize(std::uint32_t frame, std::size_t track) const;
    std::pair<std::size_t, std::uint32_t> channelTrack(std::uint32_t channel) const;
    std::vector<std::uint8_t> readTrackAudio(std::uint32_t frame, std::size_t track);
    void splitChannels(std::size_t track, const std::vector<std::uint8_t>& data, span<span<std::uint8_t>> out,
                       std::optional<std::uint32_t> onlyChannel);
};

// Throws if the clip cannot be used, so a constructed reader has placed its frames and audio
// chunks inside the file.
QuicktimeReader::Impl::Impl(std::string_view filePath)
    : path(filePath)
{
    if (path.empty())
        DALV_THROW(FILE_IO_ERROR, "QuicktimeReader: file path is empty");
    file.open(path);
    // An unreadable file is reported with the system's reason, not as a file without tracks.
    if (!file.isOpen())
        DALV_THROW(INVALID_STATE, "Can't seekg, file not open. " << file.lastError().message());
    // Stops as soon as one mdat and one moov have been met, in either order. Atoms behind that
    // point enter neither topLevel nor mdatRanges.
    std::uint64_t position = 0;
    bool sawMdat = false;
    bool sawMoov = false;
    while (!(sawMdat && sawMoov)) {
        if (file.eof() || position >= fileSize())
            break;
        Atom atom = readAtom(file, position);
        // An atom of size 0 would leave the position unchanged and repeat the same read forever.
        if (atom.size == 0)
            break;
        sawMdat = sawMdat || atom.type == "mdat";
        sawMoov = sawMoov || atom.type == "moov";
        if (atom.type == "mdat")
            mdatRanges.emplace_back(atom.contentOffset, atom.offset + atom.size);
        position = atom.offset + atom.size;
        topLevel.push_back(std::move(atom));
    }
    // readFrameCount must come first, because readFrameOffsets stops at frameCount and the
    // metadata conversion takes it too. readAudioTracks must come after readStaticMetadata, which
    // replaces the whole staticMetadata object and would wipe out the audio entry.
    readFrameCount();
    readFrameOffsets();
    frameInfos.resize(frameCount);
    MetadataItems items = readMetadataItems();
    readStaticMetadata(items);
    readAudioTracks();
    for (std::size_t i = 0; i < frameOffsets.size(); ++i)
        frameRanges.add(frameOffsets[i], frameOffsets[i] + frameSampleSizes[i], i);
    // From here on both sets are sorted and can be queried; frameInfo relies on that.
    frameRanges.finish();
    audioRanges.finish();
}

// Reads exactly count bytes or throws. It is the path for sample data, while atom contents go
// through readAtomContent.
void QuicktimeReader::Impl::readAt(std::uint64_t offset, std::uint8_t* buffer, std::uint64_t count)
{
    // Comparing count with the bytes left, rather than adding it to offset, keeps huge values from
    // wrapping around. It also makes sure that both conversions below concern values within the
    // file size.
    if (offset > fileSize() || count > fileSize() - offset)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: " << count << " bytes at offset " << offset
                                                                << " reach past the end of the file");
    const std::size_t done = file.readAt(buffer, static_cast<std::size_t>(count), static_cast<std::int64_t>(offset));
    // A read can still fall short after the range check. A system error is passed on as it is; a
    // short read without one gets its own message.
    if (done != count) {
        if (!file.lastError().isSuccess())
            throw ErrorValue(file.lastError());
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: short read at offset " << offset);
    }
}

// Gathers the tracks from all top-level atoms in file order. Having none at all is an error, so
// callers never get an empty list.
std::vector<Atom> QuicktimeReader::Impl::allTracks() const
{
    std::vector<Atom> tracks;
    for (const Atom& atom : topLevel)
        findAllAtoms("trak", atom, tracks);
    if (tracks.empty())
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: no 'trak' atoms found.");
    return tracks;
}

// index counts only tracks of the given type. With tracks video, audio, timecode, audio, asking
// for audio 1 skips the first audio track and returns the fourth track. The handler atoms are read
// from the file again on each call.
std::optional<Atom> QuicktimeReader::Impl::findTrack(TrackType type, std::uint32_t index)
{
    std::uint32_t passed = 0;
    for (Atom& track : allTracks()) {
        const Atom hdlr = getDescendant(track, {"mdia", "hdlr"});
        if (parseHandlerReference(content(hdlr)).trackType != type)
            continue;
        if (passed == index)
            return std::move(track);
        ++passed;
    }
    return std::nullopt;
}

// Like findTrack, but a missing track throws the given message.
Atom QuicktimeReader::Impl::requireTrack(TrackType type, std::uint32_t index, const char* message)
{
    std::optional<Atom> track = findTrack(type, index);
    if (!track)
        DALV_THROW(QUICKTIME_ERROR, message);
    return std::move(*track);
}

// A table of 32-bit offsets is preferred; only if there is none is the 64-bit form looked up. Both
// end up as 64-bit values, so callers need not know which one the file used.
std::vector<std::uint64_t> QuicktimeReader::Impl::chunkOffsets(FileReader& file, const Atom& stbl)
{
    if (const std::optional<Atom> stco = findChild(stbl, "stco"))
        return parseChunkOffsets(readAtomContent(file, *stco), true);
    return parseChunkOffsets(readAtomContent(file, getChild(stbl, "co64")), false);
}

// Collects the tables that map samples to file positions and checks the chunk runs before anyone
// loops over them.
SampleTables QuicktimeReader::Impl::sampleTables(TrackType type, std::uint32_t index)
{
    const std::optional<Atom> track = findTrack(type, index);
    if (!track)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: no " << trackTypeText(type) << " track found.");
    const Atom stbl = getDescendant(*track, {"mdia", "minf", "stbl"});
    SampleTables tables;
    tables.chunkOffsets = chunkOffsets(file, stbl);
    tables.sampleSizes = parseSampleSizes(content(getChild(stbl, "stsz")));
    tables.sampleToChunk = parseSampleToChunk(content(getChild(stbl, "stsc")));
    // A run ends where the next entry's firstChunk begins, so first chunks must rise strictly and
    // name existing chunks; otherwise the loops over these runs could index beyond chunkOffsets.
    // With first chunks 0, 2 and 5 of 8, the runs are 0 to 1, 2 to 4 and 5 to 7. The message adds
    // 1 because the file counts chunks from 1.
    for (std::size_t e = 0; e < tables.sampleToChunk.size(); ++e) {
        const std::uint32_t first = tables.sampleToChunk[e].firstChunk;
        if (first >= tables.chunkOffsets.size()
            || (e > 0 && first <= tables.sampleToChunk[e - 1].firstChunk))
            DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: 'stsc' entry " << e << " names chunk " << first + 1
                                                                                 << " of " << tables.chunkOffsets.size()
                                                                                 << " chunks");
    }
    return tables;
}

// Sets frameCount and frameRate from the first video track.
void QuicktimeReader::Impl::readFrameCount()
{
    const Atom track = requireTrack(TrackType::Video, 0, "Quicktime reader error: no 'trak' atom for video track found.");
    const std::vector<TimeToSampleEntry> stts =
        parseTimeToSample(content(getDescendant(track, {"mdia", "minf", "stbl", "stts"})));
    // Added up in 64 bits, so that the counts cannot wrap before they are compared with the 32-bit
    // limit.
    std::uint64_t sum = 0;
    for (const TimeToSampleEntry& entry : stts)
        sum += entry.sampleCount;
    if (sum > std::numeric_limits<std::uint32_t>::max())
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: 'stts' sample count " << sum << " is too large");
    // Every frame is at least an 8-byte header inside the file.
    if (sum > fileSize() / 8)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: " << sum << " frames cannot fit into a file of "
                                                                << fileSize() << " bytes");
    frameCount = static_cast<std::uint32_t>(sum);

    const MediaHeader mdhd = parseMediaHeader(content(getDescendant(track, {"mdia", "mdhd"})));
    // The first entry's duration becomes the denominator of the rate, so it must exist and must
    // not be 0.
    if (stts.empty() || stts.front().sampleDuration == 0)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: video sample duration is 0");
    if (mdhd.timeScale > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: video time scale " << mdhd.timeScale << " is too large");
    // A time scale of 30000 with a sample duration of 1001 gives 30000/1001, about 29.97 frames
    // per second. Later entries with other durations do not affect the rate.
    frameRate = Rational(static_cast<std::int32_t>(mdhd.timeScale), stts.front().sampleDuration);
}

// Turns chunk offsets, samples per chunk and sample sizes into one offset and size per frame.
void QuicktimeReader::Impl::readFrameOffsets()
{
    const SampleTables tables = sampleTables(TrackType::Video, 0);
    frameOffsets.reserve(frameCount);
    frameSampleSizes.reserve(frameCount);
    const std::vector<std::uint32_t>& sizes = tables.sampleSizes;
    // A single size applies to all frames, but a longer list is indexed by frame below and so must
    // reach frameCount.
    if (sizes.size() > 1 && sizes.size() < frameCount)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: 'stsz' lists " << sizes.size() << " sizes for "
                                                                            << frameCount << " frames");
    for (std::size_t e = 0; e < tables.sampleToChunk.size() && frameOffsets.size() < frameCount; ++e) {
        // The last run has no successor and extends to the final chunk.
        const std::size_t end = e + 1 < tables.sampleToChunk.size() ? tables.sampleToChunk[e + 1].firstChunk
                                                                    : tables.chunkOffsets.size();
        for (std::size_t chunk = tables.sampleToChunk[e].firstChunk; chunk < end && frameOffsets.size() < frameCount;
             ++chunk) {
            // Samples lie back to back within a chunk, and the position starts afresh with each
            // one. Chunks at 1000 and 5000 with two samples each and sizes 300, 200, 400, 100
            // place the frames at 1000, 1300, 5000 and 5400.
            std::uint64_t offset = tables.chunkOffsets[chunk];
            for (std::uint32_t k = 0; k < tables.sampleToChunk[e].samplesPerChunk && frameOffsets.size() < frameCount;
                 ++k) {
                const std::size_t i = frameOffsets.size();
                // Without any listed size the frame gets 0, and frameInfo then rejects it, because
                // no image of at least 8 bytes fits into that.
                const std::uint32_t size = sizes.empty() ? 0 : sizes.size() == 1 ? sizes[0] : sizes[i];
                if (offset > fileSize() || size > fileSize() - offset)
                    DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: video sample " << i << " at offset " << offset
                                                                                        << " lies outside the file");
                frameOffsets.push_back(offset);
                frameSampleSizes.push_back(size);
                offset += size;
            }
        }
    }
    // Tables that run out early would leave later frames without an offset, while other methods
    // index these lists by any frame below frameCount.
    if (frameOffsets.size() < frameCount)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: the video sample tables place "
                                        << frameOffsets.size() << " of " << frameCount << " frames");
}

// Pairs the names in the keys atom with the values in the ilst atom by position: the first item
// belongs to the first key, and so on.
MetadataItems QuicktimeReader::Impl::readMetadataItems()
{
    std::optional<Atom> keys;
    for (const Atom& atom : topLevel)
        if ((keys = findAtom("keys", atom)))
            break;
    if (!keys)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: could not find 'keys' atom to extract metadata");
    // The version and flags and the entry count take the first 8 bytes; the entries start right
    // behind them.
    if (keys->contentSize() < 8)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: 'keys' atom too small");
    const std::vector<std::uint8_t> keyBytes = content(*keys);
    const BigEndianReader keyReader(keyBytes, "Quicktime reader error: 'keys' entry past the end of the atom");
    if (keyReader.u32(0) != 0)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: 'keys' version and flags are not 0 as expected");
    const std::uint32_t count = keyReader.u32(4);
    if (count == 0)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: no entries in 'keys' atom");
    std::vector<std::string> names;
    std::uint64_t at = 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        // An entry's size includes its own size field and a 4-byte namespace, so the name begins 8
        // bytes in. An entry of size 40 at position 8 has a name of 32 bytes and the next one
        // starts at 48.
        const std::uint32_t size = keyReader.u32(at);
        // A smaller size would make size - 8 wrap to a huge length.
        if (size < 8)
            DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: 'keys' entry " << i << " has size " << size);
        const std::uint8_t* name = keyReader.at(at + 8, size - 8);
        names.emplace_back(reinterpret_cast<const char*>(name), size - 8);
        at += size;
    }

    std::optional<Atom> ilst;
    for (const Atom& atom : topLevel)
        if ((ilst = findAtom("ilst", atom)))
            break;
    if (!ilst)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: could not find 'ilst' atom to extract metadata");
    if (ilst->contentSize() < 12)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: 'ilst' atom too small");
    const std::vector<std::uint8_t> itemBytes = content(*ilst);
    const BigEndianReader itemReader(itemBytes, "Quicktime reader error: 'ilst' item past the end of the atom");
    MetadataItems items;
    std::uint64_t position = 0;
    for (const std::string& name : names) {
        // Steps over the item's own header of size and key index. Neither is looked at, since the
        // order alone decides which key an item belongs to.
        position += 8;
        Atom data;
        // The header is parsed from memory but given its real position in the file, hence the
        // added contentOffset.
        parseAtomHeader(std::span(itemReader.at(position, 8), 8), ilst->contentOffset + position, data);
        // The payload length is size - 8, so a size below the header's own would wrap.
        if (data.size < 8)
            DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: data atom of '" << printableType(name)
                                                                                 << "' has size " << data.size);
        DataAtomPayload payload;
        parseDataAtomPayload(std::span(itemReader.at(position + 8, data.size - 8), data.size - 8), payload);
        items.emplace(name, std::move(payload));
        // Leads to the next item, taking each item to hold one data atom. An item at 0 with a data
        // atom of 24 bytes has that atom at 8 and ends at 32.
        position += data.size;
    }
    return items;
}

// Gathers the video description, timecode, movie header and picture geometry, then lets the
// converter build staticMetadata along with the template and flags for per-frame metadata.
void QuicktimeReader::Impl::readStaticMetadata(MetadataItems& items)
{
    const Atom video = requireTrack(TrackType::Video, 0, "Quicktime reader error: no 'trak' atom for video track found.");
    const VideoSampleDescription videoDescription =
        parseVideoSampleDescription(content(getDescendant(video, {"mdia", "minf", "stbl", "stsd"})));

    const Atom timecode =
        requireTrack(TrackType::Timecode, 0, "Quicktime reader error: no 'trak' atom for timecode track found.");
    const Atom timecodeStbl = getDescendant(timecode, {"mdia", "minf", "stbl"});
    const std::vector<std::uint64_t> timecodeOffsets = chunkOffsets(file, timecodeStbl);
    if (timecodeOffsets.empty())
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: timecode track has no chunk offsets");
    // A timecode sample is a 32-bit big-endian frame number, and the first chunk begins with the
    // clip's first one.
    std::uint8_t startBytes[4];
    readAt(timecodeOffsets.front(), startBytes, 4);
    startTimecodeFrame = be32(startBytes);
    const TimecodeSampleDescription timecodeDescription =
        parseTimecodeSampleDescription(content(getChild(timecodeStbl, "stsd")));

    std::optional<Atom> mvhd;
    for (const Atom& atom : topLevel)
        if ((mvhd = findAtom("mvhd", atom)))
            break;
    if (!mvhd)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: no 'mvhd' atom found.");
    const MovieHeader movie = parseMovieHeader(content(*mvhd));

    if (timecodeDescription.timeScale > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: timecode time scale is too large");
    // frameDuration is the divisor in the next step and the denominator of the rate.
    if (timecodeDescription.frameDuration == 0)
        DALV_THROW(INVALID_VALUE, "denominator zero");
    // A whole rate such as 24/1 is kept as given. Any other is rounded up to the next whole number
    // and expressed over 1001: 2997/100 is 29.97, so it becomes 30 x 1000 / 1001 = 30000/1001.
    const float x = static_cast<float>(timecodeDescription.timeScale) / static_cast<float>(timecodeDescription.frameDuration);
    if (std::floor(x) == x)
        timecodeRate = Rational(static_cast<std::int32_t>(timecodeDescription.timeScale), timecodeDescription.frameDuration);
    else
        timecodeRate = Rational(static_cast<std::int32_t>((std::floor(x) + 1) * 1000), 1001);
    timecodeDropFrame = timecodeDescription.dropFrame;

    const std::vector<std::uint8_t> tkhdBytes = content(getChild(video, "tkhd"));
    const BigEndianReader tkhd(tkhdBytes, "Quicktime reader: 'tkhd' atom too small.");
    Metadata::Rectangle sampledRect;
    // Width and height are 16.16 fixed-point numbers at bytes 76 and 80 of a version 0 header.
    // Reading 16 bits takes the whole part and drops the fraction.
    sampledRect.height = tkhd.u16(80);
    sampledRect.width = tkhd.u16(76);
    std::optional<Metadata::Dimensions> cleanAperture;
    if (const std::optional<Atom> tapt = findChild(video, "tapt"))
        if (const std::optional<Atom> clef = findChild(*tapt, "clef")) {
            const std::vector<std::uint8_t> clefBytes = content(*clef);
            const BigEndianReader clefReader(clefBytes, "Quicktime reader: 'clef' atom too small.");
            // Also 16.16 fixed point, with the width at byte 4 and the height at byte 8, and the
            // height passed first. A stored 0x07800000 shifted by 16 gives 1920.
            cleanAperture = Metadata::Dimensions{clefReader.u32(8) >> 16, clefReader.u32(4) >> 16};
        }
    const TrackHeader trackHeader = parseTrackHeader(tkhdBytes);
    // Elements 0 and 4 of the track matrix scale x and y, so a negative one mirrors the picture
    // along that axis. The size checks treat a shorter matrix as not flipped.
    const bool horizontalFlip = trackHeader.matrix.size() > 0 && trackHeader.matrix[0] < 0;
    const bool verticalFlip = trackHeader.matrix.size() > 4 && trackHeader.matrix[4] < 0;

    StaticMetadata metadata;
    metadata.imageSize = Convert::toImageSize(videoDescription, sampledRect, cleanAperture);
    metadata.clipInfo = Convert::toClipInfo(videoDescription, movie, frameCount, startTimecodeFrame, items);
    metadata.projectRate = Convert::toProjectRate(timecodeDescription);
    DescriptiveMetadataSets& sets = metadata.descriptiveMetadataSets;
    // Must be set before toSensorDevice and usesPeltaAtomLayout, which take the camera model from
    // it. In the same way clipInfo has to be ready before toMxfGenericData asks for its video
    // codec.
    sets.cameraDevice = Convert::toCameraDevice(items);
    metadata.sensorDevice = Convert::toSensorDevice(items, sets.cameraDevice->cameraModel);
    sets.frameline = Convert::toFrameLine(items);
    sets.slateInfo = Convert::toSlateInfo(items);
    sets.lensDevice = Convert::toLensDevice(items, videoDescription.pixelAspectRatio);
    metadata.sensorState = Convert::toSensorStateStatic(items, horizontalFlip, verticalFlip);
    metadata.color = Convert::toColor(items);
    metadata.mxfMetadata = Convert::toMxfGenericData(items, metadata.clipInfo.videoCodec);
    sets.recordingMedium = Convert::toRecordingMedium(items);
    metadata.texture = Convert::toTexture(items);
    peltaLayout = Convert::usesPeltaAtomLayout(sets.cameraDevice->cameraModel);
    // The layout flag is an input here, and getDynamicMetadata later uses both values together to
    // choose how a frame's atom is read.
    dynamicMetadataVersion = Convert::getDynamicMetadataVersion(items, peltaLayout);
    dynamicTemplate = Convert::toDynamicMetadataTemplate(items);
    imperialUnits = Convert::isImperialUnitPreference(items);
    // Assigned as a whole and only once all conversions have succeeded. Its audio member is filled
    // in afterwards by readAudioTracks.
    staticMetadata = std::move(metadata);
}

// Builds one AudioTrack per sound track and merges their formats into staticMetadata.audio. With
// no sound track that member is left alone and audioTracks stays empty.
void QuicktimeReader::Impl::readAudioTracks()
{
    std::uint32_t count = 0;
    for (const Atom& track : allTracks())
        if (parseHandlerReference(content(getDescendant(track, {"mdia", "hdlr"}))).trackType == TrackType::Audio)
            ++count;
    std::uint64_t totalChannels = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Atom track = requireTrack(TrackType::Audio, i, "Quicktime reader error: no 'trak' atom for audio track found.");
        const std::vector<std::uint8_t> stsd = content(getDescendant(track, {"mdia", "minf", "stbl", "stsd"}));
        const Metadata::Audio audio = parseSoundSampleDescription(stsd);
        // Rejects negative and oversized numbers before the unsigned conversions below, and keeps
        // the later byte products well within 64 bits.
        if (audio.audioChannels < 0 || audio.audioChannels > 0xFFFF || audio.audioBitDepth < 0
            || audio.audioBitDepth > 64)
            DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: audio track " << i << " has " << audio.audioChannels
                                                                               << " channels of " << audio.audioBitDepth
                                                                               << " bits");
        // Channels are counted over all tracks in 16 bits, as every clip source counts them.
        totalChannels += static_cast<std::uint64_t>(audio.audioChannels);
        if (totalChannels > 0xFFFF)
            DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: the audio tracks have more than 65535 channels");
        // The first track sets the common format. Later ones must match its bit depth, codec and
        // sample rate and only add channels, so two stereo tracks are reported as four channels.
        if (i == 0) {
            staticMetadata.audio = audio;
        } else {
            Metadata::Audio& set = *staticMetadata.audio;
            if (audio.audioBitDepth != set.audioBitDepth || audio.audioCodec != set.audioCodec
                || audio.audioSampleRate != set.audioSampleRate)
                DALV_THROW(QUICKTIME_ERROR,
                    "Quicktime reader error: quicktime contains at least two audio tracks with different audio metadata");
            set.audioChannels += audio.audioChannels;
        }
        AudioTrack out;
        out.channels = static_cast<std::uint32_t>(audio.audioChannels);
        out.littleEndian = isLittleEndianSound(stsd);
        out.names = channelNamesOf(stsd, out.channels);
        const SampleTables tables = sampleTables(TrackType::Audio, i);
        // Bytes of one sample across the track's channels: 24-bit stereo gives 3 x 2 = 6.
        const std::uint64_t frameBytes = static_cast<std::uint64_t>(audio.audioBitDepth / 8) * out.channels;
        // Reading by position needs samples of one fixed size. The table may give that size as 1
        // or as the full bytes per sample frame; lengths are computed from frameBytes in both
        // cases.
        if (tables.sampleSizes.size() != 1 || (tables.sampleSizes[0] != 1 && tables.sampleSizes[0] != frameBytes))
            DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: only PCM audio supported.");
        out.chunkOffsets = tables.chunkOffsets;
        // Chunks before the first table entry keep length 0, and readTrackAudio passes over them.
        out.chunkLengths.assign(tables.chunkOffsets.size(), 0);
        for (std::size_t e = 0; e < tables.sampleToChunk.size(); ++e) {
            const std::size_t end = e + 1 < tables.sampleToChunk.size() ? tables.sampleToChunk[e + 1].firstChunk
                                                                        : tables.chunkOffsets.size();
            for (std::size_t chunk = tables.sampleToChunk[e].firstChunk; chunk < end; ++chunk)
                out.chunkLengths[chunk] = tables.sampleToChunk[e].samplesPerChunk;
        }
        for (std::size_t chunk = 0; chunk < out.chunkOffsets.size(); ++chunk) {
            const std::uint64_t bytes = frameBytes * out.chunkLengths[chunk];
            const std::uint64_t offset = out.chunkOffsets[chunk];
            // Checked once for each chunk, so a frame's audio can later be read from any of them
            // without reaching past the end of the file.
            if (offset > fileSize() || bytes > fileSize() - offset)
                DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: audio chunk " << chunk << " of track " << i
                                                                                   << " lies outside the file");
            // Added without an owner, as a frame's metadata atom may not overlap any audio.
            audioRanges.add(offset, offset + bytes);
        }
        audioTracks.push_back(std::move(out));
    }
}

// Finds a frame's image size and, if there is one, the metadata atom behind it. The result is
// cached, and a failed call throws before storing anything, so the next call tries again.
const FrameInfo& QuicktimeReader::Impl::frameInfo(std::uint32_t frame)
{
    if (frame >= frameInfos.size())
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: no frame " << frame);
    FrameInfo& cached = frameInfos[frame];
    if (cached.imageSize != 0)
        return cached;
    const std::uint64_t offset = frameOffsets[frame];
    std::uint8_t header[8];
    readAt(offset, header, 8);
    // The frame begins with its own size, which covers these header bytes too. The sample may be
    // larger than the image, as the metadata atom can take up its tail.
    const std::uint32_t size = be32(header);
    if (size < 8 || size > frameSampleSizes[frame] || size > fileSize() - offset)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: frame " << frame << " has size " << size
                                                                     << " in a sample of " << frameSampleSizes[frame]
                                                                     << " bytes");
    FrameInfo info;
    info.imageOffset = offset;
    info.imageSize = size;
    // The atom after the frame counts only inside the mdat, whole, and clear of every other frame's sample
    // (also one that starts before it) and of every audio chunk.
    const std::uint64_t atomOffset = offset + size;
    // With a frame at 1000 in a sample of 900 bytes and an image size of 632, the atom spans 1632
    // to 1900 and its payload starts at 1640. It ends exactly with the sample and is not held
    // against the frame, because its own range is excluded.
    const std::uint64_t atomEnd = atomOffset + 8 + kFrameMetadataSize;
    const bool insideMdat = std::any_of(mdatRanges.begin(), mdatRanges.end(), [&](const auto& range) {
        return atomOffset >= range.first && atomEnd <= range.second;
    });
    if (insideMdat && !frameRanges.overlaps(atomOffset, atomEnd, frame) && !audioRanges.overlaps(atomOffset, atomEnd)) {
        std::uint8_t next[8];
        readAt(atomOffset, next, 8);
        // The atom is recognised by its size field, which must have room for header and payload; a
        // larger one is accepted and only the first 260 payload bytes are read.
        if (be32(next) >= 8 + kFrameMetadataSize) {
            info.metadataOffset = atomOffset + 8;
            info.hasMetadataAtom = true;
        }
    }
    cached = info;
    return cached;
}

QuicktimeReader::QuicktimeReader(std::string_view path)
    : mImpl(std::make_unique<Impl>(path))
{
}

// Defined here because destroying the unique_ptr needs the complete Impl type.
QuicktimeReader::~QuicktimeReader() = default;

std::string_view QuicktimeReader::getPath() const
{
    return mImpl->path;
}

const StaticMetadata& QuicktimeReader::getStaticMetadata() const
{
    return mImpl->staticMetadata;
}

// Reports the clip duration from the converted metadata, with a negative value turned into 0.
// Frame lookups are limited by Impl::frameCount instead.
std::uint64_t QuicktimeReader::getFrameCount() const
{
    return static_cast<std::uint64_t>(std::max<std::int64_t>(mImpl->staticMetadata.clipInfo.clipDuration, 0));
}

Rational QuicktimeReader::getFrameRate() const
{
    return mImpl->frameRate;
}

std::uint32_t QuicktimeReader::getImageSize(std::uint32_t frame)
{
    return static_cast<std::uint32_t>(mImpl->frameInfo(frame).imageSize);
}

// The buffer must match getImageSize for the same frame exactly; a larger one is refused as well.
void QuicktimeReader::readImage(std::uint32_t frame, span<std::uint8_t> buffer)
{
    const FrameInfo& info = mImpl->frameInfo(frame);
    if (buffer.size() != info.imageSize)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: image buffer does not match image size");
    mImpl->readAt(info.imageOffset, buffer.data(), info.imageSize);
}

// Added in 64 bits, so a high start value cannot wrap. With a start of 86400 at 24 frames per
// second, which is one hour, frame 24 gives 86424 and thus 01:00:01:00. The frame index is not
// checked against the clip length.
Timecode QuicktimeReader::getTimecode(std::uint32_t frame) const
{
    return MetadataUtils::frameToTimecode(
        std::uint64_t{frame} + mImpl->startTimecodeFrame, mImpl->timecodeRate, mImpl->timecodeDropFrame);
}

// Starts from the clip-wide template, sets timecode and frame number, then applies the frame's
// atom if it has one. The work is done in a local object, so out is untouched if anything throws.
void QuicktimeReader::getDynamicMetadata(std::uint32_t frame, DynamicMetadata& out)
{
    const FrameInfo info = mImpl->frameInfo(frame);
    DynamicMetadata result = mImpl->dynamicTemplate;
    result.timecode = getTimecode(frame);
    result.frameNo = frame;
    if (info.hasMetadataAtom) {
        std::vector<std::uint8_t> buffer(kFrameMetadataSize, 0);
        mImpl->readAt(info.metadataOffset, buffer.data(), buffer.size());
        // The variant's type follows from the layout flag and the version, and the branches below
        // must test the same two values in step with it: std::get throws if it is asked for
        // another alternative.
        const DynamicMetadataAtom atom = toDynamicMetadataAtom(buffer, mImpl->peltaLayout, mImpl->dynamicMetadataVersion);
        const bool imperial = mImpl->imperialUnits;
        if (mImpl->peltaLayout)
            Convert::applyPeltaAtom(std::get<t_udmd_atom_pelta>(atom), result, imperial);
        else if (mImpl->dynamicMetadataVersion == 3)
            Convert::applyV3Atom(std::get<t_udmd_atom_v3>(atom), result, imperial);
        else if (mImpl->dynamicMetadataVersion == 2)
            Convert::applyV3Atom(std::get<t_udmd_atom_new_druvo>(atom), result, imperial);
        else
            Convert::applyBasicAtom(std::get<t_udmd_atom>(atom), result, imperial);
    } else if (!mImpl->warnedNoFrameAtom) {
        // Set on the first frame without an atom, so that a clip without them logs one line per
        // reader and not one per frame.
        mImpl->warnedNoFrameAtom = true;
        DALV_LOG(Warning, "Quicktime reader: frames carry no per-frame metadata atom.");
    }
    // Comes last on purpose: a clip-wide exposure index replaces whatever the template or the atom
    // supplied.
    if (const std::optional<std::int64_t>& index = mImpl->staticMetadata.sensorState.exposureIndex)
        result.sensorState.exposureIndex = *index;
    out = std::move(result);
}

void QuicktimeReader::readFrame(std::uint32_t frame, span<std::uint8_t> image, span<span<std::uint8_t>> audio,
                                DynamicMetadata& out)
{
    // An empty list asks for no audio.
    if (!audio.empty())
        readAudio(frame, audio);
    // The parts are read one after the other, so if the image or the metadata fails, the audio
    // buffers have already been filled.
    readImage(frame, image);
    getDynamicMetadata(frame, out);
}

// Requires staticMetadata.audio to be set, which audioDataSize checks before its callers get this
// far. A depth that is not a multiple of 8 is rounded down.
std::uint32_t QuicktimeReader::Impl::bytesPerSample() const
{
    return static_cast<std::uint32_t>(staticMetadata.audio->audioBitDepth / 8);
}

// At 48 kHz and 30000/1001 fps a frame lasts 1601.6 samples. Frames 0, 1 and 2 start at 0, 1601
// and 3203, so frame 0 gets 1601 samples and frame 1 gets 1602, and after five frames the start is
// exactly 8008.
std::uint64_t QuicktimeReader::Impl::frameStart(std::uint64_t frame) const
{
    // A rate of zero or less puts each frame at 0, which makes every frame's audio empty and keeps
    // the division below valid.
    if (frameRate.numerator() <= 0)
        return 0;
    const std::int64_t rate = staticMetadata.audio->audioSampleRate;
    if (rate <= 0)
        return 0;
    // rate x denominator stays below 2^95; its product with the frame is checked.
    unsigned __int128 product = 0;
    // Multiplying by everything first and dividing once at the end rounds a single time, so the
    // error does not grow with the frame number.
    if (__builtin_mul_overflow(static_cast<unsigned __int128>(rate) * frameRate.denominator(),
            static_cast<unsigned __int128>(frame), &product))
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: audio samples per frame out of range");
    const unsigned __int128 samples = product / static_cast<std::uint64_t>(frameRate.numerator());
    if (samples > std::numeric_limits<std::uint64_t>::max())
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: audio samples per frame out of range");
    return static_cast<std::uint64_t>(samples);
}

// D of a frame and track: a full frame's bytes, the rest of the track for the last frame. A frame that runs
// past the track's end, or that needs more bytes than the track or the file holds, fails here, before any
// caller allocates its buffers.
std::uint64_t QuicktimeReader::Impl::audioDataSize(std::uint32_t frame, std::size_t track) const
{
    if (audioTracks.empty() || !staticMetadata.audio)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: no audio");
    if (track >= audioTracks.size())
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: audio sample count could not be determined");
    const AudioTrack& t = audioTracks[track];
    const std::uint64_t sampleFrameBytes = std::uint64_t{bytesPerSample()} * t.channels;
    // Summed in 64 bits, as many chunks can together exceed a 32-bit count.
    const std::uint64_t trackFrames = std::accumulate(t.chunkLengths.begin(), t.chunkLengths.end(), std::uint64_t{0});
    std::uint64_t full = 0;
    std::uint64_t available = 0;
    std::uint64_t before = 0;
    const std::uint64_t start = frameStart(frame);
    // The length is the distance between two neighbouring starts, so frames follow each other
    // without gap or overlap. 24-bit stereo at 48 kHz and 29.97 fps gives 1601 x 6 = 9606 bytes
    // for frame 0 and 9612 for frame 1.
    if (__builtin_mul_overflow(frameStart(std::uint64_t{frame} + 1) - start, sampleFrameBytes, &full)
        || __builtin_mul_overflow(trackFrames, sampleFrameBytes, &available)
        || __builtin_mul_overflow(start, sampleFrameBytes, &before))
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: audio size of frame " << frame << " out of range");
    std::uint64_t length = full;
    // A track shorter than the video gives an empty last frame.
    if (std::uint64_t{frame} + 1 >= frameCount)
        length = available > before ? std::min(full, available - before) : 0;
    // The frame begins inside the track but the track ends too soon. The last frame cannot get
    // here, since its length was already cut to the remainder.
    if (before < available && length > available - before)
        DALV_THROW(QUICKTIME_ERROR,
            "Quicktime reader error: audio offsets chunk " << t.chunkOffsets.size() << " could not be found");
    // The comparison with the file size also bounds the buffer that readTrackAudio allocates.
    if ((before >= available && length > available) || length > fileSize())
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: audio of frame " << frame << " lies past track " << track);
    return length;
}

// Maps a channel counted over all tracks to its track and the channel within it. With tracks of 2
// and 4 channels, channel 3 is channel 1 of track 1. A track without channels is never returned.
std::pair<std::size_t, std::uint32_t> QuicktimeReader::Impl::channelTrack(std::uint32_t channel) const
{
    std::uint64_t before = 0;
    for (std::size_t t = 0; t < audioTracks.size(); ++t) {
        if (channel < before + audioTracks[t].channels)
            return {t, static_cast<std::uint32_t>(channel - before)};
        before += audioTracks[t].channels;
    }
    DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: virtual track number exceeds channel count");
}

// Returns the frame's sound still interleaved and in the file's byte order, put together from as
// many chunks as it spans.
std::vector<std::uint8_t> QuicktimeReader::Impl::readTrackAudio(std::uint32_t frame, std::size_t track)
{
    const std::uint64_t length = audioDataSize(frame, track);
    const AudioTrack& t = audioTracks[track];
    const std::uint64_t sampleFrameBytes = std::uint64_t{bytesPerSample()} * t.channels;
    // audioDataSize has checked this product and the frame's place in the track.
    const std::uint64_t position = frameStart(frame) * sampleFrameBytes;
    // Starts as zeros, and stays so if the frame's position lies behind the last chunk.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(length), 0);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < t.chunkOffsets.size() && length > 0; ++i) {
        const std::uint64_t chunkBytes = sampleFrameBytes * t.chunkLengths[i];
        // total is the track position at which chunk i begins. Chunks that end at or before the
        // frame's start are skipped, including those of length 0.
        if (position >= total + chunkBytes) {
            total += chunkBytes;
            continue;
        }
        // The frame may run on through the following chunks.
        std::uint64_t q = position - total;
        std::uint64_t done = 0;
        std::size_t chunk = i;
        while (done < length) {
            if (chunk >= t.chunkOffsets.size())
                DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: audio offsets chunk " << chunk
                                                                                           << " could not be found");
            const std::uint64_t bytes = sampleFrameBytes * t.chunkLengths[chunk];
            const std::uint64_t take = std::min(bytes - q, length - done);
            readAt(t.chunkOffsets[chunk] + q, data.data() + done, take);
            done += take;
            q = 0;
            ++chunk;
        }
        // The inner loop has collected the whole frame, so the search for its starting chunk is
        // over.
        break;
    }
    return data;
}

// Copies interleaved samples into one buffer per channel as little-endian. Without onlyChannel,
// buffer o receives channel o of the track; with it, the buffer receives that one channel.
void QuicktimeReader::Impl::splitChannels(std::size_t track, const std::vector<std::uint8_t>& data,
                                          span<span<std::uint8_t>> out, std::optional<std::uint32_t> onlyChannel)
{
    const AudioTrack& t = audioTracks[track];
    const std::uint64_t b = bytesPerSample();
    const std::uint64_t n = b * t.channels;
    // Only whole sample frames can be split. If the track has no bytes per sample frame, the data
    // must be empty, and the modulo by zero is avoided.
    if (n == 0 ? !data.empty() : data.size() % n != 0)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime error: interleaved audio data can not be divided by the bytes per sample " << n);
    if (data.size() < n)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime error: no interleaved audio samples");
    const std::uint64_t m = n == 0 ? 0 : data.size() / n;
    // All buffers are checked before the first copy, so a wrong size leaves none of them partly
    // written.
    for (const span<std::uint8_t>& buffer : out)
        if (buffer.size() != m * b)
            DALV_THROW(QUICKTIME_ERROR, "Quicktime error: audio buffer too small");
    const bool swap = !t.littleEndian;
    for (std::size_t o = 0; o < out.size(); ++o) {
        const std::uint64_t j = onlyChannel ? *onlyChannel : o;
        std::uint8_t* dst = out[o].data();
        for (std::uint64_t k = 0; k < m; ++k) {
            // k counts sample frames and j channels. In 24-bit stereo, with n = 6 and b = 3,
            // sample 2 of channel 1 starts at 2 x 6 + 1 x 3 = 15.
            const std::uint8_t* src = data.data() + k * n + j * b;
            if (swap)
                std::reverse_copy(src, src + b, dst + k * b);
            else
                std::copy(src, src + b, dst + k * b);
        }
    }
}

// Names are listed in the order in which channels are counted over all tracks, with an empty
// string for an unnamed one. If no channel has a name, the list itself is empty.
std::vector<std::string> QuicktimeReader::getAudioChannelNames() const
{
    std::vector<std::string> names;
    bool any = false;
    for (const AudioTrack& track : mImpl->audioTracks)
        for (std::uint32_t c = 0; c < track.channels; ++c) {
            // A track's name list may be shorter than its channel count; the missing ones count as
            // unnamed.
            std::string name = c < track.names.size() ? track.names[c] : std::string();
            any = any || !name.empty();
            names.push_back(std::move(name));
        }
    if (!any)
        names.clear();
    return names;
}

std::uint32_t QuicktimeReader::getAudioChannelCount() const
{
    std::uint32_t sum = 0;
    for (const AudioTrack& track : mImpl->audioTracks)
        sum += track.channels;
    return sum;
}

// Size of one channel's buffer for this frame, which readAudioChannel demands exactly.
std::uint64_t QuicktimeReader::getAudioDataSize(std::uint32_t frame, std::uint32_t channel) const
{
    const auto [track, inTrack] = mImpl->channelTrack(channel);
    (void)inTrack;
    // The division is valid because channelTrack returns only tracks that have at least one
    // channel.
    return mImpl->audioDataSize(frame, track) / mImpl->audioTracks[track].channels;
}

std::vector<std::uint64_t> QuicktimeReader::getAudioDataSizes(std::uint32_t frame) const
{
    std::vector<std::uint64_t> sizes;
    const std::uint32_t count = getAudioChannelCount();
    for (std::uint32_t channel = 0; channel < count; ++channel)
        sizes.push_back(getAudioDataSize(frame, channel));
    return sizes;
}

// Expects one buffer per channel over all tracks, in the order of getAudioDataSizes. Tracks are
// handled in turn, so an error in a later one leaves the buffers of earlier ones filled.
void QuicktimeReader::readAudio(std::uint32_t frame, span<span<std::uint8_t>> buffers)
{
    if (buffers.size() != getAudioChannelCount())
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: audio data buffer does not match audio track count");
    std::size_t first = 0;
    for (std::size_t t = 0; t < mImpl->audioTracks.size(); ++t) {
        const std::uint32_t channels = mImpl->audioTracks[t].channels;
        const span<span<std::uint8_t>> mine = buffers.subspan(first, channels);
        // A track without channels takes no buffers, and the divisor of 1 merely avoids dividing
        // by zero.
        const std::uint64_t expected = mImpl->audioDataSize(frame, t) / (channels == 0 ? 1 : channels);
        for (const span<std::uint8_t>& buffer : mine)
            if (buffer.size() != expected)
                DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: audio buffer not set up correctly");
        mImpl->splitChannels(t, mImpl->readTrackAudio(frame, t), mine, std::nullopt);
        // The next track's buffers begin behind this track's; the count check at the top keeps
        // each subspan within the list.
        first += channels;
    }
}

// Reads the track's whole interleaved frame and copies out one channel, so fetching several
// channels of a track this way repeats the read. readAudio reads each track once.
void QuicktimeReader::readAudioChannel(std::uint32_t frame, std::uint32_t channel, span<std::uint8_t> buffer)
{
    const auto [track, inTrack] = mImpl->channelTrack(channel);
    if (buffer.size() != getAudioDataSize(frame, channel))
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader error: audio buffer not set up correctly");
    span<std::uint8_t> one[1] = {buffer};
    mImpl->splitChannels(track, mImpl->readTrackAudio(frame, track), one, inTrack);
}

// Any track accepted by readAudioTracks has passed its fixed sample size check, so the presence of
// a track is enough to answer Pcm.
AudioType QuicktimeReader::getAudioType() const
{
    return mImpl->audioTracks.empty() ? AudioType::None : AudioType::Pcm;
}

} // namespace DalvLib::Input
