/*
 * Defines the out-of-line default destructors of the memory block and allocator types.
 */
#include "DalvLib/HostMemBlock.h"

namespace DalvLib {

IMemBlock::~IMemBlock() = default;
IMemAllocator::~IMemAllocator() = default;
HostMemBlock::~HostMemBlock() = default;

} // namespace DalvLib
