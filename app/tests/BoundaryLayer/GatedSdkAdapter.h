#pragma once

#include "BoundaryLayer/ISdkAdapter.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace BoundaryTesting {

// An ISdkAdapter that records the settings calls. The gate, while closed, holds the first settings call
// of each item (lastDecoderParameters, clearLookDescriptor, validateLookDescriptor) so tests can queue
// behind it. Operations the settings road does not use throw std::logic_error.
class GatedSdkAdapter : public DalvQt::ISdkAdapter {
public:
    GatedSdkAdapter();
    ~GatedSdkAdapter() override;

    // Configuration, set before use.
    std::atomic<bool> configured{true};
    std::atomic<bool> acceptLooks{true};
    // The parameters currentDecoderParameters hands out (a copy each time).
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> current;
    // Corrects the candidate and fills the constraints; returns whether nothing needed correcting.
    std::function<bool(DalvLib::Sdk::DecoderParameters&, DalvLib::Sdk::DecoderConstraints&)> validator;
    // Called at the start of setDecoderParameters; may throw.
    std::function<void(const DalvLib::Sdk::DecoderParameters&)> onSetDecoderParameters;

    // The clip the chain holds, as clipName reports it; empty at first.
    void setClipName(const QString& name);

    void closeGate();
    void openGate();
    // Waits until a worker is held at the closed gate.
    void waitUntilHeld();

    // What reached the adapter, in call order.
    std::vector<std::unique_ptr<DalvLib::Sdk::DecoderParameters>> applied() const;
    std::vector<DalvLib::Sdk::LookDescriptor> looksSet() const;
    int lookClears() const;
    int validateCalls() const;

    void setClipSource(std::shared_ptr<DalvLib::Input::IClipSource> source) override;
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> currentDecoderParameters() override;
    bool validateDecoderParameters(
        DalvLib::Sdk::DecoderParameters& candidate, DalvLib::Sdk::DecoderConstraints& constraints) override;
    QString clipName() override;
    void setDecoderParameters(const DalvLib::Sdk::DecoderParameters& parameters) override;
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> lastDecoderParameters() override;
    void reset() override;
    bool isConfigured() override;
    bool isChainComplete() override;
    void setLookDescriptor(const DalvLib::Sdk::LookDescriptor& look) override;
    bool validateLookDescriptor(const DalvLib::Sdk::LookDescriptor& look) override;
    void clearLookDescriptor() override;
    std::optional<DalvLib::Sdk::LookDescriptor> lookDescriptor() override;
    void staticMetadata(DalvLib::StaticMetadata& out) override;
    void lastImageMetadata(DalvLib::StaticMetadata& out) override;
    DalvLib::Sdk::LookDescriptor inputMetadata() override;
    std::optional<DalvLib::Sdk::LookDescriptor> loadLookFile(const QString& path) override;
    bool validateLookDescriptorOrReset(
        const DalvLib::Sdk::LookDescriptor& look, DalvLib::Sdk::LookConstraints& constraints) override;
    void logChainState() override;
    void setAsyncErrorHandler(std::shared_ptr<DalvLib::IAsyncErrorHandler> handler) override;
    void selectGpuDevice(std::uint8_t platform, int deviceIndex, void* nativeDevice) override;
    void setTargetSink(
        std::shared_ptr<DalvLib::Output::IClipSink> sink, std::shared_ptr<DalvLib::IMemAllocator> allocator) override;
    void render(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize) override;
    void stopRendering() override;
    void waitForRendering() override;

private:
    void passGate();

    mutable std::mutex mMutex; // guards everything below and mLastDecoderParameters
    std::condition_variable mChanged;
    bool mGateClosed = false;
    int mHeld = 0;
    std::vector<std::unique_ptr<DalvLib::Sdk::DecoderParameters>> mApplied;
    std::vector<DalvLib::Sdk::LookDescriptor> mLooksSet;
    int mLookClears = 0;
    int mValidateCalls = 0;
    QString mClipName;
};

} // namespace BoundaryTesting
