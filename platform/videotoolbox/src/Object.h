#pragma once

// The base of every reference-counted object of the stand-in. A creator holds the first reference;
// built-in constants are immortal (retain and release do nothing).

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <string>

namespace DalvVT {

class Object {
public:
    Object() = default;
    explicit Object(bool immortal) : mImmortal(immortal) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    void retain() const;
    // Deletes the object when the last reference goes.
    void release() const;
    long retainCount() const;

private:
    mutable std::atomic<long> mRefs{1};
    bool mImmortal = false;
};

// The object behind a reference, null when it is null or of another kind.
template <typename T>
const T* objectAs(CFTypeRef ref)
{
    return ref ? dynamic_cast<const T*>(static_cast<const Object*>(ref)) : nullptr;
}

// Sessions made so far, by kind.
extern std::atomic<std::uint64_t> gDecompressionSessionsMade;
extern std::atomic<std::uint64_t> gCompressionSessionsMade;

// Records the detail text of a failure for dalvVTLastErrorDetail and returns the status.
OSStatus fail(OSStatus status, std::string detail);
// Clears the calling thread's detail at the start of an entry.
void clearDetail();

} // namespace DalvVT

struct DalvCFString final : DalvVT::Object {
    explicit DalvCFString(std::string value, bool immortal = false) : Object(immortal), text(std::move(value)) {}
    std::string text;
};

struct DalvCFNumber final : DalvVT::Object {
    explicit DalvCFNumber(double v, bool integral, std::int64_t i) : real(v), isIntegral(integral), integer(i) {}
    double real;
    bool isIntegral;
    std::int64_t integer;
};

struct DalvCFBoolean final : DalvVT::Object {
    explicit DalvCFBoolean(bool v) : Object(true), value(v) {}
    bool value;
};

struct DalvCFAllocator final : DalvVT::Object {
    DalvCFAllocator() : Object(true) {}
};
