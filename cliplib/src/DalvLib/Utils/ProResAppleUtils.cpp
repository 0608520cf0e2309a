/*
 * Translates a ProRes codec value into its CoreMedia codec type by scanning a small constant
 * table.
 */
#include "Utils/ProResAppleUtils.h"

#include "DalvLib/ErrorValue.h"

#include <CoreMedia/CoreMedia.h>

#include <array>
#include <utility>

namespace DalvLib::ProResAppleUtils {

namespace {

using Metadata::VideoCodec;

// The length is written out, so a new pair needs the 6 raised too; a seventh pair alone would not
// compile.
constexpr std::array<std::pair<VideoCodec, CMVideoCodecType>, 6> kCodecTypes = {{
    {VideoCodec::AppleProRes422, kCMVideoCodecType_AppleProRes422},
    {VideoCodec::AppleProRes422HQ, kCMVideoCodecType_AppleProRes422HQ},
    {VideoCodec::AppleProRes422LT, kCMVideoCodecType_AppleProRes422LT},
    {VideoCodec::AppleProRes422Proxy, kCMVideoCodecType_AppleProRes422Proxy},
    {VideoCodec::AppleProRes4444, kCMVideoCodecType_AppleProRes4444},
    {VideoCodec::AppleProRes4444XQ, kCMVideoCodecType_AppleProRes4444XQ},
}};

} // namespace

std::uint32_t toCodecType(Metadata::VideoCodec codec)
{
    for (const auto& [value, type] : kCodecTypes)
        if (value == codec)
            return type;
    // Reached when no pair matched, so an unlisted codec throws instead of yielding some default
    // type.
    DALV_THROW(INVALID_VALUE, "Unexpected video codec value");
}

} // namespace DalvLib::ProResAppleUtils
