/*
 * Decodes little-endian signed PCM of 16, 24 or 32 bits into floats from -1 up to full scale.
 * decode limits the count to the whole samples in the input and the room in the output, then picks
 * the loop for the width.
 */
#include "DalvAudio/PcmDecoder.h"

#include <algorithm>

namespace DalvAudio {

namespace {

template <int Bytes>
std::size_t decodeWidth(const std::uint8_t* in, std::size_t count, float* out)
{
    // Full scale of the width: the sample shifted into the top of a 32-bit word over 2^31.
    constexpr float kScale = 1.0f / 2147483648.0f;
    for (std::size_t i = 0; i < count; ++i, in += Bytes) {
        // The bytes fill the top of the word, so the sign bit lands in bit 31 without separate
        // sign extension: 24-bit 00 00 c0 becomes 0xC0000000, which scales to -0.5.
        std::uint32_t word = 0;
        for (int b = 0; b < Bytes; ++b)
            word |= std::uint32_t{in[b]} << (8 * (b + 4 - Bytes));
        out[i] = static_cast<float>(static_cast<std::int32_t>(word)) * kScale;
    }
    return count;
}

} // namespace

bool PcmDecoder::supports(int bitsPerSample)
{
    return bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
}

std::size_t PcmDecoder::sampleCount(std::size_t bytes, int bitsPerSample)
{
    return supports(bitsPerSample) ? bytes / static_cast<std::size_t>(bitsPerSample / 8) : 0;
}

std::size_t PcmDecoder::decode(std::span<const std::uint8_t> bytes, int bitsPerSample, std::span<float> out)
{
    // An unsupported width gives a count of 0 here and returns 0 below.
    const std::size_t count = std::min(sampleCount(bytes.size(), bitsPerSample), out.size());
    switch (bitsPerSample) {
    case 16:
        return decodeWidth<2>(bytes.data(), count, out.data());
    case 24:
        return decodeWidth<3>(bytes.data(), count, out.data());
    case 32:
        return decodeWidth<4>(bytes.data(), count, out.data());
    default:
        return 0;
    }
}

} // namespace DalvAudio
