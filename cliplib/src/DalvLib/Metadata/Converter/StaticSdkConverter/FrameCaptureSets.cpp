/*
 * Moves exposure index, ND filter, white balance and pitch between DynamicMetadata and the SDK
 * frame capture sets. One template, fill, serves the four outbound functions, which narrow to the
 * SDK's integer widths; the single inbound function reads the uncompressed set.
 */
#include "DalvLib/Metadata/StaticSdkConverter.h"

#include <cstdint>

namespace DalvLib::StaticSdkConverter {

namespace {

// Going through the unsigned 64-bit type keeps the low bits and reports no overflow: 4294967297
// becomes 1 and -1 becomes 4294967295.
std::uint32_t low32(std::int64_t value) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)); }
std::uint16_t low16(std::int64_t value) { return static_cast<std::uint16_t>(static_cast<std::uint64_t>(value)); }

template <typename Set>
// The optional fields of the uncompressed and video sets are always set.
void fill(const DynamicMetadata& m, Set& set)
{
    set.exposureIndex = low32(m.sensorState.exposureIndex);
    set.ndFilterIndex = low16(m.filter.ndFilterIndex);
    set.colorTemperature = low32(m.whiteBalance.colorTemperature);
    set.tint = static_cast<float>(m.whiteBalance.whiteBalanceTint);
}

} // namespace

void toUlvoRawFrameCaptureSet(const DynamicMetadata& metadata, Sdk::UlvoRawFrameCaptureSet& set)
{
    fill(metadata, set);
}

void toUlvoCoreFrameCaptureSet(const DynamicMetadata& metadata, Sdk::UlvoCoreFrameCaptureSet& set)
{
    fill(metadata, set);
}

void toUncompressedFrameCaptureSet(const DynamicMetadata& metadata, Sdk::UncompressedFrameCaptureSet& set)
{
    fill(metadata, set);
    set.pitch = static_cast<std::uint32_t>(metadata.pitch);
}

void toVideoFrameCaptureSet(const DynamicMetadata& metadata, Sdk::VideoFrameCaptureSet& set)
{
    fill(metadata, set);
}

// Exposure index and pitch are overwritten in every case, while an empty optional leaves the
// metadata's present value alone.
void applyFrameCaptureSet(const Sdk::UncompressedFrameCaptureSet& set, DynamicMetadata& metadata)
{
    metadata.sensorState.exposureIndex = set.exposureIndex;
    if (set.ndFilterIndex) {
        metadata.filter.ndFilterIndex = *set.ndFilterIndex;
    }
    if (set.colorTemperature) {
        metadata.whiteBalance.colorTemperature = *set.colorTemperature;
    }
    if (set.tint) {
        metadata.whiteBalance.whiteBalanceTint = *set.tint;
    }
    metadata.pitch = set.pitch;
    // A checksum held from before the call must not be paired with the values just written.
    metadata.checksumDynamic.reset();
}

} // namespace DalvLib::StaticSdkConverter
