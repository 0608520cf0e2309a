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

// Drop-frame counting when the denominator is 1001 and the nominal rate a multiple of 30: two numbers a
// minute per 30 frames of nominal rate, except every tenth minute. Other n/1001 rates count non-drop at
// their nominal rate (24000/1001 at 24).
Timecode frameToTimecode(std::uint64_t frameCount, Rational frameRate);
std::uint64_t timecodeToFrame(Timecode timecode, Rational frameRate);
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
