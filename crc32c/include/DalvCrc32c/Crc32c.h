// CRC-32C (Castagnoli), reflected, initial value and final xor 0xFFFFFFFF. SSE4.2 where the processor
// has it, else slicing by 8. Pure functions: any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DalvCrc32c {

// Extends a finished CRC value over more bytes; crc32cExtend(0, data, n) is the CRC of data.
uint32_t crc32cExtend(uint32_t crc, const uint8_t* data, size_t size);

// The two implementations behind crc32cExtend, for tests.
uint32_t crc32cExtendTable(uint32_t crc, const uint8_t* data, size_t size);
uint32_t crc32cExtendHardware(uint32_t crc, const uint8_t* data, size_t size);
bool crc32cHardwareAvailable();

} // namespace DalvCrc32c
