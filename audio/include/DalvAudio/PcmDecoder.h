#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace DalvAudio {

// Signed little-endian integer PCM of 16, 24 or 32 bits, one channel, as the clip sources deliver it.
// Whole samples only: bytes after the last whole sample are ignored.
class PcmDecoder {
public:
    // False for a width the decoder does not read (the caller plays silence).
    static bool supports(int bitsPerSample);
    // Samples in bytes (0 for an unsupported width).
    static std::size_t sampleCount(std::size_t bytes, int bitsPerSample);
    // Writes min(sampleCount, out.size()) samples scaled to [-1, 1) and returns how many.
    static std::size_t decode(std::span<const std::uint8_t> bytes, int bitsPerSample, std::span<float> out);
};

} // namespace DalvAudio
