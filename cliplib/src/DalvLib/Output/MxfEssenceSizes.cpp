#include "DalvLib/Output/MxfEssenceSizes.h"

namespace DalvLib::Output::MxfEssenceSizes {

namespace {

// Picture bytes per second of the largest frames, per variable-size codec.
std::uint64_t largestFramesPerSecond(Metadata::VideoCodec codec)
{
    using Metadata::VideoCodec;
    switch (codec) {
    case VideoCodec::AppleProRes422: return 4'893'352;
    case VideoCodec::AppleProRes422HQ: return 7'340'032;
    case VideoCodec::AppleProRes422LT: return 3'407'872;
    case VideoCodec::AppleProRes422Proxy: return 1'514'608;
    case VideoCodec::AppleProRes4444: return 11'010'048;
    case VideoCodec::AppleProRes4444XQ: return 16'515'072;
    case VideoCodec::UlvocoreVbeStandardProfile: return 12'026'880;
    case VideoCodec::UlvorawVrx: return 4'294'967'288;
    default: return 0;
    }
}

constexpr std::uint64_t kPicturePartAlignment = 4096;
constexpr std::uint64_t kFillItem = 20;

} // namespace

std::uint64_t variableSizeRate(Metadata::VideoCodec codec, std::uint32_t rateNumerator, std::uint32_t rateDenominator)
{
    const std::uint64_t framesPerSecond = rateDenominator == 0 ? 0 : std::uint64_t{rateNumerator} / rateDenominator;
    return largestFramesPerSecond(codec) * framesPerSecond;
}

std::uint64_t contentPackageLength(const ulvomxf_cp_sizes_t& sizes, std::uint64_t pictureLength)
{
    if (sizes.total != 0)
        return sizes.total;
    // The picture length is below 2^32 and the other terms are 32-bit: no sum wraps.
    const std::uint64_t t = std::uint64_t{sizes.header_len} + pictureLength + sizes.video_hdr;
    const std::uint64_t picturePart =
        t % kPicturePartAlignment == 0
            ? t
            : (t + kFillItem + kPicturePartAlignment - 1) / kPicturePartAlignment * kPicturePartAlignment;
    return picturePart + sizes.audio_total + sizes.data_size;
}

} // namespace DalvLib::Output::MxfEssenceSizes
