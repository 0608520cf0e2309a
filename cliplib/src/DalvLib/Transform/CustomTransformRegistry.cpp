/*
 * Keeps one process-wide map from a platform and transform pair to the function that builds the
 * matching transform instance. Registration fills the map, and lookups either run the stored
 * function or hand out a copy of it. Every access to the map holds the same mutex.
 */
#include "DalvLib/Transform/CustomTransformRegistry.h"

namespace DalvLib::Sdk {

CustomTransformRegistry& CustomTransformRegistry::instance()
{
    static CustomTransformRegistry registry;
    return registry;
}

void CustomTransformRegistry::registerCreator(const UlvoImageSdk::Types::UUID& platform,
                                              const UlvoImageSdk::Types::UUID& transform, Creator creator)
{
    // Declared before the lock so that it is destroyed after the unlock: a creator that gets
    // replaced is torn down outside the mutex. The last registration for a pair wins.
    Creator replaced;
    const std::lock_guard lock(mMutex);
    Creator& slot = mCreators[Key(platform, transform)];
    replaced = std::exchange(slot, std::move(creator));
}

UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance>
CustomTransformRegistry::create(const UlvoImageSdk::Types::UUID& platform, const UlvoImageSdk::Types::UUID& transform,
                                const UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>& input)
{
    const std::lock_guard lock(mMutex);
    const auto found = mCreators.find(Key(platform, transform));
    if (found == mCreators.end()) {
        return {};
    }
    // The creator runs with the mutex still held, so creations wait for one another and for
    // registrations.
    return found->second(input);
}

CustomTransformRegistry::Creator CustomTransformRegistry::creator(const UlvoImageSdk::Types::UUID& platform,
                                                                   const UlvoImageSdk::Types::UUID& transform)
{
    const std::lock_guard lock(mMutex);
    const auto found = mCreators.find(Key(platform, transform));
    // Returns a copy, which the caller can run without holding the registry lock.
    return found == mCreators.end() ? Creator() : found->second;
}

bool CustomTransformRegistry::contains(const UlvoImageSdk::Types::UUID& platform,
                                       const UlvoImageSdk::Types::UUID& transform)
{
    const std::lock_guard lock(mMutex);
    return mCreators.find(Key(platform, transform)) != mCreators.end();
}

} // namespace DalvLib::Sdk
