#pragma once

#include "UlvoImageSdk/UlvoImageSdk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace SdkTest {

// Each test runs inside initialize() ... uninitialize().
class SdkSession : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(UlvoImageSdk::initialize(nullptr, 0, {}, "tests")); }
    void TearDown() override { UlvoImageSdk::uninitialize(); }
};

// A host task running a function.
template <typename F>
class FunctionTask final : public UlvoImageSdk::Threading::IHostAsyncTask {
public:
    explicit FunctionTask(F f) : mF(std::move(f)) {}
    void release() override { delete this; }
    UlvoImageSdk::Types::UUID interfaceId() const override { return {}; }
    std::uint32_t schedulingHint() const override { return 0; }
    UlvoImageSdk::Result run() override { return mF(); }

private:
    F mF;
};

template <typename F>
UlvoImageSdk::SharedPtr<UlvoImageSdk::Threading::IHostAsyncTask> makeTask(F f)
{
    return UlvoImageSdk::SharedPtr<UlvoImageSdk::Threading::IHostAsyncTask>(new FunctionTask<F>(std::move(f)));
}

// An uncompressed picture track descriptor of the given format text and size; primaries
// null leaves out the colour space.
UlvoImageSdk::SharedPtr<UlvoImageSdk::Metadata::IMetaElement>
makePictureDescriptor(const char* pixelFormat, std::uint32_t width, std::uint32_t height, const char* primaries);
UlvoImageSdk::SharedPtr<UlvoImageSdk::Metadata::IMetaElement> makeConverterParameters(const char* target);

} // namespace SdkTest
