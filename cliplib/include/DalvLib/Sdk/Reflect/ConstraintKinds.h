#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The three kinds every constraint record is made of. Default: no default, bounds 0 (false), no entries.
namespace DalvLib::Sdk {

// A numeric range; T is unsigned 32-bit, signed 32-bit, 32-bit float or bool.
template <typename T>
struct NumericConstraint {
    std::optional<T> defaultValue;
    T minValue{};
    T maxValue{};
};

// A choice; E is an 8-bit enumeration or ColorSpace. Entries in the SDK's order.
template <typename E>
struct EnumConstraint {
    // Position of the default in entries.
    std::optional<std::uint64_t> defaultIdx;
    std::vector<E> entries;
};

// A length range in bytes.
struct LengthConstraint {
    std::uint64_t minBytes = 0;
    std::uint64_t maxBytes = 0;
};

} // namespace DalvLib::Sdk
