#pragma once

#include "DalvLib/IMemBlock.h"
#include "DalvLib/StaticMetadata.h"
#include "DalvLib/Transform/BoxedAllocator.h"
#include "DalvLib/Transform/LogSignalTap.h"

#include <UlvoImageSdk/Platform.h>
#include <UlvoImageSdk/Transform.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace DalvLib::Sdk {

// Runs the transforms of one chain on one processing device: the device, its command queues, its
// allocators and one instance per transform, kept across frames and rebuilt only where a change
// requires it. Platforms are the library's numbers (0 none, 1 CPU, 2 OpenCL, 3 Metal, 4 CUDA).
// The setters and makeWorkPackage may be called from any thread (the chain's mutex guards them);
// configure, needsPrecharge and inputAllocator from one thread at a time (the reader thread).
// Work packages run without the chain's mutex on their own references, so frames in flight keep
// the old device, allocators and instances alive while the chain is rebuilt. Failures are
// ErrorValues.
class ImageSdkTransformChain {
public:
    using AbstractionPtr = UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformAbstraction>;
    using SamplePtr = UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::IAsyncSample>;
    using AllocatorPtr = UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryAllocator>;
    using OutputMetadataPtr = std::shared_ptr<const StaticMetadata>;

    // Where the log signal is taken: the input of the instance at index, a picture of that layout.
    struct LogTapPoint {
        std::size_t index = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t channels = 3;
        ColorSpace colorSpace;
    };
    // A frame's sample at the tap point, kept while a listener was there when the frame was pushed.
    struct TappedSample {
        SamplePtr sample;
        LogTapPoint point;
        std::shared_ptr<LogSignalTap> tap;
        std::uint64_t admitted = 0; // the frame's admission by the tap
        bool clipPlane = false;     // whether it was asked to carry its clip plane
    };

    // A snapshot of the chain for one frame.
    struct WorkPackage {
        UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IDevice> device;
        UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ICommandQueue> commandQueue;
        AllocatorPtr renderAllocator;
        AllocatorPtr outputAllocator;
        AllocatorPtr hostAllocator;
        UlvoImageSdk::SharedPtr<BoxedAllocator> boxedAllocator;
        OutputMetadataPtr outputMetadata;
        std::vector<UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance>> instances;
        std::uint8_t processingPlatform = 0;
        std::uint8_t outputPlatform = 0;
        std::shared_ptr<LogSignalTap> logTap;
        std::optional<LogTapPoint> logTapPoint;

        // Pushes one sample through every instance in order. output stays empty when an instance
        // gives no output (a precharge frame). With tapped, the sample at the tap point is kept there
        // when the tap has a listener. Thread-safe against the chain; one caller at a time.
        void push(std::uint64_t frame, SamplePtr input, SamplePtr& output, TappedSample* tapped = nullptr) const;
    };

    // Called with (input sample, output sample, output metadata): pushes the input and sets both.
    using WorkFunction = std::function<void(SamplePtr, SamplePtr&, OutputMetadataPtr&)>;
    // The same, also keeping the sample at the log tap point.
    using TappedWorkFunction = std::function<void(SamplePtr, SamplePtr&, OutputMetadataPtr&, TappedSample&)>;

    // Makes the CPU allocator: ErrorValue UNKNOWN_ERROR "Couldn't create SDK CPU device." or
    // "Couldn't create SDK CPU MemAllocator.".
    ImageSdkTransformChain();
    ImageSdkTransformChain(const ImageSdkTransformChain&) = delete;
    ImageSdkTransformChain& operator=(const ImageSdkTransformChain&) = delete;
    ~ImageSdkTransformChain();

    // The device the next configure uses; nativeDevice (an MTL::Device* on Metal) may be null.
    void setProcessingDevice(std::uint8_t platform, std::int32_t deviceIndex, void* nativeDevice);
    // The sink's allocator (may be empty: the chain makes its own) and the sink's platform.
    void setOutputAllocator(std::shared_ptr<IMemAllocator> allocator, std::uint8_t outputPlatform);
    // Letterbox sizes for the next configure; all 0 for no box.
    void setBox(std::uint32_t canvasWidth, std::uint32_t canvasHeight, std::uint32_t imageWidth,
                std::uint32_t imageHeight);
    // True once a processing platform other than 0 was requested.
    bool isConfigured() const;
    bool needsPrecharge() const;

    // Rebuilds the chain for the abstractions (in chain order) and the output metadata, whose image
    // sizes it may change (storedSize to the canvas, or displayRect with usesDisplayWindow).
    void configure(std::vector<AbstractionPtr> abstractions, std::shared_ptr<StaticMetadata> outputMetadata,
                   bool usesDisplayWindow);
    // A work function for one frame on the next command queue (round robin).
    WorkFunction makeWorkPackage(std::uint64_t frame);
    TappedWorkFunction makeTappedWorkPackage(std::uint64_t frame);
    // The tap the log signal goes to (may be empty), and where it is taken from the next package on
    // (nothing: the chain has no log signal). Any thread.
    void setLogTap(std::shared_ptr<LogSignalTap> tap);
    void setLogTapPoint(std::optional<LogTapPoint> point);
    // The snapshot a work function runs: the current package with the next command queue.
    std::shared_ptr<const WorkPackage> makePackage();
    // Where input samples go: the CPU allocator when the first instance outputs on the CPU, else
    // the host allocator. Without instances: std::out_of_range.
    AllocatorPtr inputAllocator() const;
    std::uint8_t processingPlatform() const;
    // The output metadata of the last successful rebuild; empty before.
    OutputMetadataPtr outputMetadata() const;
    // Frees the idle blocks the chain's allocators keep for the next frames (when nothing plays, or the
    // frames change size). Any thread.
    void releaseIdleBlocks();

    // Bytes per pixel of a pixel format: ErrorValue INVALID_VALUE "Invalid PixelFormat" for none.
    static std::uint8_t bytesPerPixel(PixelFormat format);
    // The 8-byte pattern the borders of a box of that format are filled with (0 for zero-fill):
    // video-range black with opaque alpha for aycbcr/ushort.
    static std::uint64_t boxFillPattern(PixelFormat format);

private:
    struct Box {
        std::uint32_t canvasWidth = 0;
        std::uint32_t canvasHeight = 0;
        std::uint32_t imageWidth = 0;
        std::uint32_t imageHeight = 0;
    };

    void rebuildDevice(const UlvoImageSdk::Types::UUID& processingId);
    void createInstances(const std::vector<AbstractionPtr>& abstractions, const StaticMetadata& outputMetadata,
                         std::vector<UlvoImageSdk::SharedPtr<UlvoImageSdk::Transform::ITransformInstance>>& instances);

    // Written by configure under the mutex; copied into work packages under the mutex.
    WorkPackage mCurrent;
    std::vector<UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ICommandQueue>> mCommandQueues;
    std::int32_t mDeviceIndex = 0;
    void* mNativeDevice = nullptr;
    std::uint8_t mQueueCursor = 0;
    std::uint64_t mBoxFill = 0;

    // Guards the requested values below, the current package and the queue cursor.
    mutable std::mutex mMutex;
    AllocatorPtr mRequestedOutputAllocator;
    // The requested output allocator was made by the chain on the current device.
    bool mOwnOutputAllocator = false;
    AllocatorPtr mCpuAllocator;
    Box mBox;
    std::uint8_t mRequestedProcessingPlatform = 0;
    std::uint8_t mRequestedOutputPlatform = 0;
    std::int32_t mRequestedDeviceIndex = 0;
    void* mRequestedNativeDevice = nullptr;
};

} // namespace DalvLib::Sdk
