#pragma once

#include "UlvoImageSdk/Core.h"

#include <new>
#include <utility>

namespace UlvoImageSdk::detail {

// The id every plain library object answers.
const Types::UUID& defaultInterfaceId() noexcept;

// Implements the IObject operations for a class of the library made with new.
template <typename Interface>
class Object : public Interface {
public:
    void release() override { delete this; }
    Types::UUID interfaceId() const override { return defaultInterfaceId(); }
};

// Wraps a new object, or gives an empty pointer when the allocation fails.
template <typename T, typename Interface = T, typename... Args>
SharedPtr<Interface> makeObject(Args&&... args)
{
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    return SharedPtr<Interface>(object);
}

} // namespace UlvoImageSdk::detail
