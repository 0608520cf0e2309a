/*
 * Gives callers that know only IRenderFrontEnd a DalvLib renderer, by holding one ImageSdkRenderer
 * and exposing it through the interface's overrides. The class declares no state besides that
 * renderer, so the clip source, look, decoder parameters, output and requests handed in here are
 * not remembered by the class itself.
 */
#pragma once

#include "BoundaryLayer/IRenderFrontEnd.h"
#include "DalvLib/Transform/ImageSdkRenderer.h"

namespace DalvQt {

// The render front end of the clip library behind IRenderFrontEnd: every call forwarded unchanged.
class ImageSdkFrontEnd : public IRenderFrontEnd {
public:
    // Starts the front end's render threads; its failure propagates.
    ImageSdkFrontEnd();
    ~ImageSdkFrontEnd() override;

    void setClipSource(std::shared_ptr<DalvLib::Input::IClipSource> source) override;
    void reset() override;
    bool isConfigured() override;
    bool isChainComplete() override;
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> decoderParameters() override;
    bool validateDecoderParameters(DalvLib::Sdk::DecoderParameters& candidate,
                                   DalvLib::Sdk::DecoderConstraints& constraints) override;
    void setDecoderParameters(const DalvLib::Sdk::DecoderParameters& parameters) override;
    void setLookDescriptor(const DalvLib::Sdk::LookDescriptor& look) override;
    bool validateLookDescriptor(const DalvLib::Sdk::LookDescriptor& look,
                                DalvLib::Sdk::LookConstraints& constraints) override;
    void clearLookDescriptor() override;
    std::optional<DalvLib::Sdk::LookDescriptor> lookDescriptor() override;
    void staticMetadata(DalvLib::StaticMetadata& out) override;
    void lastRenderedMetadata(DalvLib::StaticMetadata& out) override;
    DalvLib::Sdk::LookDescriptor inputMetadata() override;
    void logChainState() override;
    void setAsyncErrorHandler(std::shared_ptr<DalvLib::IAsyncErrorHandler> handler) override;
    void setProcessingDevice(std::uint8_t platform, int deviceIndex, void* nativeDevice) override;
    void setOutput(std::shared_ptr<DalvLib::Output::IClipSink> sink,
                   std::shared_ptr<DalvLib::IMemAllocator> allocator) override;
    // Default arguments follow the static type of the call, so the tag of 0 given here applies
    // only to calls made on an ImageSdkFrontEnd; a call through IRenderFrontEnd takes whatever
    // default that interface declares.
    void pushRequest(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize,
                     std::uint64_t tag = 0) override;
    void flush() override;
    void wait() override;
    std::shared_ptr<DalvLib::Sdk::LogSignalTap> logSignalTap() const override { return mRenderer.logSignalTap(); }

private:
    // Held by value, so it is built before the constructor body runs and destroyed after the
    // destructor body ends.
    DalvLib::Sdk::ImageSdkRenderer mRenderer;
};

} // namespace DalvQt
