#pragma once

#include "DalvLib/Sdk/Reflect/DecoderConstraints.h"

#include <UlvoImageSdk/Transform.h>

// The constraint records read from a transform factory's reflection of its parameters, afresh on
// every call. The factory is only read (the caller keeps it and serialises its use). A reflection
// that lacks a name, a constraint or a default the builder needs throws the SDK's
// UlvoImageSdk::Result; an enumeration text the library does not know throws ErrorValue
// INVALID_VALUE. A builder returns a complete record or nothing.
namespace DalvLib::Sdk {

UlvoRawDecoderConstraints makeUlvoRawDecoderConstraints(const UlvoImageSdk::Transform::ITransformFactory& factory);
UlvoCoreDecoderConstraints makeUlvoCoreDecoderConstraints(const UlvoImageSdk::Transform::ITransformFactory& factory);
LookConstraints makeLookConstraints(const UlvoImageSdk::Transform::ITransformFactory& factory);
PixelFormatConverterConstraints makePixelFormatConverterConstraints(
    const UlvoImageSdk::Transform::ITransformFactory& factory);

} // namespace DalvLib::Sdk
