#pragma once

#include "SdkSession.h"

#include <cstdint>
#include <string>
#include <vector>

// Pushing frames through the decoders in tests: descriptors and parameters built by name,
// and a CPU session with one queue and allocator.
namespace SdkTest {

using ElementPtr = UlvoImageSdk::SharedPtr<UlvoImageSdk::Metadata::IMetaElement>;

void setU32(UlvoImageSdk::Metadata::IMetaElement& e, const char* name, std::uint32_t v);
void setText(UlvoImageSdk::Metadata::IMetaElement& e, const char* name, const char* text);
void setFloat(UlvoImageSdk::Metadata::IMetaElement& e, const char* name, float v);
void setBool(UlvoImageSdk::Metadata::IMetaElement& e, const char* name, bool v);

struct RawClip {
    std::uint32_t width = 64;
    std::uint32_t height = 32;
    std::string coding = "ulvoraw_uncompressed_12bit";
    bool words16 = false;
    std::string cfa = "rggb";
    std::string colorimetricDataSet = "K4RevA";
    std::string curve = "Tonra4";
    std::string model = "ImageProcessingGen2";
};
ElementPtr rawDescriptor(const RawClip& clip);

struct CoreClip {
    std::uint32_t width = 64;
    std::uint32_t height = 32;
    std::string curve = "Tonra4";
    bool temporal = false; // textureGen2 with temporalProcessingApplied false
};
ElementPtr coreDescriptor(const CoreClip& clip);

// An element of the tag with the given sub-element path created.
ElementPtr parameters(const char* tag);
UlvoImageSdk::Metadata::IMetaElement& child(UlvoImageSdk::Metadata::IMetaElement& e, const char* tag);

class DecoderSession : public SdkSession {
protected:
    void SetUp() override;

    // Ready factory's first capability to an instance (clip duration as given).
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance>
    instanceOf(UlvoImageSdk::Transform::ITransformFactory& factory, std::uint64_t clipDuration = 1);
    // Pushes bytes as frame `frame`; out is empty when the push gave no output.
    UlvoImageSdk::Result push(UlvoImageSdk::Transform::ITransformInstance& instance, const std::vector<std::uint8_t>& bytes,
                              std::uint64_t frame, std::vector<float>& out, ElementPtr metadata = {});
    // One frame through a fresh factory with input and parameters; fails the test on errors.
    std::vector<float> decode(UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformFactory> factory,
                              ElementPtr input, ElementPtr params, const std::vector<std::uint8_t>& bytes);

    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IDevice> cpu;
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryAllocator> memory;
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ICommandQueue> queue;
};

} // namespace SdkTest
