/*
 * Decodes the payloads of single QuickTime atoms into plain structs. Each parser takes the content
 * after the 8-byte atom header, wraps it in a big-endian reader that carries an error text naming
 * the atom, and reads fields at fixed offsets counted from the version word. Tables have their
 * entry count checked against the content before memory is reserved. The three sample description
 * parsers share one header check and then differ by media type. Nothing is kept between calls.
 */
#include "DalvLib/Input/QuicktimeBoxes.h"

#include "DalvLib/Input/QuicktimeAtoms.h"

#include "DalvLib/ErrorValue.h"
#include "Input/BigEndianReader.h"

#include <array>
#include <cmath>

namespace DalvLib::QuicktimeMetadataConverterUtils {

using Input::BigEndianReader;

namespace {

BigEndianReader reader(Content content, std::string_view type)
{
    return BigEndianReader(content, "Quicktime reader: '" + std::string(type) + "' atom too small.");
}

// count entries of entrySize bytes from firstEntry must fit the content.
void needEntries(const BigEndianReader& in, std::uint64_t firstEntry, std::uint64_t count, std::uint64_t entrySize)
{
    // Makes sure the subtraction below cannot wrap. Dividing the remaining bytes then gives the
    // number of entries that fit: 32 bytes of 'stsc' content leave 24 after the first 8, enough
    // for two entries of 12.
    in.need(firstEntry, 0);
    // Asking for one byte past the end raises the reader's own error text for this atom.
    if (count > (in.size() - firstEntry) / entrySize)
        in.need(in.size(), 1);
}

struct TrackTypeRow {
    const char* subtype;
    TrackType type;
};

constexpr std::array<TrackTypeRow, 5> kTrackTypes = {{
    {"vide", TrackType::Video},
    {"soun", TrackType::Audio},
    {"tmcd", TrackType::Timecode},
    {"subt", TrackType::Subtitle},
    {"alia", TrackType::Alias},
}};

// Indexed by the numeric value of TrackType, so the order must follow the enumerators.
constexpr std::array<const char*, 6> kTrackTypeTexts = {"unknown", "video", "audio", "timecode", "unknown", "unknown"};

// The header every sample description verifies; exactSize: the content must hold the one entry and no more.
void checkSampleDescriptionHeader(const BigEndianReader& in, bool exactSize)
{
    if (in.u32(0) != 0)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader: 'stsd' version and flags are not 0 as expected");
    const std::uint32_t entries = in.u32(4);
    if (entries != 1)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader: 'stsd' contains " << entries << " entries instead of 1.");
    // The entry's size counts its own size field but not the 8 bytes before it. An entry size of
    // 86 therefore means 94 content bytes. The sum is made in 64 bits so that a size near the
    // 32-bit maximum does not wrap.
    const std::uint64_t expected = std::uint64_t{in.u32(8)} + 8;
    if (exactSize ? in.size() != expected : in.size() < expected)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader: 'stsd' content size does not match the expected content size.");
}

} // namespace

const char* trackTypeText(TrackType type)
{
    const auto index = static_cast<std::size_t>(type);
    // A value outside the table, such as one cast from a number, gives the fallback text instead
    // of an out-of-range read.
    return index < kTrackTypeTexts.size() ? kTrackTypeTexts[index] : "unknown";
}

DataAtomType toDataAtomType(std::uint32_t wellKnownType)
{
    switch (wellKnownType) {
    case 0:
        return DataAtomType::Reserved;
    case 1:
        return DataAtomType::Utf8;
    case 2:
        return DataAtomType::Utf16;
    case 21:
        return DataAtomType::BeSignedInt;
    case 22:
        return DataAtomType::BeUnsignedInt;
    case 23:
        return DataAtomType::BeFloat32;
    // Codes without a case are reported as Unknown rather than rejected, leaving the decision to
    // the caller.
    default:
        return DataAtomType::Unknown;
    }
}

const std::uint8_t* parseDataAtomPayload(Content content, DataAtomPayload& out)
{
    const BigEndianReader in = reader(content, "data");
    DataAtomPayload payload;
    payload.type = toDataAtomType(in.u32(0));
    payload.locale = in.u32(4);
    // The two reads above have established that 8 bytes exist, so begin() + 8 stays within the
    // content.
    payload.data.assign(content.begin() + 8, content.end());
    // Assigned last, so out keeps its old value when a read above throws. The returned pointer is
    // the end of the content, since the payload takes all that follows the type and locale.
    out = std::move(payload);
    return content.data() + content.size();
}

HandlerReference parseHandlerReference(Content content)
{
    const BigEndianReader in = reader(content, "hdlr");
    HandlerReference h;
    h.componentType = in.text(4, 4);
    const std::string subtype = in.text(8, 4);
    h.componentManufacturer = in.text(12, 4);
    h.componentName = in.pascalText(24);
    // A subtype without a row leaves trackType at its default.
    for (const TrackTypeRow& row : kTrackTypes)
        if (subtype == row.subtype)
            h.trackType = row.type;
    return h;
}

TrackHeader parseTrackHeader(Content content)
{
    const BigEndianReader in = reader(content, "tkhd");
    // The last field, the height, occupies bytes 80 to 83, so one check up front covers all the
    // reads below.
    in.need(0, 84);
    TrackHeader t;
    t.creationTime = in.u32(4);
    t.modificationTime = in.u32(8);
    t.trackId = in.u32(12);
    t.duration = in.u32(20);
    t.layer = in.i16(32);
    t.alternateGroup = in.i16(34);
    t.volume = in.fixed8(36);
    for (std::uint64_t i = 0; i < 9; ++i)
        t.matrix.push_back(in.fixed16(40 + 4 * i));
    t.width = in.fixed16(76);
    t.height = in.fixed16(80);
    return t;
}

// Both table forms give 64-bit offsets, so callers need not know which one the file used.
std::vector<std::uint64_t> parseChunkOffsets(Content content, bool entries32Bit)
{
    const BigEndianReader in = reader(content, entries32Bit ? "stco" : "co64");
    const std::uint32_t count = in.u32(4);
    const std::uint64_t width = entries32Bit ? 4 : 8;
    needEntries(in, 8, count, width);
    std::vector<std::uint64_t> offsets;
    offsets.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        offsets.push_back(entries32Bit ? in.u32(8 + 4 * i) : in.u64(8 + 8 * i));
    return offsets;
}

std::vector<std::uint32_t> parseSampleSizes(Content content)
{
    const BigEndianReader in = reader(content, "stsz");
    const std::uint32_t common = in.u32(4);
    // A nonzero common size applies to all samples and replaces the table. It comes back as a list
    // of one element, and the stored sample count is not read.
    if (common != 0)
        return {common};
    const std::uint32_t count = in.u32(8);
    needEntries(in, 12, count, 4);
    std::vector<std::uint32_t> sizes;
    sizes.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        sizes.push_back(in.u32(12 + 4 * i));
    return sizes;
}

std::vector<SampleToChunkEntry> parseSampleToChunk(Content content)
{
    const BigEndianReader in = reader(content, "stsc");
    const std::uint32_t count = in.u32(4);
    // Each entry is three 32-bit words. The first two are kept; the third, the sample description
    // index, is skipped.
    needEntries(in, 8, count, 12);
    std::vector<SampleToChunkEntry> entries;
    entries.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = 8 + 12 * i;
        // Stored from 1; a stored 0 wraps and lies past every chunk list.
        entries.push_back({in.u32(at) - 1u, in.u32(at + 4)});
    }
    return entries;
}

