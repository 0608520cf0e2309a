#pragma once

#include "DalvLib/Input/IMetadataSource.h"

#include <memory>
#include <string_view>

namespace DalvLib::Input {

// A metadata-only source over a metadata JSON document (a file, or "metadata.json" in a folder), read
// whole at construction; afterwards every operation answers from memory on any thread. readFrames also
// reads the per-frame part; strict makes an unreadable static part fail construction. Failures throw
// ErrorValue (the converters' other errors pass through).
class JsonMetadataSource : public IMetadataSource {
public:
    JsonMetadataSource(std::string_view path, bool readFrames, bool strict);
    ~JsonMetadataSource() override;

    StaticMetadata getStaticMetadata() override;
    // Every frame; the token is not consulted.
    std::vector<DynamicMetadata> getAllDynamicMetadata(const CancellationToken& token) override;
    // The entry at that position of the document's frames.
    DynamicMetadata getDynamicMetadata(std::uint64_t frame) override;
    std::uint64_t getMetadataFrameCount() override;
    bool hasStaticMetadata() override;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Input
