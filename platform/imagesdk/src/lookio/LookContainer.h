#pragma once

#include "UlvoImageSdk/Metadata.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The look container: a 32-byte little-endian header and the binary element form of a
// lookDescriptor element.
//   0 magic "4KVQ" / "3KVQ" / "KOLU", 4 u16 version, 6 u16 flags, 8 u32 header size (32),
//   12 u32 payload size, 16 u32 CRC-32 of the payload, 20 u32 writer version, 24 8 reserved.
namespace UlvoImageSdk::Look::detail {

enum class Container { Qvk4, Qvk2 };

constexpr std::size_t kHeaderSize = 32;
constexpr std::uint16_t kQvk4Version = 1;
constexpr std::uint16_t kQvk2Version = 2;
constexpr std::uint32_t kWriterVersion = 0x00090001;
constexpr std::uint16_t kFlagCustomDrt = 1;
constexpr std::uint16_t kFlagCdl = 2;
constexpr std::size_t kMaxNameLength = 63;
constexpr std::size_t kMaxDesignData = 5242880;

// Checks the header and the checksum before the payload is parsed, then the look itself.
Result readContainer(Container kind, const std::uint8_t* bytes, std::size_t size,
                     SharedPtr<Metadata::IMetaElement>& out);

// The whole file of a checked look.
Result writeContainer(Container kind, const Metadata::IMetaElement& look, std::vector<std::uint8_t>& out);

// The look rules both containers share: a readable lookDescriptor within the name and
// design-data limits.
Result checkLook(const Metadata::IMetaElement& look);

} // namespace UlvoImageSdk::Look::detail
