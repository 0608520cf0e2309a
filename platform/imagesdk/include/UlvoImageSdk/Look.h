#pragma once

#include "UlvoImageSdk/Core.h"
#include "UlvoImageSdk/Metadata.h"
#include "UlvoImageSdk/Platform.h"

#include <cstddef>
#include <cstdint>

// Look files and cube LUTs. Every function may run on any thread at the same time; the byte
// readers take their input as hostile and answer InvalidFormat for anything they cannot read.
namespace UlvoImageSdk::Look {

// A colour space by its three element texts ("Gamvo4", "D65", "Tonra4").
struct ColorSpaceRef {
    const char* primaries = nullptr;
    const char* whitePoint = nullptr;
    const char* transferCurve = nullptr;
};

namespace IO {

// Look containers: "4KVQ" and "3KVQ" (parseQvk4Look), "KOLU" (parseQvk2Look). The output is a
// lookDescriptor element.
ULVO_SDK_API Result parseQvk4Look(const void* bytes, std::size_t length, SharedPtr<Metadata::IMetaElement>& out);
ULVO_SDK_API Result parseQvk2Look(const void* bytes, std::size_t length, SharedPtr<Metadata::IMetaElement>& out);

// A cube file as a look with one lut3d operator from source to target.
ULVO_SDK_API Result parseAdobeCube(const void* bytes, std::size_t length, ColorSpaceRef source, ColorSpaceRef target,
                                   SharedPtr<Metadata::IMetaElement>& out);

// Writers: the allocator's alloc is called once, with the final size of the file.
ULVO_SDK_API Result createQvk4Look(const Metadata::IMetaElement& look, Platform::IMemoryAllocator& allocator,
                                   SharedPtr<Platform::IMemoryBlock>& out);
ULVO_SDK_API Result createQvk2Look(const Metadata::IMetaElement& look, Platform::IMemoryAllocator& allocator,
                                   SharedPtr<Platform::IMemoryBlock>& out);
// Writes the look's first lut3d operator.
ULVO_SDK_API Result createAdobeCube(const Metadata::IMetaElement& look, Platform::IMemoryAllocator& allocator,
                                    SharedPtr<Platform::IMemoryBlock>& out);

} // namespace IO

// LUT manipulators: each writes a new element and leaves its input alone.
namespace Manipulator {

// lut3d element: data := identity + intensity x (data - identity), lutIntensity removed.
ULVO_SDK_API Result burnIntensityInto3dLut(const Metadata::IMetaElement& lut3d, SharedPtr<Metadata::IMetaElement>& out);
// Look: the first cdl is folded into the lut3d after it and removed.
ULVO_SDK_API Result burnCdlInto3dLut(const Metadata::IMetaElement& look, SharedPtr<Metadata::IMetaElement>& out);
// Look: the last lut3d's outputs are converted from the look's target space to target, which
// becomes the look's target.
ULVO_SDK_API Result burnColorSpaceConversionInto3dLut(const Metadata::IMetaElement& look, ColorSpaceRef target,
                                                      SharedPtr<Metadata::IMetaElement>& out);
// lut3d element on a grid of meshPoints per axis, by tetrahedral interpolation.
ULVO_SDK_API Result resampleLut3d(const Metadata::IMetaElement& lut3d, std::uint32_t meshPoints,
                                  SharedPtr<Metadata::IMetaElement>& out);
// The spaces a look's LUT can be burned into, by index; fails past the last one.
ULVO_SDK_API Result enumSupportedBurnedInTargetColorSpaces(const Metadata::IMetaElement& look, std::uint32_t index,
                                                           ColorSpaceRef& out);

} // namespace Manipulator

} // namespace UlvoImageSdk::Look
