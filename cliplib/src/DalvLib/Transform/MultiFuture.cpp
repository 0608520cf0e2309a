/*
 * Presents several task futures as one: it is finished when all are, and successful when none
 * failed. Null entries are skipped, so an empty list counts as finished and successful.
 */
#include "DalvLib/Transform/MultiFuture.h"

#include "DalvLib/Transform/VrxDecoder/CustomTransformInstance.h"

#include <utility>

namespace DalvLib::Sdk {

namespace {
constexpr std::uint32_t finished = 2;
} // namespace

MultiFuture::MultiFuture(std::vector<UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ITaskFuture>> futures)
    : mFutures(std::move(futures))
{
}

MultiFuture::~MultiFuture() = default;

// The object deletes itself, so it must come from new and must not be touched afterwards.
void MultiFuture::release()
{
    delete this;
}

UlvoImageSdk::Types::UUID MultiFuture::interfaceId() const
{
    return defaultInterfaceId();
}

std::uint32_t MultiFuture::status() const
{
    for (const auto& future : mFutures) {
        if (future && future->status() != finished) {
            return future->status();
        }
    }
    return finished;
}

UlvoImageSdk::Result MultiFuture::result() const
{
    for (const auto& future : mFutures) {
        if (future && !future->result()) {
            return future->result();
        }
    }
    return UlvoImageSdk::Result::success();
}

// Waits on every future even after one ends differently; the last status other than finished is
// returned.
std::uint32_t MultiFuture::wait()
{
    std::uint32_t status = finished;
    for (const auto& future : mFutures) {
        if (future) {
            const std::uint32_t own = future->wait();
            if (own != finished) {
                status = own;
            }
        }
    }
    return status;
}

} // namespace DalvLib::Sdk
