// Library blob: text lines, the first "DALVMETALLIB 1", then "library <name>", then one line per
// kernel "kernel <name>" and one per function constant "constant <index> <name> <type>" (types
// bool, uchar, ushort, uint, int, float). Every constant is declared for every kernel; a function
// needs each of them set, with the declared type, to be created.
#pragma once

#include "Metal/Function.h"
#include "Metal/FunctionConstantValues.h"
#include "Metal/Object.h"
#include "Metal/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace MTL {

struct FunctionConstant {
    uint64_t index;
    std::string name;
    DataType type;
};

class Library : public Object {
public:
    // Parses a blob; null with an error when it is malformed or names an unregistered kernel.
    static Library* create(const void* data, uint64_t size, Error** error);

    const std::string& name() const { return mName; }
    const std::vector<std::string>& functionNames() const { return mKernels; }
    const std::vector<FunctionConstant>& constants() const { return mConstants; }
    Function* newFunction(const std::string& name, const FunctionConstantValues* values, Error** error);

private:
    Library() = default;
    std::string mName;
    std::vector<std::string> mKernels;
    std::vector<FunctionConstant> mConstants;
};

} // namespace MTL
