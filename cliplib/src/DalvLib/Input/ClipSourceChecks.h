#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/Input/CancellationToken.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// The frame checks and the per-frame metadata cache the clip sources share; source names the
// source class that begins each message.
namespace DalvLib::Input {

// Throws ErrorValue INVALID_ARGUMENT when frame is not below the clip's frame count.
void requireFrameInClip(std::string_view source, std::uint64_t frame, std::uint64_t frameCount);

// Throws ErrorValue INVALID_ARGUMENT when frame is not below the count of frames whose metadata
// were loaded.
void requireLoadedMetadata(std::string_view source, std::uint64_t frame, std::uint64_t loadedCount);

// The metadata of every frame, read once by read(frame, metadata) into cache. The cache is installed
// only after every frame was read: a cancelled or failed run leaves it empty and a cancelled one
// returns none.
template <typename Read>
std::vector<DynamicMetadata> cachedDynamicMetadata(std::vector<DynamicMetadata>& cache, std::uint64_t frameCount,
                                                   const CancellationToken& token, Read&& read)
{
    if (!cache.empty())
        return cache;
    std::vector<DynamicMetadata> frames;
    frames.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(frameCount, 1u << 20)));
    for (std::uint64_t i = 0; i < frameCount; ++i) {
        if (token.isCancelled())
            return {};
        DynamicMetadata m;
        read(i, m);
        frames.push_back(std::move(m));
    }
    cache = std::move(frames);
    return cache;
}

} // namespace DalvLib::Input
