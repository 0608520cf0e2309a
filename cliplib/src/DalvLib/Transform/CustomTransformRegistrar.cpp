/*
 * Registers a creator for one platform and transform pair as a side effect of construction, so
 * that defining an object is enough to register it.
 */
#include "DalvLib/Transform/CustomTransformRegistrar.h"

namespace DalvLib::Sdk {

CustomTransformRegistrar::CustomTransformRegistrar(const UlvoImageSdk::Types::UUID& platform,
                                                   const UlvoImageSdk::Types::UUID& transform,
                                                   CustomTransformRegistry::Creator creator)
{
    CustomTransformRegistry::instance().registerCreator(platform, transform, std::move(creator));
}

} // namespace DalvLib::Sdk
