/*
 * Parses a line-based text blob into a library and makes functions from it, tying kernel names to
 * host functions through a process-wide registry. Each kernel a blob names must be registered
 * before create() sees it, because create() refuses a kernel without code. newFunction() looks the
 * code up again and gives the function its own copy of the constants. Failures return null and
 * write a new Error if the caller passed a pointer for one.
 */
#include "Metal/Library.h"

#include "Metal/Function.h"

#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

namespace MTL {
namespace {

std::mutex& registryMutex()
{
    // A function-local static is built on first use, so kernels can be registered even from static
    // initializers.
    static std::mutex m;
    return m;
}

// Guarded by registryMutex().
std::map<std::pair<std::string, std::string>, KernelFunction>& registry()
{
    static std::map<std::pair<std::string, std::string>, KernelFunction> r;
    return r;
}

void setError(Error** error, ErrorCode code, const std::string& text)
{
    if (error)
        *error = new Error(code, text);
}

struct TypeName {
    const char* name;
    DataType type;
};
constexpr TypeName kTypeNames[] = {
    {"bool", DataType::Bool}, {"uchar", DataType::UChar}, {"ushort", DataType::UShort},
    {"uint", DataType::UInt}, {"int", DataType::Int},     {"float", DataType::Float},
};

// Blobs above 1 MiB are refused before they are copied into the stream.
constexpr uint64_t kMaxBlobSize = 1 << 20;
constexpr uint64_t kMaxConstantIndex = 65535;

} // namespace

void registerKernel(const std::string& library, const std::string& name, KernelFunction function)
{
    std::lock_guard lock(registryMutex());
    // Registering the same library and name again replaces the earlier function.
    registry()[{library, name}] = function;
}

// Returns null for an unknown pair; create() and newFunction() both turn that into
// FunctionNotFound.
KernelFunction findKernel(const std::string& library, const std::string& name)
{
    std::lock_guard lock(registryMutex());
    auto it = registry().find({library, name});
    return it == registry().end() ? nullptr : it->second;
}

Library* Library::create(const void* data, uint64_t size, Error** error)
{
    if (!data || size == 0 || size > kMaxBlobSize) {
        setError(error, ErrorCode::InvalidData, "library data is empty or too large");
        return nullptr;
    }
    std::istringstream in(std::string(static_cast<const char*>(data), static_cast<size_t>(size)));
    std::string line;
    // The header must match exactly; a trailing space or carriage return is enough to refuse the
    // blob.
    if (!std::getline(in, line) || line != "DALVMETALLIB 1") {
        setError(error, ErrorCode::InvalidData, "library data is not a library blob");
        return nullptr;
    }
    // Held in a Ref so that each early return below frees the half-built library.
    Ref<Library> lib = Ref<Library>::adopt(new Library());
    int lineNumber = 1;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.empty())
            continue;
        std::istringstream fields(line);
        std::string keyword;
        fields >> keyword;
        const std::string where = "library line " + std::to_string(lineNumber);
        if (keyword == "library") {
            fields >> lib->mName;
        } else if (keyword == "kernel") {
            std::string name;
            fields >> name;
            // The library line has to come before the kernels, since its name is half of the
            // registry key.
            if (name.empty() || lib->mName.empty()) {
                setError(error, ErrorCode::InvalidData, where + ": kernel without a name or library");
                return nullptr;
            }
            if (!findKernel(lib->mName, name)) {
                setError(error, ErrorCode::FunctionNotFound, where + ": kernel " + name + " has no code");
                return nullptr;
            }
            lib->mKernels.push_back(name);
        } else if (keyword == "constant") {
            FunctionConstant c;
            std::string type;
            // A field that is missing or not a number puts the stream in a failed state, which the
            // check below picks up: "constant x a uint" fails at the index.
            fields >> c.index >> c.name >> type;
            bool known = false;
            for (const TypeName& t : kTypeNames) {
                if (type == t.name) {
                    c.type = t.type;
                    known = true;
                }
            }
            if (!fields || !known || c.index > kMaxConstantIndex) {
                setError(error, ErrorCode::InvalidData, where + ": malformed constant");
                return nullptr;
            }
            lib->mConstants.push_back(c);
        } else {
            setError(error, ErrorCode::InvalidData, where + ": unknown keyword " + keyword);
            return nullptr;
        }
    }
    Library* out = lib.get();
    // Taken before lib goes out of scope and drops its own reference, which leaves the caller
    // exactly one.
    out->retain();
    return out;
}

Function* Library::newFunction(const std::string& name, const FunctionConstantValues* values, Error** error)
{
    bool found = false;
    for (const std::string& k : mKernels)
        found |= k == name;
    KernelFunction kernel = found ? findKernel(mName, name) : nullptr;
    if (!kernel) {
        setError(error, ErrorCode::FunctionNotFound, "no function " + name + " in library " + mName);
        return nullptr;
    }
    auto copy = Ref<FunctionConstantValues>::adopt(new FunctionConstantValues());
    for (const FunctionConstant& c : mConstants) {
        DataType type;
        uint32_t bits;
        // Each constant the library declares is required, whether or not this kernel reads it, and
        // the type must match exactly. Null values pass only when the library declares no
        // constants.
        if (!values || !values->get(c.index, &type, &bits) || type != c.type) {
            setError(error, ErrorCode::CompileFailure,
                     "function " + name + ": constant " + c.name + " is missing or of another type");
            return nullptr;
        }
        // Only declared constants are copied, so extra ones are dropped and later changes to
        // values do not affect the function.
        copy->setConstantValue(&bits, type, c.index);
    }
    return new Function(name, kernel, std::move(copy));
}

} // namespace MTL
