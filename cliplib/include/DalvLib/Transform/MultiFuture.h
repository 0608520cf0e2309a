#pragma once

#include <UlvoImageSdk/Threading.h>

#include <vector>

namespace DalvLib::Sdk {

// A task future that finishes when all of its futures have finished. Empty entries are skipped.
// Made with new; release() deletes.
class MultiFuture final : public UlvoImageSdk::Platform::ITaskFuture {
public:
    explicit MultiFuture(std::vector<UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ITaskFuture>> futures);
    ~MultiFuture() override;

    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    // 2 when every future is finished, else the status of the first one that is not.
    std::uint32_t status() const override;
    // The first failure in order; success when none failed.
    UlvoImageSdk::Result result() const override;
    // Waits on every future; 2 when all ended with 2, else the last other status.
    std::uint32_t wait() override;

private:
    std::vector<UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ITaskFuture>> mFutures;
};

} // namespace DalvLib::Sdk