std::vector<TimeToSampleEntry> parseTimeToSample(Content content)
{
    const BigEndianReader in = reader(content, "stts");
    const std::uint32_t count = in.u32(4);
    // Each entry is a pair of 32-bit words: a number of consecutive samples, then the duration
    // they share.
    needEntries(in, 8, count, 8);
    std::vector<TimeToSampleEntry> entries;
    entries.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        entries.push_back({in.u32(8 + 8 * i), in.u32(12 + 8 * i)});
    return entries;
}

MediaHeader parseMediaHeader(Content content)
{
    const BigEndianReader in = reader(content, "mdhd");
    // Other versions can store the times and duration in 64 bits, which would shift the offsets
    // used below.
    if (in.u32(0) != 0)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader: 'mdhd' version and flags are not 0 as expected");
    return {in.u32(4), in.u32(8), in.u32(12), in.u32(16)};
}

MovieHeader parseMovieHeader(Content content)
{
    const BigEndianReader in = reader(content, "mvhd");
    if (in.u32(0) != 0)
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader: 'mvhd' version and flags are not 0 as expected");
    // The volume, a 2-byte fixed-point value at offset 24, is the last field read.
    in.need(0, 26);
    return {in.u32(4), in.u32(8), in.u32(12), in.u32(16), in.fixed16(20), in.fixed8(24)};
}

