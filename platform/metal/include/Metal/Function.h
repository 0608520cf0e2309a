// A kernel of a library, specialised with its constant values.
#pragma once

#include "Metal/FunctionConstantValues.h"
#include "Metal/Kernel.h"
#include "Metal/Object.h"

#include <string>

namespace MTL {

// Only Library can construct one. The function shares ownership of its constants, and constants()
// lends a pointer without adding a reference, so a caller that keeps it longer than the function
// must retain it.
class Function : public Object {
public:
    const std::string& name() const { return mName; }
    KernelFunction kernel() const { return mKernel; }
    const FunctionConstantValues* constants() const { return mConstants.get(); }

private:
    friend class Library;
    Function(std::string name, KernelFunction kernel, Ref<FunctionConstantValues> constants)
        : mName(std::move(name)), mKernel(kernel), mConstants(std::move(constants))
    {
    }
    std::string mName;
    KernelFunction mKernel;
    Ref<FunctionConstantValues> mConstants;
};

} // namespace MTL
