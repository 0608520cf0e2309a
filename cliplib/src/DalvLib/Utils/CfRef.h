#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <utility>

namespace DalvLib {

// Owns one reference to a platform codec object (Core Foundation, Core Media, Core Video or
// VideoToolbox) and releases it when it goes.
template <typename Ref>
class CfRef {
public:
    CfRef() = default;
    explicit CfRef(Ref ref) noexcept : mRef(ref) {}
    CfRef(const CfRef&) = delete;
    CfRef& operator=(const CfRef&) = delete;
    CfRef(CfRef&& other) noexcept : mRef(std::exchange(other.mRef, nullptr)) {}
    CfRef& operator=(CfRef&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.mRef, nullptr));
        return *this;
    }
    ~CfRef() { reset(); }

    Ref get() const noexcept { return mRef; }
    explicit operator bool() const noexcept { return mRef != nullptr; }
    // For creation calls that return the reference through an out parameter; releases the old one.
    Ref* out() noexcept
    {
        reset();
        return &mRef;
    }
    void reset(Ref ref = nullptr) noexcept
    {
        if (mRef)
            CFRelease(mRef);
        mRef = ref;
    }

private:
    Ref mRef = nullptr;
};

} // namespace DalvLib
