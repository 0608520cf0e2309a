#pragma once

#include "DalvLib/IAsyncErrorHandler.h"
#include "DalvLib/IMemBlock.h"
#include "DalvLib/Input/IClipSource.h"
#include "DalvLib/Output/IClipSink.h"
#include "DalvLib/Result.h"
#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "DalvLib/Sdk/Reflect/DecoderConstraints.h"
#include "DalvLib/StaticMetadata.h"
#include "DalvLib/Transform/LogSignalTap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>

namespace DalvLib::Sdk {

// Renders one clip with the image SDK: a chain configuration and a render pipeline with three
// threads of its own (reader, SDK, output). Frames go from the clip source through the chain to the
// sink without a copy. Any thread may call; errors of a call are thrown as ErrorValue, errors on
// the render threads go to the async error handler. Not copyable.
//
// Usage: setClipSource, setOutput, setProcessingDevice, then parameters and looks; pushRequest,
// flush and wait drive rendering; reset returns to the state without a clip.
class ImageSdkRenderer {
public:
    // UNKNOWN_ERROR "Couldn't create SDK CPU device." when the SDK has no CPU device.
    ImageSdkRenderer();
    ImageSdkRenderer(const ImageSdkRenderer&) = delete;
    ImageSdkRenderer& operator=(const ImageSdkRenderer&) = delete;
    // Stops the render threads before the configuration goes.
    ~ImageSdkRenderer();

    // Empty: no clip. A refused clip leaves the renderer without a clip; the error propagates.
    void setClipSource(std::shared_ptr<Input::IClipSource> source);
    void reset();
    // True once the clip's look is known.
    bool isConfigured();
    bool isChainComplete();

    // Applies the fit-aspect mode (boxed, cropped: "No ClipSource set, yet." without a clip) and
    // hands the parameters to the configuration; the caller's object is not changed.
    void setDecoderParameters(const DecoderParameters& parameters);
    void setLookDescriptor(const LookDescriptor& look);
    void clearLookDescriptor();

    void staticMetadata(StaticMetadata& out);
    // INVALID_STATE "No image rendered yet" before the first frame after a change.
    void lastRenderedMetadata(StaticMetadata& out);
    // The active decoder's parameters with the clip's lens squeeze and fit-aspect mode none.
    std::unique_ptr<DecoderParameters> decoderParameters();
    // A copy of the clip's own look.
    LookDescriptor clipLookDescriptor();
    std::optional<LookDescriptor> lookDescriptor();

    // Checks candidate parameters against the SDK's and the library's constraints (constraints must
    // be of the same kind and are filled). True: acceptable as passed. False: repaired in place and
    // acceptable now. Throws when they cannot be repaired; parameters are then as passed.
    bool validateDecoderParameters(DecoderParameters& parameters, DecoderConstraints& constraints);
    bool validateLookDescriptor(const LookDescriptor& look, LookConstraints& constraints);
    // Writes the chain to the log.
    void dumpChainState();
    Result chainState();

    // Set once, before the first request.
    void setAsyncErrorHandler(std::shared_ptr<IAsyncErrorHandler> handler);
    // Platform: 1 CPU, 2 OpenCL, 3 Metal, 4 CUDA; nativeDevice (an MTL::Device* on Metal) may be null.
    void setProcessingDevice(std::uint8_t platform, std::int32_t deviceIndex, void* nativeDevice);
    // Either may be empty. INVALID_ARGUMENT "inconsistent output platform"; INVALID_FORMAT when
    // sink and chain share no pixel format.
    void setOutput(std::shared_ptr<Output::IClipSink> sink, std::shared_ptr<IMemAllocator> allocator);
    // Frames first, first + step, ... (count of them); the sink numbers delivered frames 0, 1, 2, ...
    // across requests; the clip frame number travels in the frame metadata, and so does the caller's tag
    // of the request (renderRequest).
    void pushRequest(std::uint64_t first, std::uint64_t count, std::int64_t step, std::uint64_t tag = 0);
    void flush();
    void wait();
    // The tap of the camera's log signal entering the look (LogSignalTap); the same for the renderer's life.
    std::shared_ptr<LogSignalTap> logSignalTap() const;

    static std::unique_ptr<DecoderParameters> decoderParametersFromXml(const char* xml, std::size_t size);
    // Checked against the "Parameters" schema: INVALID_FORMAT with every message, each ending "\n".
    static std::unique_ptr<DecoderParameters> ulvoRawParametersFromJson(const char* json, std::size_t size);
    static std::unique_ptr<DecoderParameters> ulvoCoreParametersFromJson(const char* json, std::size_t size);
    // The look embedded in the clip metadata; false when there is none that can be used.
    static bool clipLookFromMetadata(const StaticMetadata& metadata, LookDescriptor& look);
    static std::uint8_t preferredPlatform();
    static std::int32_t bestDeviceIndex(std::uint8_t platform);
    // "'<platform>' platform has <n> available device(s):" and a "Device[<i>]: <name>" line each.
    static void listDevices(std::ostream& out, std::uint8_t platform);

private:
    class Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Sdk
