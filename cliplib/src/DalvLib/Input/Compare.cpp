#include "DalvLib/Input/Compare.h"

#include "DalvCrc32c/Crc32c.h"

namespace DalvLib {

std::uint32_t computeCrc32c(const void* data, std::size_t size, std::uint32_t crc)
{
    if (size == 0)
        return crc;
    return DalvCrc32c::crc32cExtend(crc, static_cast<const std::uint8_t*>(data), size);
}

} // namespace DalvLib
