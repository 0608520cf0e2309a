#pragma once

#include <span>

namespace DalvLib {

// A non-owning view of contiguous elements.
template <typename T>
using span = std::span<T>;

} // namespace DalvLib
