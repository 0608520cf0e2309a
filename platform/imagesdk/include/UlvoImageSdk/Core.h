#pragma once

#include "UlvoImageSdk/Export.h"
#include "UlvoImageSdk/Types.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace UlvoImageSdk {

namespace detail {
// The reference count of a SharedPtr: a 32-bit word from the library's allocator.
// alloc gives a count of 1, or null when memory is exhausted.
ULVO_SDK_API std::uint32_t* alloc() noexcept;
ULVO_SDK_API void free(std::uint32_t* count) noexcept;
// Adds delta atomically and returns the new count.
ULVO_SDK_API std::uint32_t atomic_add(std::uint32_t* count, std::int32_t delta) noexcept;
} // namespace detail

// Every interface of the library begins with these two operations. release() is called
// by the last SharedPtr that lets go of the object.
class ULVO_SDK_API IObject {
public:
    virtual void release() = 0;
    virtual Types::UUID interfaceId() const = 0;

protected:
    virtual ~IObject() = default;
};

// Reference-counted pointer to a library object. Copies share one count; the last release
// calls the object's release(). Copying and releasing are thread-safe, the pointee is not.
template <typename T>
class SharedPtr {
public:
    SharedPtr() noexcept = default;
    SharedPtr(std::nullptr_t) noexcept {}

    // Takes ownership of a fresh object with a new count of 1. When no count can be
    // allocated the object is released and the pointer stays empty.
    explicit SharedPtr(T* object) noexcept
    {
        if (!object) {
            return;
        }
        mCount = detail::alloc();
        if (!mCount) {
            releaseObject(object);
            return;
        }
        mObject = object;
    }

    SharedPtr(const SharedPtr& other) noexcept : mObject(other.mObject), mCount(other.mCount) { retain(); }

    SharedPtr(SharedPtr&& other) noexcept : mObject(other.mObject), mCount(other.mCount)
    {
        other.mObject = nullptr;
        other.mCount = nullptr;
    }

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SharedPtr(const SharedPtr<U>& other) noexcept : mObject(other.mObject), mCount(other.mCount)
    {
        retain();
    }

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    SharedPtr(SharedPtr<U>&& other) noexcept : mObject(other.mObject), mCount(other.mCount)
    {
        other.mObject = nullptr;
        other.mCount = nullptr;
    }

    ~SharedPtr() { reset(); }

    SharedPtr& operator=(SharedPtr other) noexcept
    {
        swap(other);
        return *this;
    }

    void reset() noexcept
    {
        if (mCount) {
            T* object = mObject;
            std::uint32_t* count = mCount;
            mObject = nullptr;
            mCount = nullptr;
            if (detail::atomic_add(count, -1) == 0) {
                releaseObject(object);
                detail::free(count);
            }
        }
    }

    void swap(SharedPtr& other) noexcept
    {
        std::swap(mObject, other.mObject);
        std::swap(mCount, other.mCount);
    }

    T* get() const noexcept { return mObject; }
    T* operator->() const noexcept { return mObject; }
    T& operator*() const noexcept { return *mObject; }
    explicit operator bool() const noexcept { return mObject != nullptr; }

    // Number of SharedPtrs holding the object (0 when empty); for diagnostics.
    std::uint32_t useCount() const noexcept { return mCount ? detail::atomic_add(mCount, 0) : 0; }

    friend bool operator==(const SharedPtr& a, const SharedPtr& b) noexcept { return a.mObject == b.mObject; }
    friend bool operator==(const SharedPtr& a, std::nullptr_t) noexcept { return a.mObject == nullptr; }

private:
    template <typename U>
    friend class SharedPtr;

    void retain() noexcept
    {
        if (mCount) {
            detail::atomic_add(mCount, 1);
        }
    }

    static void releaseObject(T* object) noexcept { const_cast<std::remove_const_t<T>*>(object)->release(); }

    T* mObject = nullptr;
    std::uint32_t* mCount = nullptr;
};

enum class ErrorCode : std::int32_t {
    Success = 0,
    Generic = 1,
    OutOfMemory = 2,
    Index = 4,
    Unsupported = 5,
    InvalidFormat = 6,
    InvalidArgument = 7,
    MissingData = 8,
    NotImplemented = 9,
    NoData = 10,
};

// Outcome of a library operation; true on success. Also thrown as an exception, so it is
// a std::exception whose what() is msg().
class ULVO_SDK_API Result : public std::exception {
public:
    Result(ErrorCode code, std::string message);
    explicit Result(std::string message);
    Result(const Result&);
    Result(Result&&) noexcept;
    Result& operator=(const Result&);
    Result& operator=(Result&&) noexcept;
    ~Result() override;

    static Result success();

    explicit operator bool() const noexcept { return mCode == ErrorCode::Success; }
    ErrorCode code() const noexcept { return mCode; }
    const char* msg() const noexcept { return mMessage.c_str(); }
    const char* what() const noexcept override;

private:
    Result() = default;

    ErrorCode mCode = ErrorCode::Success;
    std::string mMessage;
};

} // namespace UlvoImageSdk
