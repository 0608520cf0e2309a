#pragma once

#include "BoundaryLayer/ISdkAdapter.h"

#include <QObject>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace DalvQt {

// An SDK adapter without the image SDK: decoder parameters and their constraints follow fixed rules from
// the clip's static metadata, the look is kept but not applied, and rendering pushes uniformly coloured
// RGBA frames (red fixed, green swinging with a phase) into the target sink.
//
// One render thread lives as long as the adapter. render and stopRendering only hand it a request and
// return; the thread finishes the frame in hand (which may wait in the sink's push) and then takes the
// newest request. Without a clip or a sink nothing is rendered. Every operation may be called from any
// thread; the fields the render thread reads are guarded by one mutex.
class FakeSdkAdapter : public QObject, public ISdkAdapter {
    Q_OBJECT

public:
    explicit FakeSdkAdapter(QObject* parent = nullptr);
    ~FakeSdkAdapter() override;

    void setClipSource(std::shared_ptr<DalvLib::Input::IClipSource> source) override;
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> currentDecoderParameters() override;
    // Throws DalvQtErrorValue INVALID_STATE when the constraints are of the other decoder kind.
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
    // The clip's metadata with the pixel format of the generated frames (RGBA ushort interleaved).
    void staticMetadata(DalvLib::StaticMetadata& out) override;
    void lastImageMetadata(DalvLib::StaticMetadata& out) override;
    DalvLib::Sdk::LookDescriptor inputMetadata() override;
    // A default look when a file exists at the path; the file is not read.
    std::optional<DalvLib::Sdk::LookDescriptor> loadLookFile(const QString& path) override;
    bool validateLookDescriptorOrReset(
        const DalvLib::Sdk::LookDescriptor& look, DalvLib::Sdk::LookConstraints& constraints) override;
    void logChainState() override;
    void setAsyncErrorHandler(std::shared_ptr<DalvLib::IAsyncErrorHandler> handler) override;
    void selectGpuDevice(std::uint8_t platform, int deviceIndex, void* nativeDevice) override;
    void setTargetSink(
        std::shared_ptr<DalvLib::Output::IClipSink> sink, std::shared_ptr<DalvLib::IMemAllocator> allocator) override;
    // Frames startFrame .. startFrame + frameCount - 1, one by one whatever the step; a single frame
    // also gets a new random red.
    void render(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize,
                std::uint64_t request = 0) override;
    // Ends the running request after its frame in hand, drops a queued one, and starts the green
    // channel's swing again.
    void stopRendering() override;
    // Until the render thread has nothing in hand and nothing queued.
    void waitForRendering() override;

private:
    struct Request {
        std::uint64_t startFrame = 0;
        std::uint64_t frameCount = 0;
        std::uint64_t tag = 0;
    };

    void renderThread();
    void renderRequest(const Request& request);
    void renderFrame(std::uint64_t frameNumber, std::uint64_t tag);

    // Guarded by mMutex: everything below up to the render thread's state.
    std::mutex mMutex;
    std::shared_ptr<DalvLib::Output::IClipSink> mTargetSink;
    // Generated frames: width and height, 0 for no size (before the first clip).
    std::uint32_t mFrameWidth = 0;
    std::uint32_t mFrameHeight = 0;
    std::uint16_t mRedValue = 30000;
    double mPhase = 0.0;
    QString mClipName;
    DalvLib::StaticMetadata mStaticMetadata;
    // The render thread's state: the newest request not yet taken, whether one is in hand, the end.
    std::optional<Request> mPending;
    bool mBusy = false;
    bool mQuit = false;
    std::condition_variable mChanged;

    // Set by render and stopRendering to end the request in hand after its current frame.
    std::atomic<bool> mStop{false};

    std::mutex mLookMutex; // guards mCurrentLook
    std::optional<DalvLib::Sdk::LookDescriptor> mCurrentLook;

    // Only the render thread: three buffers reused in rotation (frame n uses buffer n modulo 3).
    std::array<std::vector<std::uint8_t>, 3> mFrameBuffers;

    std::thread mRenderThread;
};

} // namespace DalvQt
