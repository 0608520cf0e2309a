#pragma once

#include "UlvoImageSdk/Core.h"
#include "UlvoImageSdk/Metadata.h"
#include "transform/look/LookPlan.h"

#include <optional>

namespace UlvoImageSdk::Transform::detail {

// Reads a lookDescriptor element into a plan. Looks are outside input: every sub-element,
// kind and array size is checked before use and a refusal names the element and the cause.
// Messages begin with prefix.
// Skip checks the 3D LUTs as Read does but leaves their values (Lut3dSpec::rgb) empty, for callers
// that only need the look's shape.
enum class LutValues { Read, Skip };
Result readLook(const Metadata::IMetaElement& look, const std::string& prefix, LookPlan& plan,
                LutValues values = LutValues::Read);

// A colour-space element (colorPrimaries, whitePoint, transferCurve) of a supported space.
// what names the element in messages.
Result readColourSpace(const Metadata::IMetaElement* element, const std::string& what, const std::string& prefix,
                       Colour::ColourSpace& space);

} // namespace UlvoImageSdk::Transform::detail
