// Reference-counted base of every Metal object, the owning handle Ref, and Error.
// Objects returned by new...() and create...() calls carry one reference for the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace MTL {

class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Object* retain();
    void release();
    int32_t retainCount() const { return mRefs.load(); }

protected:
    virtual ~Object() = default;

private:
    std::atomic<int32_t> mRefs{1};
};

// Owns one reference; adopt() takes over a new object's reference, retained() adds one.
template <class T>
class Ref {
public:
    Ref() = default;
    static Ref adopt(T* p)
    {
        Ref r;
        r.mPtr = p;
        return r;
    }
    static Ref retained(T* p)
    {
        if (p)
            p->retain();
        return adopt(p);
    }
    Ref(const Ref& o) : mPtr(o.mPtr)
    {
        if (mPtr)
            mPtr->retain();
    }
    Ref(Ref&& o) noexcept : mPtr(std::exchange(o.mPtr, nullptr)) {}
    Ref& operator=(Ref o) noexcept
    {
        std::swap(mPtr, o.mPtr);
        return *this;
    }
    ~Ref()
    {
        if (mPtr)
            mPtr->release();
    }
    T* get() const { return mPtr; }
    T* operator->() const { return mPtr; }
    T& operator*() const { return *mPtr; }
    explicit operator bool() const { return mPtr != nullptr; }

private:
    T* mPtr = nullptr;
};

enum class ErrorCode : int32_t {
    Internal = 1,
    InvalidData = 2,
    FunctionNotFound = 3,
    CompileFailure = 4,
    CommandBufferFailed = 5,
};

class Error : public Object {
public:
    Error(ErrorCode code, std::string description) : mCode(code), mDescription(std::move(description)) {}
    ErrorCode code() const { return mCode; }
    const std::string& localizedDescription() const { return mDescription; }

private:
    ErrorCode mCode;
    std::string mDescription;
};

} // namespace MTL
