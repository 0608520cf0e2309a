#pragma once

#include "DalvLib/Metadata/ClipBasedSets.h"
#include "DalvLib/Rational.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

// Contents of the QuickTime atoms the reader needs, decoded into small records. Every parser takes one
// atom's content bytes and reads nothing outside them: a count, length, extension or fixed field that
// reaches past the end fails with QUICKTIME_ERROR "Quicktime reader: '<type>' atom too small.".
// Numbers are big-endian. Stateless, any thread.
namespace DalvLib::QuicktimeMetadataConverterUtils {

using Content = std::span<const std::uint8_t>;

enum class DataAtomType : std::uint8_t {
    Unknown = 0,
    Reserved = 1,
    Utf8 = 2,
    Utf16 = 3,
    BeSignedInt = 4,
    BeUnsignedInt = 5,
    BeFloat32 = 6,
};

// The value of one metadata item.
struct DataAtomPayload {
    DataAtomType type = DataAtomType::Unknown;
    std::uint32_t locale = 0;
    std::vector<std::uint8_t> data;
};

// Key name to value, from the keys and ilst atoms; the converters take out what they read.
using MetadataItems = std::map<std::string, DataAtomPayload>;

enum class TrackType : std::uint8_t { Unknown = 0, Video = 1, Audio = 2, Timecode = 3, Subtitle = 4, Alias = 5 };

// "video", "audio", "timecode"; "unknown" for every other value.
const char* trackTypeText(TrackType type);

struct HandlerReference {
    std::string componentType;
    std::string componentManufacturer;
    std::string componentName;
    TrackType trackType = TrackType::Unknown;
};

struct TrackHeader {
    std::uint32_t creationTime = 0;
    std::uint32_t modificationTime = 0;
    std::uint32_t trackId = 0;
    std::uint32_t duration = 0;
    std::int16_t layer = 0;
    std::int16_t alternateGroup = 0;
    float volume = 0.0f;
    std::vector<float> matrix; // nine entries in file order: a, b, u, c, d, v, x, y, w
    float width = 0.0f;
    float height = 0.0f;
};

struct MediaHeader {
    std::uint32_t creationTime = 0;
    std::uint32_t modificationTime = 0;
    std::uint32_t timeScale = 0;
    std::uint32_t duration = 0;
};

struct MovieHeader {
    std::uint32_t creationTime = 0; // seconds since 1904-01-01 UTC
    std::uint32_t modificationTime = 0;
    std::uint32_t timeScale = 0;
    std::uint32_t duration = 0;
    float preferredRate = 0.0f;
    float preferredVolume = 0.0f;
};

struct SampleToChunkEntry {
    std::uint32_t firstChunk = 0; // from 0: the stored value - 1
    std::uint32_t samplesPerChunk = 0;
};

struct TimeToSampleEntry {
    std::uint32_t sampleCount = 0;
    std::uint32_t sampleDuration = 0;
};

struct VideoSampleDescription {
    std::string dataFormat;
    std::string vendor;
    std::string compressorName;
    float horizontalResolution = 0.0f;
    float verticalResolution = 0.0f;
    std::uint32_t temporalQuality = 0;
    std::uint32_t spatialQuality = 0;
    std::uint32_t dataSize = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t frameCount = 0;
    std::uint16_t depth = 0;
    std::uint16_t colorTableId = 0;
    bool progressive = true;
    Rational pixelAspectRatio{1, 1};
};

struct TimecodeSampleDescription {
    std::uint32_t timeScale = 0;
    std::uint32_t frameDuration = 0;
    bool dropFrame = false;
    bool twentyFourHourMax = false;
    bool negativeTimesOk = false;
    bool counter = false;
};

DataAtomType toDataAtomType(std::uint32_t wellKnownType);

// Decodes a data atom's content into out; returns the position just past the content. Fails below 8 bytes.
const std::uint8_t* parseDataAtomPayload(Content content, DataAtomPayload& out);

HandlerReference parseHandlerReference(Content content);
// Read in the version-0 layout whatever the version says.
TrackHeader parseTrackHeader(Content content);
// stco (32-bit entries) or co64 content.
std::vector<std::uint64_t> parseChunkOffsets(Content content, bool entries32Bit);
// One value for a common sample size, else one per sample.
std::vector<std::uint32_t> parseSampleSizes(Content content);
std::vector<SampleToChunkEntry> parseSampleToChunk(Content content);
std::vector<TimeToSampleEntry> parseTimeToSample(Content content);
// Version and flags must be 0.
MediaHeader parseMediaHeader(Content content);
MovieHeader parseMovieHeader(Content content);

// stsd content with exactly one entry. A pasp with a vertical spacing of 0 fails with INVALID_VALUE.
VideoSampleDescription parseVideoSampleDescription(Content content);
TimecodeSampleDescription parseTimecodeSampleDescription(Content content);
// Sound versions 0, 1 and 2; the codec is always "AES3". A version-2 rate that is not a finite number
// within 64 bits fails.
Metadata::Audio parseSoundSampleDescription(Content content);

} // namespace DalvLib::QuicktimeMetadataConverterUtils
