#include "transform/AsyncSample.h"

#include <new>

namespace UlvoImageSdk::Transform {

Result makeAsyncSample(std::uint64_t frameNumber, const Types::Rational& rate,
                       SharedPtr<const Metadata::IMetaElement> metadata, SharedPtr<Platform::IMemoryBlock> memory,
                       SharedPtr<Platform::ITaskFuture> future, SharedPtr<IAsyncSample>& sample)
{
    SharedPtr<IAsyncSample> made(new (std::nothrow) detail::AsyncSample(
        frameNumber, rate, std::move(metadata), std::move(memory), std::move(future)));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, "makeSample: out of memory");
    }
    sample = std::move(made);
    return Result::success();
}

Result makeSample(std::uint64_t frameNumber, const Types::Rational& rate,
                  SharedPtr<const Metadata::IMetaElement> metadata, SharedPtr<Platform::IMemoryBlock> memory,
                  SharedPtr<IAsyncSample>& sample)
{
    return makeAsyncSample(frameNumber, rate, std::move(metadata), std::move(memory), {}, sample);
}

Types::UUID transformInstanceInterfaceId() noexcept
{
    static const Types::UUID id("facca5d7-c495-4822-a90a-5be557b6c00d");
    return id;
}

} // namespace UlvoImageSdk::Transform