VideoSampleDescription parseVideoSampleDescription(Content content)
{
    const BigEndianReader in = reader(content, "stsd");
    checkSampleDescriptionHeader(in, true);
    // The fixed part ends after the color table ID at bytes 92 and 93; extension atoms start at
    // 94.
    in.need(0, 94);
    VideoSampleDescription v;
    v.dataFormat = in.text(12, 4);
    v.vendor = in.text(28, 4);
    v.temporalQuality = in.u32(32);
    v.spatialQuality = in.u32(36);
    v.width = in.u16(40);
    v.height = in.u16(42);
    v.horizontalResolution = in.fixed16(44);
    v.verticalResolution = in.fixed16(48);
    v.dataSize = in.u32(52);
    v.frameCount = in.u16(56);
    v.compressorName = in.pascalText(58);
    v.depth = in.u16(90);
    v.colorTableId = in.u16(92);

    // Extension atoms: an 8-byte header (size, type) and a payload, counted from the extension's start.
    std::uint64_t position = 94;
    while (position < in.size()) {
        // A zero size word ends the list early, and the bytes after it are ignored.
        const std::uint32_t size = in.u32(position);
        if (size == 0)
            break;
        const std::string type = in.text(position + 4, 4);
        // Sizes 1 to 7 cannot hold the extension's own header. Asking for a byte past the end
        // reports them as a content that is too small.
        if (size < 8)
            in.need(in.size(), 1);
        // The extension gets a reader limited to its own bytes, so a short 'pasp' fails instead of
        // taking values from its neighbour.
        const BigEndianReader extension(
            Content(in.at(position, size), size), "Quicktime reader: '" + printableType(type) + "' atom too small.");
        // Offsets include the extension's 8-byte header, so 8 is the first payload byte. 'pasp'
        // holds horizontal then vertical spacing; 'fiel' starts with the field count, where 1
        // means progressive.
        if (type == "pasp")
            v.pixelAspectRatio = Rational(static_cast<std::int32_t>(extension.u32(8)), extension.u32(12));
        else if (type == "fiel")
            v.progressive = extension.u8(8) == 1;
        position += size;
    }
    return v;
}

TimecodeSampleDescription parseTimecodeSampleDescription(Content content)
{
    const BigEndianReader in = reader(content, "stsd");
    checkSampleDescriptionHeader(in, true);
    // The flags are a 32-bit word at offset 28 and the four in use lie in its lowest byte. A value
    // of 0x03 sets dropFrame and twentyFourHourMax.
    const std::uint8_t flags = in.u8(31);
    TimecodeSampleDescription t;
    t.dropFrame = (flags & 0x01) != 0;
    t.twentyFourHourMax = (flags & 0x02) != 0;
    t.negativeTimesOk = (flags & 0x04) != 0;
    t.counter = (flags & 0x08) != 0;
    t.timeScale = in.u32(32);
    t.frameDuration = in.u32(36);
    return t;
}

Metadata::Audio parseSoundSampleDescription(Content content)
{
    const BigEndianReader in = reader(content, "stsd");
    // Trailing bytes after the entry are accepted here, unlike for video and timecode.
    checkSampleDescriptionHeader(in, false);
    Metadata::Audio audio;
    audio.audioCodec = "AES3";
    // The version sits inside the entry, not in the atom's first word, and selects the layout of
    // the fields that follow.
    const std::uint16_t version = in.u16(24);
    switch (version) {
    case 0:
    case 1:
        audio.audioChannels = in.u16(32);
        // Version 0 stores the depth in bits. Version 1 takes it from a byte count, so 3 gives 24.
        audio.audioBitDepth = version == 0 ? std::int64_t{in.u16(34)} : std::int64_t{in.u16(50)} * 8;
        // Read as unsigned 16.16, because a rate such as 48000 does not fit a signed 16-bit
        // integer part. The cast drops any fraction.
        audio.audioSampleRate = static_cast<std::int64_t>(in.ufixed16(40));
        break;
    case 2: {
        // Version 2 stores the rate as a 64-bit float, with wider channel and depth fields at new
        // offsets.
        const double rate = in.f64(48);
        audio.audioChannels = in.u32(56);
        audio.audioBitDepth = in.u32(64);
        // A float outside the 64-bit range has no integer value.
        if (!(std::isfinite(rate) && std::fabs(rate) < 9.2e18))
            DALV_THROW(QUICKTIME_ERROR, "Quicktime reader: audio sample rate " << rate << " out of range.");
        // The check above comes first because converting NaN, infinity or a value beyond the
        // target's range is undefined behaviour. The bound of 9.2e18 lies just under the 64-bit
        // maximum of about 9.22e18.
        audio.audioSampleRate = static_cast<std::int64_t>(rate);
        break;
    }
    default:
        DALV_THROW(QUICKTIME_ERROR, "Quicktime reader: unexpected version of audio 'stsd' atom: " << version);
    }
    return audio;
}

} // namespace DalvLib::QuicktimeMetadataConverterUtils
