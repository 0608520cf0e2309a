#include "DalvLib/Transform/ImageSdkLifetime.h"

#include "DalvLib/Transform/SdkLogWrapper.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace DalvLib::Sdk {

namespace {
// Nothing refers to this object: the library's build keeps this unit linked into every program.
const ImageSdkLifetime gImageSdkLifetime;
} // namespace

ImageSdkLifetime::ImageSdkLifetime() { start(&UlvoImageSdk::initialize); }

ImageSdkLifetime::~ImageSdkLifetime() { UlvoImageSdk::uninitialize(); }

void ImageSdkLifetime::start(InitializeCall initialize)
{
    UlvoImageSdk::Result result = [initialize] {
        UlvoImageSdk::SharedPtr<UlvoImageSdk::ILogListener> listener(new (std::nothrow) SdkLogWrapper);
        return initialize(nullptr, 0, std::move(listener), "");
    }();
    if (result) {
        return;
    }
    UlvoImageSdk::uninitialize();
    std::fprintf(stderr, "Failed to initialize SDK: %s\n", result.msg());
    std::fflush(stderr);
    std::abort();
}

} // namespace DalvLib::Sdk
