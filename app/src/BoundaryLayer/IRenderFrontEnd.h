#pragma once

#include "DalvLib/IMemBlock.h"
#include "DalvLib/Input/IClipSource.h"
#include "DalvLib/Output/IClipSink.h"
#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "DalvLib/Sdk/Reflect/DecoderConstraints.h"
#include "DalvLib/StaticMetadata.h"
#include "DalvLib/Transform/LogSignalTap.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace DalvLib {
class IAsyncErrorHandler;
}

namespace DalvQt {

// The operations SdkAdapter uses of the clip library's render front end, one to one; failures are thrown
// as the front end throws them. Its implementation over the real front end forwards each call; tests
// script their own.
class IRenderFrontEnd {
public:
    virtual ~IRenderFrontEnd() = default;

    virtual void setClipSource(std::shared_ptr<DalvLib::Input::IClipSource> source) = 0;
    virtual void reset() = 0;
    virtual bool isConfigured() = 0;
    virtual bool isChainComplete() = 0;
    virtual std::unique_ptr<DalvLib::Sdk::DecoderParameters> decoderParameters() = 0;
    virtual bool validateDecoderParameters(DalvLib::Sdk::DecoderParameters& candidate,
                                           DalvLib::Sdk::DecoderConstraints& constraints) = 0;
    virtual void setDecoderParameters(const DalvLib::Sdk::DecoderParameters& parameters) = 0;
    virtual void setLookDescriptor(const DalvLib::Sdk::LookDescriptor& look) = 0;
    virtual bool validateLookDescriptor(const DalvLib::Sdk::LookDescriptor& look,
                                        DalvLib::Sdk::LookConstraints& constraints) = 0;
    virtual void clearLookDescriptor() = 0;
    virtual std::optional<DalvLib::Sdk::LookDescriptor> lookDescriptor() = 0;
    virtual void staticMetadata(DalvLib::StaticMetadata& out) = 0;
    virtual void lastRenderedMetadata(DalvLib::StaticMetadata& out) = 0;
    virtual DalvLib::Sdk::LookDescriptor inputMetadata() = 0;
    virtual void logChainState() = 0;
    virtual void setAsyncErrorHandler(std::shared_ptr<DalvLib::IAsyncErrorHandler> handler) = 0;
    virtual void setProcessingDevice(std::uint8_t platform, int deviceIndex, void* nativeDevice) = 0;
    virtual void setOutput(std::shared_ptr<DalvLib::Output::IClipSink> sink,
                           std::shared_ptr<DalvLib::IMemAllocator> allocator) = 0;
    // The tag travels in each of the request's frames' metadata (renderRequest).
    virtual void pushRequest(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize,
                             std::uint64_t tag = 0) = 0;
    virtual void flush() = 0;
    virtual void wait() = 0;
    // The tap of the log signal entering the look; empty where the front end has none.
    virtual std::shared_ptr<DalvLib::Sdk::LogSignalTap> logSignalTap() const { return nullptr; }
};

} // namespace DalvQt
