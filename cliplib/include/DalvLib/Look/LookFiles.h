#pragma once

#include "DalvLib/Sdk/LookDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

// Look files and cube LUTs through the image SDK. Stateless; callable from any thread.
namespace DalvLib::Look {

enum class LookFileFormat : std::uint8_t { Qvk3 = 0, Qvk4 = 1, Zorv = 2, Unknown = 3 };
enum class LookFileType : std::uint8_t { Qvk4 = 0, Qvk4c = 1, Zorv = 2 };

// One cube file made from a look.
struct CubeLut {
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> designData;
    std::string name;
};

// By the first four bytes; INVALID_FORMAT for 4 bytes or fewer.
LookFileFormat detectLookFileType(const std::uint8_t* bytes, std::size_t length);
Sdk::LookDescriptor parseUlvoLook(const std::uint8_t* bytes, std::size_t length);
Sdk::LookDescriptor parseCubeLook(const char* text, std::size_t length, const Sdk::ColorSpace& source,
                                  const Sdk::ColorSpace& target);
std::optional<LookFileType> lookFileTypeFor(const Sdk::LookDescriptor& look);
// Empty when the look cannot be written.
std::vector<std::uint8_t> createLookFile(const Sdk::LookDescriptor& look);
// lutEndsIn: the colour space the look's 3D LUT ends in; the conversion from it to the look's target is
// burnt into the cube (none when they are equal). Without it a LUT is taken to end in the source colour
// space, converted when the source is Tonra4 or a transform to the target follows the LUT.
std::list<CubeLut> createCubeLuts(const Sdk::LookDescriptor& look, bool includeCdl,
                                  std::optional<std::uint32_t> meshPoints,
                                  const std::optional<Sdk::ColorSpace>& lutEndsIn = std::nullopt);
std::list<Sdk::ColorSpace> supportedBurnedInTargetColorSpaces(const Sdk::LookDescriptor& look);

} // namespace DalvLib::Look
