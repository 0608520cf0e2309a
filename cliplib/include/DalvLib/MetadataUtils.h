#pragma once

#include "DalvLib/Metadata/VideoCodec.h"
#include "DalvLib/PixelFormat.h"
#include "DalvLib/Rational.h"
#include "DalvLib/Timecode.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace DalvLib {

struct StaticMetadata;

// The kind of a clip's picture essence; no source returns 0, and code that switches on it treats 0 and
// unknown values like Unknown.
enum class CodecFamily : std::uint8_t {
    Unknown = 1,
    UlvorawUncompressed = 2,
    UlvorawVrx = 3,
    ProRes = 4,
    UlvocoreCbe = 5,
    UlvocoreVbe = 6,
    PixelImages = 7, // decoded pixel images of the built-in example sources
};

// Stateless conversions of metadata values; any thread. Failures throw ErrorValue.
namespace MetadataUtils {

// "n/d" or "n" (denominator 1): base-10 32-bit parts, optional '-', denominator above 0.
Rational rationalFromString(const std::string& text);
// The nearest standard squeeze ratio within 0.01, else squeeze * 1000 (truncated) over 1000.
Rational rationalFromSqueeze(float squeeze);

// The one conversion between frame counts and timecodes. The rate counts rounded to whole frames per
// second (29.97 as 30, 23.976 as 24); below one frame per second it is 0, which gives hours, minutes and
// seconds 0 and the count's low 8 bits as frames. Drop-frame counting applies when dropFrame is set and
// the rounded rate is a multiple of 30: 2 frame numbers per 30 frames of rate skipped at the start of
// every minute except each tenth. Timecodes are times of day: the hours wrap at 24.
std::uint32_t nominalTimecodeRate(Rational frameRate);
Timecode frameToTimecode(std::uint64_t frameCount, Rational frameRate, bool dropFrame);
std::uint64_t timecodeToFrame(Timecode timecode, Rational frameRate, bool dropFrame);
// "hh:mm:ss:ff", each field at least two digits.
std::string timecodeToString(const Timecode& timecode);
Timecode timecodeFromString(std::string_view text);

CodecFamily codecOf(Metadata::VideoCodec codec);
bool isVariableBitRate(Metadata::VideoCodec codec);
bool isMonochrome(const StaticMetadata& metadata);

unsigned channelsPerPixel(PixelFormat format);
unsigned bytesPerSample(PixelFormat format);
bool isFloatPixelFormat(PixelFormat format);

// A camera clip name gets the codec letter of the codec family; other names stay unchanged.
std::string adaptClipNameToCodec(const std::string& clipName, CodecFamily codec);

} // namespace MetadataUtils

} // namespace DalvLib
