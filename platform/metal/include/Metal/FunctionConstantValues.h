// Values of function constants, by index, that specialise a function.
#pragma once

#include "Metal/Object.h"
#include "Metal/Types.h"

#include <cstdint>
#include <map>

namespace MTL {

class FunctionConstantValues : public Object {
public:
    void setConstantValue(const void* value, DataType type, uint64_t index);
    // The same values of the same types at the same indexes.
    bool isEqual(const FunctionConstantValues* other) const;
    bool get(uint64_t index, DataType* type, uint32_t* bits) const;
    uint32_t value(uint64_t index) const; // 0 when not set

private:
    struct Entry {
        DataType type;
        uint32_t bits;
        bool operator==(const Entry&) const = default;
    };
    std::map<uint64_t, Entry> mValues;
};

} // namespace MTL
