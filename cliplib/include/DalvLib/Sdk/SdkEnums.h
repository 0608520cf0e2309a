#pragma once

#include <cstdint>

// Enumerations of the decoder parameters and picture descriptions that have only image SDK texts.
namespace DalvLib::Sdk {

// VQD-5 and VQD-7 debayering in software or hardware, or the 4x4 proxy debayer.
enum class DebayerMode : std::uint8_t { VQD5SW = 0, VQD5HW = 1, VQD7HW = 2, VQD7SW = 3, Proxy4x4 = 4 };

enum class InputBinning : std::uint8_t { Off = 0, Bin2x2 = 1, Bin4x4 = 2 };

enum class BitPackingType : std::uint8_t { Packed = 0, UnpackedLsb16bit = 1 };

// How the output is fitted to the target aspect.
enum class FitAspectMode : std::uint8_t { None = 0, Boxed = 1, Cropped = 2 };

// Proxy decoding of UlvoCore clips: none, or the full, half or quarter base image.
enum class UlvoCoreProxyMode : std::uint8_t { None = 0, FullBase = 1, HalfBase = 2, QuarterBase = 3 };

} // namespace DalvLib::Sdk
