#pragma once

#include "DalvLib/IMemBlock.h"
#include "DalvLib/Input/IClipSource.h"
#include "DalvLib/Output/IClipSink.h"
#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "DalvLib/Sdk/Reflect/DecoderConstraints.h"
#include "DalvLib/StaticMetadata.h"
#include "DalvLib/Transform/LogSignalTap.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace DalvLib {
class IAsyncErrorHandler;
}

namespace DalvQt {

// The application's only door to the render chain. Failures of the translated operations arrive as
// DalvQtErrorValue. Called from the GUI thread and the settings worker; implementations guard their
// own state.
class ISdkAdapter {
public:
    virtual ~ISdkAdapter();

    virtual void setClipSource(std::shared_ptr<DalvLib::Input::IClipSource> source) = 0;
    virtual std::unique_ptr<DalvLib::Sdk::DecoderParameters> currentDecoderParameters() = 0;
    // Corrects the candidate in place and fills the constraints; true when nothing needed correcting.
    virtual bool validateDecoderParameters(DalvLib::Sdk::DecoderParameters& candidate,
                                           DalvLib::Sdk::DecoderConstraints& constraints) = 0;
    virtual QString clipName() = 0;
    virtual void setDecoderParameters(const DalvLib::Sdk::DecoderParameters& parameters) = 0;
    // A copy of the last accepted parameters, owned by the caller; null when none were accepted since the
    // last reset.
    virtual std::unique_ptr<DalvLib::Sdk::DecoderParameters> lastDecoderParameters() = 0;
    virtual void reset() = 0;
    virtual bool isConfigured() = 0;
    virtual bool isChainComplete() = 0;
    virtual void setLookDescriptor(const DalvLib::Sdk::LookDescriptor& look) = 0;
    virtual bool validateLookDescriptor(const DalvLib::Sdk::LookDescriptor& look) = 0;
    virtual void clearLookDescriptor() = 0;
    virtual std::optional<DalvLib::Sdk::LookDescriptor> lookDescriptor() = 0;
    virtual void staticMetadata(DalvLib::StaticMetadata& out) = 0;
    virtual void lastImageMetadata(DalvLib::StaticMetadata& out) = 0;
    virtual DalvLib::Sdk::LookDescriptor inputMetadata() = 0;
    // Never fails: an empty result means the file could not be read or parsed.
    virtual std::optional<DalvLib::Sdk::LookDescriptor> loadLookFile(const QString& path) = 0;
    virtual bool validateLookDescriptorOrReset(const DalvLib::Sdk::LookDescriptor& look,
                                               DalvLib::Sdk::LookConstraints& constraints) = 0;
    virtual void logChainState() = 0;
    virtual void setAsyncErrorHandler(std::shared_ptr<DalvLib::IAsyncErrorHandler> handler) = 0;
    // Library platform: 1 CPU, 2 OpenCL, 3 Metal, 4 CUDA.
    virtual void selectGpuDevice(std::uint8_t platform, int deviceIndex, void* nativeDevice) = 0;
    // The allocator may be empty for sinks that allocate themselves.
    virtual void setTargetSink(std::shared_ptr<DalvLib::Output::IClipSink> sink,
                               std::shared_ptr<DalvLib::IMemAllocator> allocator) = 0;
    // Queues the request and returns at once; its frames reach the sink with the request's tag in their
    // metadata (renderRequest).
    virtual void render(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize,
                        std::uint64_t request = 0) = 0;
    virtual void stopRendering() = 0;
    // Blocks until the queued requests are delivered.
    virtual void waitForRendering() = 0;
    // The tap of the camera's log signal entering the look (any thread); empty where there is none.
    virtual std::shared_ptr<DalvLib::Sdk::LogSignalTap> logSignalTap() const { return nullptr; }

protected:
    // The last accepted decoder parameters, guarded by the implementation's lock.
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> mLastDecoderParameters;
};

} // namespace DalvQt
