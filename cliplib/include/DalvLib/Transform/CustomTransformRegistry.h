#pragma once

#include "UlvoImageSdk/Metadata.h"
#include "UlvoImageSdk/Transform.h"

#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace DalvLib::Sdk {

// Creators of the library's own transform instances, one per (platform, transform) pair.
// Thread-safe. A creator runs while the registry's mutex is held: it must not use the registry.
class CustomTransformRegistry {
public:
    using Creator = std::function<UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance>(
        const UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>&)>;

    // The process-wide registry, made on first use.
    static CustomTransformRegistry& instance();

    // The last registration for a key wins.
    void registerCreator(const UlvoImageSdk::Types::UUID& platform, const UlvoImageSdk::Types::UUID& transform,
                         Creator creator);
    // Empty when nothing is registered for the key; a creator's exception passes through.
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance>
    create(const UlvoImageSdk::Types::UUID& platform, const UlvoImageSdk::Types::UUID& transform,
           const UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>& input);
    // A copy of the creator registered for the key; empty when none is.
    Creator creator(const UlvoImageSdk::Types::UUID& platform, const UlvoImageSdk::Types::UUID& transform);
    bool contains(const UlvoImageSdk::Types::UUID& platform, const UlvoImageSdk::Types::UUID& transform);

private:
    CustomTransformRegistry() = default;

    using Key = std::pair<UlvoImageSdk::Types::UUID, UlvoImageSdk::Types::UUID>;

    std::mutex mMutex;
    std::map<Key, Creator> mCreators;
};

} // namespace DalvLib::Sdk
