/*
 * Stands in for the SDK, so a test can check which calls reached it and in what order. Several
 * calls append a line of text to an event list that the test owns, and some also keep the objects
 * they are given in public fields for inspection. Answers are fixed defaults or come from fields
 * the test sets beforehand; nothing is decoded or rendered. There is no locking here, and the
 * event list must outlive the adapter.
 */
#pragma once

#include "BoundaryLayer/ISdkAdapter.h"

#include <functional>
#include <string>
#include <vector>

namespace BoundaryTesting {

// An SDK adapter that records the calls the handlers make; the rest answers with defaults.
class RecordingSdkAdapter : public DalvQt::ISdkAdapter {
public:
    explicit RecordingSdkAdapter(std::vector<std::string>& events)
        : mEvents(events)
    {
    }

    // Answers both isConfigured() and isChainComplete(), so the two always agree. No call changes
    // it, not even reset().
    bool configured = false;
    std::optional<DalvLib::PixelFormat> outputPixelFormat;
    std::shared_ptr<DalvLib::IAsyncErrorHandler> errorHandler;
    std::shared_ptr<DalvLib::Output::IClipSink> sink;
    std::shared_ptr<DalvLib::IMemAllocator> allocator;
    // Borrowed from the last selectGpuDevice() call; it is neither dereferenced nor freed here.
    void* nativeDevice = nullptr;

    // The source is not kept, so this adapter does not prolong its life; only the event remains.
    void setClipSource(std::shared_ptr<DalvLib::Input::IClipSource>) override { mEvents.push_back("setClipSource"); }
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> currentDecoderParameters() override { return nullptr; }
    bool validateDecoderParameters(DalvLib::Sdk::DecoderParameters&, DalvLib::Sdk::DecoderConstraints&) override
    {
        return true;
    }
    QString clipName() override { return {}; }
    void setDecoderParameters(const DalvLib::Sdk::DecoderParameters&) override { }
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> lastDecoderParameters() override { return nullptr; }
    void reset() override { mEvents.push_back("reset"); }
    bool isConfigured() override { return configured; }
    bool isChainComplete() override { return configured; }
    void setLookDescriptor(const DalvLib::Sdk::LookDescriptor&) override { }
    bool validateLookDescriptor(const DalvLib::Sdk::LookDescriptor&) override { return true; }
    void clearLookDescriptor() override { }
    std::optional<DalvLib::Sdk::LookDescriptor> lookDescriptor() override { return std::nullopt; }
    void staticMetadata(DalvLib::StaticMetadata& out) override
    {
        mEvents.push_back("staticMetadata");
        // Clears whatever the caller's struct held before, so only the pixel format can differ
        // from the defaults.
        out = DalvLib::StaticMetadata{};
        out.application.pixelFormat = outputPixelFormat;
    }
    // Also recorded as "staticMetadata", so the event list cannot tell the two calls apart.
    void lastImageMetadata(DalvLib::StaticMetadata& out) override { staticMetadata(out); }
    DalvLib::Sdk::LookDescriptor inputMetadata() override { return {}; }
    std::optional<DalvLib::Sdk::LookDescriptor> loadLookFile(const QString&) override { return std::nullopt; }
    bool validateLookDescriptorOrReset(const DalvLib::Sdk::LookDescriptor&, DalvLib::Sdk::LookConstraints&) override
    {
        return true;
    }
    void logChainState() override { }
    void setAsyncErrorHandler(std::shared_ptr<DalvLib::IAsyncErrorHandler> handler) override
    {
        mEvents.push_back("setAsyncErrorHandler");
        errorHandler = std::move(handler);
    }
    void selectGpuDevice(std::uint8_t platform, int deviceIndex, void* device) override
    {
        // Platform 1 with device 0 gives "selectGpuDevice 1 0". The pointer stays out of the text,
        // as its value can change from run to run.
        mEvents.push_back("selectGpuDevice " + std::to_string(platform) + " " + std::to_string(deviceIndex));
        nativeDevice = device;
    }
    void setTargetSink(
        std::shared_ptr<DalvLib::Output::IClipSink> target, std::shared_ptr<DalvLib::IMemAllocator> memory) override
    {
        // Must come before the moves below: a moved-from shared_ptr is empty, so the allocator
        // would go unnoticed.
        mEvents.push_back(memory ? "setTargetSink with allocator" : "setTargetSink");
        sink = std::move(target);
        allocator = std::move(memory);
    }
    // Returns without delivering a frame to the sink. The fourth argument is not recorded;
    // render(10, 5, -1) gives "render 10 5 -1".
    void render(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize, std::uint64_t = 0) override
    {
        mEvents.push_back(
            "render " + std::to_string(startFrame) + " " + std::to_string(frameCount) + " " + std::to_string(stepSize));
    }
    void stopRendering() override { mEvents.push_back("stopRendering"); }
    void waitForRendering() override { }

private:
    std::vector<std::string>& mEvents;
};

} // namespace BoundaryTesting
