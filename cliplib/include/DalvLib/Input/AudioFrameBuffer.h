#pragma once

#include "DalvLib/Input/IAudioSource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace DalvLib::Input {

// One frame's audio buffers of a source: one zero-filled block with one view per channel, channel 0
// first. Moving keeps the views valid; copying is not offered. Source errors pass through.
struct AudioFrameBuffer {
    AudioFrameBuffer(IAudioSource& source, std::uint64_t frame);
    AudioFrameBuffer(AudioFrameBuffer&&) noexcept = default;
    AudioFrameBuffer& operator=(AudioFrameBuffer&&) noexcept = default;
    AudioFrameBuffer(const AudioFrameBuffer&) = delete;
    AudioFrameBuffer& operator=(const AudioFrameBuffer&) = delete;
    ~AudioFrameBuffer();

    std::vector<span<std::uint8_t>> channels;
    std::unique_ptr<std::uint8_t[]> storage;
};

} // namespace DalvLib::Input
