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

} // namespace UlvoImageSdk::Look
