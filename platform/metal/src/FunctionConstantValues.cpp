/*
 * Keeps function constants by index, each as a type and up to 32 raw bits, so sets can be compared
 * and copied whatever their types.
 */
#include "Metal/FunctionConstantValues.h"

#include <cstring>

namespace MTL {
namespace {

uint32_t dataTypeSize(DataType type)
{
    switch (type) {
    case DataType::Bool:
    case DataType::UChar:
        return 1;
    case DataType::UShort:
        return 2;
    default:
        return 4;
    }
}

} // namespace

void FunctionConstantValues::setConstantValue(const void* value, DataType type, uint64_t index)
{
    // Starts at zero because a one- or two-byte type leaves the other bytes untouched, and
    // isEqual() compares all of them.
    uint32_t bits = 0;
    std::memcpy(&bits, value, dataTypeSize(type));
    // Any nonzero byte counts as true, so 1 and 255 compare equal.
    if (type == DataType::Bool)
        bits = bits != 0;
    mValues[index] = Entry{type, bits};
}

bool FunctionConstantValues::isEqual(const FunctionConstantValues* other) const
{
    return other && mValues == other->mValues;
}

bool FunctionConstantValues::get(uint64_t index, DataType* type, uint32_t* bits) const
{
    auto it = mValues.find(index);
    if (it == mValues.end())
        return false;
    *type = it->second.type;
    *bits = it->second.bits;
    return true;
}

// An absent constant reads as 0 here; get() tells the two apart.
uint32_t FunctionConstantValues::value(uint64_t index) const
{
    auto it = mValues.find(index);
    return it == mValues.end() ? 0 : it->second.bits;
}

} // namespace MTL
