#pragma once

#include "DalvLib/IAsyncErrorHandler.h"
#include "DalvLib/IMemBlock.h"
#include "DalvLib/Input/IClipSource.h"
#include "DalvLib/Output/IClipSink.h"
#include "DalvLib/StaticMetadata.h"
#include "DalvLib/Transform/LogSignalTap.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace DalvLib::Sdk {

class ImageSdkConfig;

// The render pipeline: requests (first frame, count, step) become frames read from the clip
// source on a reader thread, pushed through the transform chain on an SDK thread and handed to the
// sink on an output thread, at most three frames in flight. Any change of clip, sink, device,
// parameters or look rebuilds the chain before the next frame is read. Errors on the three threads
// go to the async error handler, after which the pipeline is flushed; the threads go on.
// Works on the owner's configuration and takes its lock; public operations are thread-safe.
class ImageSdkRenderChain {
public:
    // Frames larger than this are refused: no clip we read has such frames.
    static constexpr std::uint64_t kMaxImageSize = std::uint64_t{1} << 30;

    // Starts the three threads. Transform chain errors (no CPU device) propagate.
    explicit ImageSdkRenderChain(ImageSdkConfig& config);
    ImageSdkRenderChain(const ImageSdkRenderChain&) = delete;
    ImageSdkRenderChain& operator=(const ImageSdkRenderChain&) = delete;
    // Flushes, waits, closes the queues and joins the threads.
    ~ImageSdkRenderChain();

    // Configures for the clip (empty: none). A clip the configuration refuses leaves the pipeline
    // without a clip and the error propagates.
    void setClipSource(std::shared_ptr<Input::IClipSource> source);
    // INVALID_ARGUMENT "inconsistent output platform" when the allocator's platform is not the
    // sink's; INVALID_FORMAT when sink and a complete chain share no pixel format.
    void setOutput(std::shared_ptr<Output::IClipSink> sink, std::shared_ptr<IMemAllocator> allocator);
    void setProcessingDevice(std::uint8_t platform, std::int32_t deviceIndex, void* nativeDevice);
    // Letterbox for the next rebuild; does not mark a change.
    void setBox(std::uint32_t canvasWidth, std::uint32_t canvasHeight, std::uint32_t imageWidth,
                std::uint32_t imageHeight);
    void setAsyncErrorHandler(std::shared_ptr<IAsyncErrorHandler> handler);
    void markChanged();
    // The tap of the log signal entering the look; the same object for the chain's life.
    std::shared_ptr<LogSignalTap> logSignalTap() const;

    // Queues frames first, first + step, ... (count of them). INVALID_ARGUMENT for count 0,
    // INVALID_STATE "RenderChain incomplete", INDEX_OUT_OF_BOUNDS "push request out of range". Each frame's
    // metadata carries the tag (renderRequest).
    void pushRequest(std::uint64_t first, std::uint64_t count, std::int64_t step, std::uint64_t tag = 0);
    // Drops every queued request and frame; up to two frames already taken may still arrive.
    void flush();
    // Returns once everything requested before has been delivered or dropped. One wait at a time:
    // INVALID_STATE "only one wait allowed at any given time".
    void wait();

    // The metadata a sink would be opened with for frame 0; a default record without a clip.
    void staticMetadata(StaticMetadata& out);
    // The metadata the sink was last opened with: INVALID_STATE "No image rendered yet" before
    // the first rebuild or while a change is pending.
    void lastRenderedMetadata(StaticMetadata& out);
    // The clip's static metadata: INVALID_STATE "No ClipSource set, yet." without a clip. Callers
    // hold the configuration lock.
    const StaticMetadata& inputMetadata() const;

    // The size of the input block for a frame of size bytes. Without a stored size (frames of
    // exactly their size) size; else the stored size, grown to size plus a quarter in whole MiB
    // when smaller. INVALID_FORMAT when that does not fit 64 bits.
    static std::uint64_t inputBlockSize(std::optional<std::uint64_t>& stored, std::uint64_t size);

private:
    class Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Sdk
