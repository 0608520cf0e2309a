#pragma once

#include <UlvoImageSdk/Lifetime.h>

#include <cstddef>

namespace DalvLib::Sdk {

// The clip library initialises the image SDK itself: one static object of this class starts it
// during static initialisation, with an SdkLogWrapper as its log listener, and uninitialises it
// at exit. Programs linking the library must not initialise the SDK themselves.
class ImageSdkLifetime {
public:
    using InitializeCall = UlvoImageSdk::Result (*)(const UlvoImageSdk::Types::UUID* features,
                                                    std::size_t featureCount,
                                                    UlvoImageSdk::SharedPtr<UlvoImageSdk::ILogListener> listener,
                                                    const char* information);

    ImageSdkLifetime();
    ~ImageSdkLifetime();
    ImageSdkLifetime(const ImageSdkLifetime&) = delete;
    ImageSdkLifetime& operator=(const ImageSdkLifetime&) = delete;

    // Calls initialize with no features, a new SdkLogWrapper (none when it cannot be allocated)
    // and an empty text. On failure: uninitialize, "Failed to initialize SDK: <message>" on
    // standard error, and abort.
    static void start(InitializeCall initialize);
};

} // namespace DalvLib::Sdk
