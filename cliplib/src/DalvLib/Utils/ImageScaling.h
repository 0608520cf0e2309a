#pragma once

#include "DalvLib/PoolStl.h"

#include <cstdint>

namespace DalvLib {

// scaleImage with its bands on the policy's pool (one band per worker).
void scaleImageOnPool(const poolstl::execution::parallel_policy& policy, const std::uint8_t* src, std::uint8_t* dst,
                      std::uint32_t srcWidth, std::uint32_t srcHeight, std::uint32_t dstWidth, std::uint32_t dstHeight);

} // namespace DalvLib
