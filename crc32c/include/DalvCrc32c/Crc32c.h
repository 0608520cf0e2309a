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

// The hardware variants: three lanes of the CRC instruction, folding with carry-less multiplication
// (128-bit), the same with AVX-512 (four blocks per instruction), and folding beside four lanes of the
// instruction at once (the two use different execution ports), and the same with AVX-512's three-way
// exclusive or. crc32cExtendHardware takes the best.
enum class HardwarePath { Lanes, Folding, WideFolding, Paired, PairedXor3 };
bool crc32cPathAvailable(HardwarePath path);
// Only for an available path.
uint32_t crc32cExtendPath(HardwarePath path, uint32_t crc, const uint8_t* data, size_t size);

} // namespace DalvCrc32c
