/*
 * Defines the fixed ids by which platforms and queue providers are told apart, for example when
 * MetalDevice::fill checks a queue before casting it. Each id is a function-local static, built on
 * first call, so code running during static initialization can use it without depending on the
 * order of source files.
 */
#include "UlvoImageSdk/Platform.h"

namespace UlvoImageSdk::Platform {

// Platform ids are ours; the queue provider ids are the ones callers test for.
Types::UUID Cpu::platformId() noexcept
{
    static const Types::UUID id("2c9e5d1a-7f40-4b8e-9a13-6d2f0c8b1e01");
    return id;
}

Types::UUID Metal::platformId() noexcept
{
    static const Types::UUID id("2c9e5d1a-7f40-4b8e-9a13-6d2f0c8b1e02");
    return id;
}

Types::UUID Cuda::platformId() noexcept
{
    static const Types::UUID id("2c9e5d1a-7f40-4b8e-9a13-6d2f0c8b1e03");
    return id;
}

Types::UUID OpenCl::platformId() noexcept
{
    static const Types::UUID id("2c9e5d1a-7f40-4b8e-9a13-6d2f0c8b1e04");
    return id;
}

Types::UUID Cpu::queueProviderInterfaceId() noexcept
{
    static const Types::UUID id("353ffc1d-3e6b-4075-9462-b38db743cd1d");
    return id;
}

Types::UUID Metal::queueProviderInterfaceId() noexcept
{
    static const Types::UUID id("e90aede1-9cb0-4142-94cb-44eb2a9f9f21");
    return id;
}

} // namespace UlvoImageSdk::Platform
