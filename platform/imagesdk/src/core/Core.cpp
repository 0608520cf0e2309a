#include "UlvoImageSdk/Core.h"

#include "core/Object.h"

#include <new>

namespace UlvoImageSdk {

namespace detail {

std::uint32_t* alloc() noexcept
{
    auto* count = new (std::nothrow) std::uint32_t;
    if (count) {
        *count = 1;
    }
    return count;
}

void free(std::uint32_t* count) noexcept { delete count; }

std::uint32_t atomic_add(std::uint32_t* count, std::int32_t delta) noexcept
{
    return __atomic_add_fetch(count, static_cast<std::uint32_t>(delta), __ATOMIC_ACQ_REL);
}

const Types::UUID& defaultInterfaceId() noexcept
{
    static const Types::UUID id("fffa5b46-3f06-4411-b4de-73e24992917a");
    return id;
}

} // namespace detail

Result::Result(ErrorCode code, std::string message) : mCode(code), mMessage(std::move(message)) {}

Result::Result(std::string message) : mCode(ErrorCode::Generic), mMessage(std::move(message)) {}

Result::Result(const Result&) = default;
Result::Result(Result&&) noexcept = default;
Result& Result::operator=(const Result&) = default;
Result& Result::operator=(Result&&) noexcept = default;
Result::~Result() = default;

Result Result::success() { return Result(); }

const char* Result::what() const noexcept { return mMessage.c_str(); }

} // namespace UlvoImageSdk
