// Libraries, specialised functions and compute pipelines.
//
// Library blob: text lines, the first "DALVMETALLIB 1", then "library <name>", then one line per
// kernel "kernel <name>" and one per function constant "constant <index> <name> <type>" (types
// bool, uchar, ushort, uint, int, float). Every constant is declared for every kernel; a function
// needs each of them set, with the declared type, to be created.
#pragma once

#include "Metal/Kernel.h"
#include "Metal/Object.h"
#include "Metal/Types.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace MTL {

class Device;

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

struct FunctionConstant {
    uint64_t index;
    std::string name;
    DataType type;
};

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

class PipelineBufferDescriptor {
public:
    void setMutability(Mutability m) { mMutability = m; }
    Mutability mutability() const { return mMutability; }

private:
    Mutability mMutability = Mutability::Default;
};

class PipelineBufferDescriptorArray {
public:
    PipelineBufferDescriptor* object(uint32_t index) { return index < kMaxBufferBindings ? &mItems[index] : nullptr; }

private:
    PipelineBufferDescriptor mItems[kMaxBufferBindings];
};

class ComputePipelineDescriptor : public Object {
public:
    void setComputeFunction(Function* function) { mFunction = Ref<Function>::retained(function); }
    Function* computeFunction() const { return mFunction.get(); }
    void setThreadGroupSizeIsMultipleOfThreadExecutionWidth(bool v) { mMultipleOfWidth = v; }
    bool threadGroupSizeIsMultipleOfThreadExecutionWidth() const { return mMultipleOfWidth; }
    PipelineBufferDescriptorArray* buffers() { return &mBuffers; }
    const PipelineBufferDescriptorArray* buffers() const { return &mBuffers; }

private:
    Ref<Function> mFunction;
    bool mMultipleOfWidth = false;
    PipelineBufferDescriptorArray mBuffers;
};

class ComputePipelineState : public Object {
public:
    uint32_t threadExecutionWidth() const { return mWidth; }
    uint32_t maxTotalThreadsPerThreadgroup() const { return mMaxThreads; }
    Function* function() const { return mFunction.get(); }
    bool bufferImmutable(uint32_t index) const { return index < kMaxBufferBindings && mImmutable[index]; }

private:
    friend class Device;
    ComputePipelineState() = default;
    Ref<Function> mFunction;
    uint32_t mWidth = 32;
    uint32_t mMaxThreads = 1024;
    bool mImmutable[kMaxBufferBindings] = {};
};

} // namespace MTL
