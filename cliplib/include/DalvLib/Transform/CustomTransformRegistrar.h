#pragma once

#include "DalvLib/Transform/CustomTransformRegistry.h"

namespace DalvLib::Sdk {

// A static object of this type registers one creator during static initialisation.
class CustomTransformRegistrar {
public:
    CustomTransformRegistrar(const UlvoImageSdk::Types::UUID& platform, const UlvoImageSdk::Types::UUID& transform,
                             CustomTransformRegistry::Creator creator);
};

} // namespace DalvLib::Sdk
