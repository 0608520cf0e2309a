#pragma once

#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/Input/CancellationToken.h"
#include "DalvLib/StaticMetadata.h"

#include <cstdint>
#include <vector>

namespace DalvLib::Input {

// Static and per-frame metadata of a clip. Frame numbers count from 0; failures throw ErrorValue.
class IMetadataSource {
public:
    virtual ~IMetadataSource() = default;

    // A copy the caller owns; throws when the source has no static metadata.
    virtual StaticMetadata getStaticMetadata() = 0;
    // One record per frame; polls the token before each frame and returns an empty list once it is set.
    virtual std::vector<DynamicMetadata> getAllDynamicMetadata(const CancellationToken& token) = 0;
    virtual DynamicMetadata getDynamicMetadata(std::uint64_t frame) = 0;
    // The number of frames that have per-frame metadata (may differ from the frame count).
    virtual std::uint64_t getMetadataFrameCount() = 0;
    virtual bool hasStaticMetadata() = 0;
};

} // namespace DalvLib::Input
