/*
 * Turns a list of transform abstractions into running transform instances and pushes frames
 * through them. Setters store the wanted device, output allocator and box, and configure() makes
 * from these the device, queues, allocators and instances kept in mCurrent. A work package is a
 * copy of mCurrent, so a later configure() does not disturb frames already handed out, and the
 * copy keeps the objects it uses alive. mMutex guards what the setters, configure() and the making
 * of packages share; configure() also reads members outside the lock, so calls to it must not
 * overlap.
 */
#include "DalvLib/Transform/ImageSdkTransformChain.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/Transform/CachedOutputAllocator.h"
#include "DalvLib/Transform/MultiFuture.h"
#include "DalvLib/Transform/RecyclingAllocator.h"
#include "DalvLib/Transform/ProResDecoder/ProResDecoderFactory.h"
#include "DalvLib/Transform/SdkAllocator.h"
#include "DalvLib/Transform/SdkPlatform.h"
#include "DalvLib/Transform/VrxDecoder/VrxDecoderFactory.h"
#include "UlvoImageSdk/ClipPlane.h"
#include "UlvoImageSdk/Names.h"
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <new>
#include <stdexcept>
#include <utility>

namespace DalvLib::Sdk {

using UlvoImageSdk::Result;
using UlvoImageSdk::SharedPtr;
using UlvoImageSdk::Types::UUID;
namespace P = UlvoImageSdk::Platform;
namespace T = UlvoImageSdk::Transform;

namespace {

// Compared with the processing platform throughout. Platform 0 stands for none requested yet, as
// isConfigured() shows.
constexpr std::uint8_t kCpu = 1;

// Three queues let up to three frames be in flight on a GPU; the CPU runs one.
constexpr std::size_t kGpuQueues = 3;

// A, Y' 0x1000, Cb and Cr 0x8000: 16-bit video-range black, opaque, in memory order.
constexpr std::uint64_t kAycbcrBlack = 0x800080001000FFFFull;

// Shared by all chains in the process, so the message appears once and not for each chain or each
// configure().
std::once_flag gCpuFallbackLogged;

// The chain's working blocks (input frames, images between transforms) are recycled: a fresh block
// of a 4K frame costs a clearing pass (or the kernel's page clearing) each frame.
UlvoImageSdk::SharedPtr<P::IMemoryAllocator> recycling(UlvoImageSdk::SharedPtr<P::IMemoryAllocator> base)
{
    // The nothrow form gives null when memory runs out, which the check below turns into an
    // exception.
    UlvoImageSdk::SharedPtr<P::IMemoryAllocator> wrapped(new (std::nothrow) RecyclingAllocator(std::move(base)));
    if (!wrapped) {
        throw std::bad_alloc();
    }
    return wrapped;
}

const char* messageOf(const Result& result)
{
    return result.msg();
}

} // namespace

// Of this device only the memory allocator is kept. It serves input frames when the first
// transform writes on the CPU, and doubles as the host allocator when processing runs on the CPU.
ImageSdkTransformChain::ImageSdkTransformChain()
{
    SharedPtr<P::IDevice> cpu;
    const Result made = UlvoImageSdk::deviceManager().createDevice(P::Cpu::platformId(), 0, cpu);
    if (!made || !cpu) {
        DALV_THROW(UNKNOWN_ERROR, "Couldn't create SDK CPU device.");
    }
    const Result allocator = cpu->createMemoryAllocator(P::kCpuMemory, mCpuAllocator);
    if (!allocator || !mCpuAllocator) {
        DALV_THROW(UNKNOWN_ERROR, "Couldn't create SDK CPU MemAllocator.");
    }
    mCpuAllocator = recycling(std::move(mCpuAllocator));
}

ImageSdkTransformChain::~ImageSdkTransformChain() = default;

// Takes effect with the next configure(), which compares these values with the ones in use and
// rebuilds the device if one of them differs.
void ImageSdkTransformChain::setProcessingDevice(std::uint8_t platform, std::int32_t deviceIndex, void* nativeDevice)
{
    const std::lock_guard lock(mMutex);
    mRequestedProcessingPlatform = platform;
    mRequestedDeviceIndex = deviceIndex;
    mRequestedNativeDevice = nativeDevice;
}

// A null allocator asks configure() to make one itself. Clearing mOwnOutputAllocator marks the
// entry as the caller's choice, which is kept when the device is rebuilt. Since the output
// platform is set here too, a new platform also discards an allocator the chain had made for the
// old one.
void ImageSdkTransformChain::setOutputAllocator(std::shared_ptr<IMemAllocator> allocator, std::uint8_t outputPlatform)
{
    AllocatorPtr wrapped;
    if (allocator) {
        wrapped = AllocatorPtr(new SdkAllocator(std::move(allocator)));
        if (!wrapped) {
            throw std::bad_alloc();
        }
    }
    const std::lock_guard lock(mMutex);
    mRequestedOutputAllocator = std::move(wrapped);
    mOwnOutputAllocator = false;
    mRequestedOutputPlatform = outputPlatform;
}

// Equal canvas and image sizes mean no border. Nothing is checked here; sizes that BoxedAllocator
// refuses are reported by configure().
void ImageSdkTransformChain::setBox(std::uint32_t canvasWidth, std::uint32_t canvasHeight, std::uint32_t imageWidth,
                                    std::uint32_t imageHeight)
{
    const std::lock_guard lock(mMutex);
    mBox = Box{canvasWidth, canvasHeight, imageWidth, imageHeight};
}

// Tells whether a processing platform has been requested, not whether configure() has run.
bool ImageSdkTransformChain::isConfigured() const
{
    const std::lock_guard lock(mMutex);
    return mRequestedProcessingPlatform != 0;
}

bool ImageSdkTransformChain::needsPrecharge() const
{
    std::vector<SharedPtr<T::ITransformInstance>> instances;
    {
        // The list is copied under the lock and asked outside it, so mMutex is not held during the
        // calls into the instances.
        const std::lock_guard lock(mMutex);
        instances = mCurrent.instances;
    }
    for (const auto& instance : instances) {
        if (instance->hasPrechargeFutures()) {
            return true;
        }
    }
    return false;
}

std::uint8_t ImageSdkTransformChain::bytesPerPixel(PixelFormat format)
{
    // Indexed by the pixel format's number.
    static constexpr std::uint8_t kBytes[] = {0, 2, 4, 8, 8, 8, 8, 8, 16, 6, 12, 8};
    const auto index = static_cast<std::size_t>(format);
    // Entry 0 only fills the place of a number that is not accepted. The table has 12 entries, so
    // numbers 1 to 11 pass and 12 or more throw; number 9, for example, gives 6 bytes. A new
    // format needs its size added at the place of its own number.
    if (index == 0 || index >= std::size(kBytes)) {
        DALV_THROW(INVALID_VALUE, "Invalid PixelFormat");
    }
    return kBytes[index];
}

// Zero bytes will not do for AYCbCr, where zero chroma is not neutral and zero alpha is not
// opaque, so it has a pattern of its own. The other formats are filled with zeros.
std::uint64_t ImageSdkTransformChain::boxFillPattern(PixelFormat format)
{
    return format == PixelFormat::AYCbCrUShortInterleaved ? kAycbcrBlack : 0;
}

// Works with the platform, index and native device that configure() has already put in place.
// Everything is made in locals and stored at the end under the lock, so an exception leaves the
// previous device, queues and render allocator as they were.
void ImageSdkTransformChain::rebuildDevice(const UUID& processingId)
{
    SharedPtr<P::IDevice> device;
    // With a native handle the SDK device is made from the caller's own device; without one it is
    // opened by its index.
    Result made = mNativeDevice != nullptr ? UlvoImageSdk::deviceManager().createDeviceFromNative(
                                                 processingId, mNativeDevice,
                                                 static_cast<std::uint32_t>(mDeviceIndex), device)
                                           : UlvoImageSdk::deviceManager().createDevice(
                                                 processingId, static_cast<std::uint32_t>(mDeviceIndex), device);
    if (!made || !device) {
        DALV_THROW(UNKNOWN_ERROR, "Renderer couldn't create SDK device: " << messageOf(made));
    }
    const std::size_t count = mCurrent.processingPlatform == kCpu ? 1 : kGpuQueues;
    std::vector<SharedPtr<P::ICommandQueue>> queues;
    for (std::size_t i = 0; i < count; ++i) {
        SharedPtr<P::ICommandQueue> queue;
        const Result created = device->createCommandQueue(queue);
        if (!created || !queue) {
            DALV_THROW(UNKNOWN_ERROR, "Renderer couldn't create cmd queue: " << messageOf(created));
        }
        queues.push_back(std::move(queue));
    }
    AllocatorPtr render;
    const Result allocator = device->createMemoryAllocator(P::kRenderMemory, render);
    if (!allocator || !render) {
        DALV_THROW(UNKNOWN_ERROR, "Renderer couldn't create render allocator: " << messageOf(allocator));
    }
    render = recycling(std::move(render));
    const std::lock_guard lock(mMutex);
    mCurrent.device = std::move(device);
    mCommandQueues = std::move(queues);
    // Starts again at the first queue, since the cursor counted in the old list.
    mQueueCursor = 0;
    mCurrent.renderAllocator = std::move(render);
}

// Links the instances by platform: the first reads from the CPU, those in between stay on the
// processing platform, the last writes to the output platform, and each reads from where the one
// before it writes. Three transforms on a GPU with a CPU sink give CPU to GPU, GPU to GPU and GPU
// to CPU. The list is filled outside mCurrent, so a throw halfway leaves the chain's present
// instances alone.
void ImageSdkTransformChain::createInstances(const std::vector<AbstractionPtr>& abstractions,
                                             const StaticMetadata& outputMetadata,
                                             std::vector<SharedPtr<T::ITransformInstance>>& instances)
{
    const UUID cpuId = P::Cpu::platformId();
    const UUID processingId = SdkPlatform::toSdkPlatformId(mCurrent.processingPlatform);
    // A negative duration would become a huge number in the unsigned type, so it is passed as 0.
    const std::uint64_t duration =
        outputMetadata.clipInfo.clipDuration > 0 ? static_cast<std::uint64_t>(outputMetadata.clipInfo.clipDuration) : 0;
    UUID inputId = cpuId;
    for (std::size_t i = 0; i < abstractions.size(); ++i) {
        T::ITransformAbstraction& abstraction = *abstractions[i];
        UUID outputId = i + 1 == abstractions.size() ? SdkPlatform::toSdkPlatformId(mCurrent.outputPlatform)
                                                     : processingId;
        SharedPtr<T::ITransformInstance> instance;
        Result created = abstraction.createInstance(inputId, processingId, outputId, duration, instance);
        // Only the first transform may fall back, and only if it is the VRX or ProRes decoder and
        // processing is not already on the CPU. It is then created with the CPU on all three
        // sides, and outputId is corrected so that the next transform reads from the CPU: CPU to
        // CPU, then CPU to GPU.
        if ((!created || !instance) && i == 0 && mCurrent.processingPlatform != kCpu) {
            const UUID transform = abstraction.transformId();
            const bool vrx = transform == VrxDecoder::transformId();
            if (vrx || transform == ProResDecoder::transformId()) {
                if (vrx) {
                    std::call_once(gCpuFallbackLogged, [] {
                        DALV_LOG(Info, "Couldn't create Vrx decoder for this platform, falling back to CPU decoding.");
                    });
                }
                // Cleared in case the failed attempt left something in it.
                instance = nullptr;
                created = abstraction.createInstance(cpuId, cpuId, cpuId, duration, instance);
                outputId = cpuId;
            }
        }
        if (!created || !instance) {
            DALV_THROW(UNKNOWN_ERROR, "Couldn't create SDK transform: " << messageOf(created));
        }
        instances.push_back(std::move(instance));
        inputId = outputId;
    }
}

// Goes from the requested values down to the instances and reuses what still fits. outputMetadata
// is changed in place when there is a box, so the caller must pass an object that may be altered.
// The arguments are checked before any member changes.
void ImageSdkTransformChain::configure(std::vector<AbstractionPtr> abstractions,
                                       std::shared_ptr<StaticMetadata> outputMetadata, bool usesDisplayWindow)
{
    if (!outputMetadata) {
        DALV_THROW(INVALID_ARGUMENT, "Output metadata missing");
    }
    for (const auto& abstraction : abstractions) {
        if (!abstraction) {
            DALV_THROW(INVALID_ARGUMENT, "Empty transform abstraction");
        }
    }

    // 1. The requested values.
    bool rebuild = false;
    bool platformChanged = false;
    // Needed if the device rebuild fails: without putting these back, the next call would find the
    // request equal to the values in use and could skip the rebuild.
    const std::uint8_t previousPlatform = mCurrent.processingPlatform;
    const std::int32_t previousIndex = mDeviceIndex;
    void* const previousNative = mNativeDevice;
    AllocatorPtr outputAllocator;
    Box box;
    {
        const std::lock_guard lock(mMutex);
        // Empty queues mean that no device has been built yet, so a rebuild is due even if the
        // request equals the initial values.
        rebuild = mCommandQueues.empty() || mRequestedProcessingPlatform != mCurrent.processingPlatform ||
                  mRequestedDeviceIndex != mDeviceIndex || mRequestedNativeDevice != mNativeDevice;
        platformChanged = mRequestedProcessingPlatform != mCurrent.processingPlatform;
        // A self-made output allocator belongs to the device it was made on.
        if (rebuild && mOwnOutputAllocator) {
            mRequestedOutputAllocator = nullptr;
            mOwnOutputAllocator = false;
        }
        mCurrent.processingPlatform = mRequestedProcessingPlatform;
        mDeviceIndex = mRequestedDeviceIndex;
        mNativeDevice = mRequestedNativeDevice;
        mCurrent.outputAllocator = mRequestedOutputAllocator;
        mCurrent.outputPlatform = mRequestedOutputPlatform;
        // Local copies serve the rest of the function, so a setter called meanwhile affects the
        // next configure() and not half of this one.
        outputAllocator = mRequestedOutputAllocator;
        box = mBox;
    }

    // 2. and 3. The device, its queues and its render allocator.
    const UUID processingId = SdkPlatform::toSdkPlatformId(mCurrent.processingPlatform);
    if (rebuild) {
        try {
            // rebuildDevice() takes mMutex itself, so it is called with the lock released.
            rebuildDevice(processingId);
        } catch (...) {
            // The selection that failed is tried again by the next rebuild.
            const std::lock_guard lock(mMutex);
            mCurrent.processingPlatform = previousPlatform;
            mDeviceIndex = previousIndex;
            mNativeDevice = previousNative;
            throw;
        }
    }

    // 4. The host allocator.
    if (platformChanged || !mCurrent.hostAllocator) {
        AllocatorPtr host;
        if (mCurrent.processingPlatform == kCpu) {
            host = mCpuAllocator;
        } else {
            const Result made = mCurrent.device->createHostMemoryAllocator(P::kHostMemory, host);
            if (!made || !host) {
                const std::lock_guard lock(mMutex);
                // Left null so that the next call tries again even if the platform no longer
                // changes.
                mCurrent.hostAllocator = nullptr;
                DALV_THROW(UNKNOWN_ERROR, "SDK: Couldn't create (pinned) host allocator: " << messageOf(made));
            }
            host = recycling(std::move(host));
        }
        const std::lock_guard lock(mMutex);
        mCurrent.hostAllocator = std::move(host);
    }

    // 5. The output allocator.
    if (!outputAllocator) {
        // If the result stays on the processing platform, or processing is on the CPU, the output
        // memory comes from the device itself, behind a cache. When a GPU works for a sink on
        // another platform, the host allocator takes that role.
        if (mCurrent.processingPlatform == kCpu || mCurrent.processingPlatform == mCurrent.outputPlatform) {
            AllocatorPtr base;
            const Result made = mCurrent.device->createMemoryAllocator(0, base);
            if (!made || !base) {
                DALV_THROW(UNKNOWN_ERROR, "Renderer couldn't create render allocator: " << messageOf(made));
            }
            outputAllocator = AllocatorPtr(new CachedOutputAllocator(std::move(base)));
            if (!outputAllocator) {
                throw std::bad_alloc();
            }
        } else {
            outputAllocator = mCurrent.hostAllocator;
        }
        const std::lock_guard lock(mMutex);
        mCurrent.outputAllocator = outputAllocator;
        // Kept for later rebuilds unless setOutputAllocator gave another one meanwhile.
        if (!mRequestedOutputAllocator) {
            mRequestedOutputAllocator = outputAllocator;
            mOwnOutputAllocator = true;
        }
    }

    // 6. Box and output metadata.
    std::uint8_t pixelSize = 0;
    std::uint64_t fill = 0;
    // An image of 1920 by 800 in a canvas of 1920 by 1080 differs in height and so counts as
    // boxed.
    const bool boxed = box.canvasWidth != box.imageWidth || box.canvasHeight != box.imageHeight;
    // The canvas is conveyed in one of two ways. With a display window only the display rectangle
    // is set, and the box is cleared before the allocator below sees it; otherwise the stored size
    // becomes the canvas and the allocator gets the image size to place inside it.
    if (usesDisplayWindow) {
        if (boxed) {
            outputMetadata->imageSize.displayRect.width = box.canvasWidth;
            outputMetadata->imageSize.displayRect.height = box.canvasHeight;
        }
        box = Box{};
    } else {
        // Pixel size and fill are both derived from the format, so it must be known here even if
        // there is no border.
        if (!outputMetadata->application.pixelFormat) {
            DALV_THROW(INVALID_STATE, "Output metadata misses pixel format");
        }
        pixelSize = bytesPerPixel(*outputMetadata->application.pixelFormat);
        fill = boxFillPattern(*outputMetadata->application.pixelFormat);
        if (boxed) {
            outputMetadata->imageSize.storedSize.width = box.canvasWidth;
            outputMetadata->imageSize.storedSize.height = box.canvasHeight;
        }
    }

    // 7. The boxed allocator; the fill is compared too, as formats of one pixel size differ in black.
    SharedPtr<BoxedAllocator> boxedAllocator = mCurrent.boxedAllocator;
    if (!boxedAllocator || mBoxFill != fill ||
        !boxedAllocator->matches(outputAllocator, box.canvasWidth, box.canvasHeight, box.imageWidth, box.imageHeight,
                                 pixelSize)) {
        // The constructor refuses its arguments by throwing an SDK Result, which is turned into
        // this library's own error here.
        try {
            boxedAllocator = SharedPtr<BoxedAllocator>(new BoxedAllocator(
                outputAllocator, box.canvasWidth, box.canvasHeight, box.imageWidth, box.imageHeight, pixelSize, fill));
        } catch (const Result& refused) {
            DALV_THROW(INVALID_ARGUMENT, refused.msg());
        }
        if (!boxedAllocator) {
            throw std::bad_alloc();
        }
        const std::lock_guard lock(mMutex);
        mCurrent.boxedAllocator = boxedAllocator;
        mBoxFill = fill;
    }

    // 8. The instances.
    std::vector<SharedPtr<T::ITransformInstance>> instances;
    // Runs without the lock and before the swap, so a package made meanwhile still gets the old
    // instances together with the old metadata.
    createInstances(abstractions, *outputMetadata, instances);

    // 9. The new output metadata and instances; the old instances go with their last package.
    const std::lock_guard lock(mMutex);
    // Metadata and instances change under one lock, so no package pairs the new ones of one with
    // the old ones of the other. After the swap the local list holds the old instances; it was
    // declared before the lock, so it is destroyed only after the mutex has been released.
    mCurrent.outputMetadata = std::move(outputMetadata);
    mCurrent.instances.swap(instances);
}

// Copies the current setup and gives the copy the next queue in turn. With three queues the cursor
// goes 0, 1, 2 and back to 0, so consecutive packages use different queues; with one queue it
// stays at 0. Before the first configure() there is neither a queue nor an instance, and push() on
// such a package throws.
std::shared_ptr<const ImageSdkTransformChain::WorkPackage> ImageSdkTransformChain::makePackage()
{
    auto package = std::make_shared<WorkPackage>();
    const std::lock_guard lock(mMutex);
    *package = mCurrent;
    if (!mCommandQueues.empty()) {
        package->commandQueue = mCommandQueues[mQueueCursor % mCommandQueues.size()];
        mQueueCursor = static_cast<std::uint8_t>((mQueueCursor + 1) % mCommandQueues.size());
    }
    return package;
}

// The package is fixed now, not when the returned function runs, so the frame keeps the settings
// in force at this moment. The function shares ownership of the package and does not refer to the
// chain object.
ImageSdkTransformChain::WorkFunction ImageSdkTransformChain::makeWorkPackage(std::uint64_t frame)
{
    std::shared_ptr<const WorkPackage> package = makePackage();
    return [package, frame](SamplePtr input, SamplePtr& output, OutputMetadataPtr& outputMetadata) {
        package->push(frame, std::move(input), output);
        // Assigned after the push, so it stays untouched if push() throws.
        outputMetadata = package->outputMetadata;
    };
}

// Works like makeWorkPackage() but hands tapped on to push(), which looks at the log tap only when
// it gets that pointer. tapped is left as it was if the tap does not admit the frame.
ImageSdkTransformChain::TappedWorkFunction ImageSdkTransformChain::makeTappedWorkPackage(std::uint64_t frame)
{
    std::shared_ptr<const WorkPackage> package = makePackage();
    return [package, frame](SamplePtr input, SamplePtr& output, OutputMetadataPtr& outputMetadata,
                            TappedSample& tapped) {
        package->push(frame, std::move(input), output, &tapped);
        outputMetadata = package->outputMetadata;
    };
}

// Goes straight into mCurrent without waiting for configure(): the next package has the new tap,
// and those already made keep theirs.
void ImageSdkTransformChain::setLogTap(std::shared_ptr<LogSignalTap> tap)
{
    const std::lock_guard lock(mMutex);
    mCurrent.logTap = std::move(tap);
}

// nullopt switches tapping off for later packages, since push() needs a point as well as a tap.
void ImageSdkTransformChain::setLogTapPoint(std::optional<LogTapPoint> point)
{
    const std::lock_guard lock(mMutex);
    mCurrent.logTapPoint = point;
}

void ImageSdkTransformChain::releaseIdleBlocks()
{
    // Shared pointers are collected under the lock and used after it. Packages can then be made
    // while the caches are being released, and a configure() running meanwhile cannot destroy an
    // allocator that is in use here.
    std::vector<AllocatorPtr> allocators;
    {
        std::lock_guard lock(mMutex);
        for (const AllocatorPtr& allocator : {mCpuAllocator, mCurrent.renderAllocator, mCurrent.hostAllocator}) {
            if (allocator)
                allocators.push_back(allocator);
        }
    }
    // The render and host allocators are the chain's own; a failing cache release only keeps memory.
    for (const AllocatorPtr& allocator : allocators)
        (void)allocator->releaseCache();
#if defined(__GLIBC__)
    // Frames below the C library's mapping threshold (which grows to 32 MiB after the first large block
    // goes) live on its heap, and what they leave there would otherwise stay resident after playback.
    malloc_trim(0);
#endif
}

// Chooses by where the first instance writes. If that is the CPU, as with a decoder that fell
// back, its input comes from the CPU allocator; otherwise it comes from the host allocator that
// belongs to the processing platform. Throws std::out_of_range while there are no instances.
ImageSdkTransformChain::AllocatorPtr ImageSdkTransformChain::inputAllocator() const
{
    const std::lock_guard lock(mMutex);
    if (mCurrent.instances.empty()) {
        throw std::out_of_range("No transform instances");
    }
    return mCurrent.instances.front()->outputPlatform() == P::Cpu::platformId() ? mCpuAllocator
                                                                               : mCurrent.hostAllocator;
}

// The platform taken over by configure(); one that has only been requested does not show here yet.
std::uint8_t ImageSdkTransformChain::processingPlatform() const
{
    const std::lock_guard lock(mMutex);
    return mCurrent.processingPlatform;
}

ImageSdkTransformChain::OutputMetadataPtr ImageSdkTransformChain::outputMetadata() const
{
    const std::lock_guard lock(mMutex);
    return mCurrent.outputMetadata;
}

namespace {

// The sample with the raw decoder's clip plane asked for in its metadata.
ImageSdkTransformChain::SamplePtr withClipPlaneRequest(ImageSdkTransformChain::SamplePtr sample, std::uint32_t step)
{
    namespace M = UlvoImageSdk::Metadata;
    // The request goes into a copy of the metadata, since the sample's own is const and may be in
    // use elsewhere. The picture is not copied: the new sample has the same memory, frame number
    // and rate. A sample without metadata gets a new element to carry the request.
    const UlvoImageSdk::SharedPtr<const M::IMetaElement> metadata = sample->metadata();
    UlvoImageSdk::SharedPtr<M::IMetaElement> asked =
        metadata ? metadata->clone() : M::makeMetaElement(M::Structural::Elements::uncompressedFrameCaptureSet());
    const char* name = T::UlvoRawDecoder::ClipPlane::kRequest;
    if (!asked || !asked->setProperty(name, std::strlen(name), M::makePropertyValue(step))) {
        throw std::bad_alloc();
    }
    UlvoImageSdk::SharedPtr<const M::IMetaElement> made = asked;
    ImageSdkTransformChain::SamplePtr out;
    const auto future = sample->future();
    // A sample whose pixels are still being made keeps its future, so whoever reads the new sample
    // can still wait for that work.
    const Result r = future ? T::makeAsyncSample(sample->frameNumber(), sample->rate(), made, sample->memory(), future, out)
                            : T::makeSample(sample->frameNumber(), sample->rate(), made, sample->memory(), out);
    if (!r || !out) {
        DALV_THROW(UNKNOWN_ERROR, "SDK push failed: " << messageOf(r));
    }
    return out;
}

} // namespace

// Runs one frame through the instances in order, the output of one being the input of the next. It
// works on the package alone and does not need the chain's mutex. If an instance gives back no
// sample, the loop stops and output becomes null.
void ImageSdkTransformChain::WorkPackage::push(std::uint64_t frame, SamplePtr input, SamplePtr& output,
                                               TappedSample* tapped) const
{
    if (instances.empty()) {
        DALV_THROW(UNKNOWN_ERROR, "No Transforms, missing config!");
    }
    // The instance that writes the final image into the box.
    std::size_t finalIndex = instances.size() - 1;
    // Normally the last instance gets the box. If the sink is on the processing platform and the
    // last of at least two instances reports an allocatorUse() other than 1, the one before it
    // gets the box instead: with three instances that is index 1 rather than 2.
    if (outputPlatform == processingPlatform && instances.back()->allocatorUse() != 1 && instances.size() >= 2) {
        finalIndex = instances.size() - 2;
    }

    SharedPtr<P::ITaskFuture> boxFuture;
    if (boxedAllocator) {
        boxedAllocator->prepareBox(*device, commandQueue.get(), boxFuture);
    }
    // Transforms may write the box from the host, outside the queue's order, so a new box's
    // clearing must be done first (only new boxes are cleared: this waits once per box).
    if (boxFuture && boxFuture->wait() != 2) {
        // result() may still be a success when the wait did not return 2, so that case has a text
        // of its own.
        const Result failed = boxFuture->result();
        DALV_THROW(UNKNOWN_ERROR, "SDK push failed: " << (failed ? "the box was not cleared" : failed.msg()));
    }

    const UUID cpuId = P::Cpu::platformId();
    SamplePtr sample = std::move(input);
    // Raw clips: the raw decoder before the tap marks the pixels made from samples at white.
    LogSignalTap::Admission admission;
    // The tap is asked to admit the frame only if the caller wants a tapped sample, a point is set
    // and somebody listens; otherwise admission keeps its initial value.
    if (tapped && logTapPoint && logTap && logTap->hasListeners()) {
        admission = logTap->admit();
    }
    const bool clipPlane = admission.clipPlane;
    for (std::size_t i = 0; i < instances.size() && sample; ++i) {
        T::ITransformInstance& instance = *instances[i];
        // Each stage before the tap point gets the request anew, because a push hands back another
        // sample. The stage at the tap point and those after it do not get it.
        if (clipPlane && i < logTapPoint->index) {
            sample = withClipPlaneRequest(std::move(sample), admission.clipPlaneStep);
        }
        // The final image always goes through the box, whose base is host memory when the sink
        // is on the CPU and processing is not, so it is letterboxed like on the CPU.
        P::IMemoryAllocator* allocator = nullptr;
        if (i == finalIndex) {
            allocator = boxedAllocator.get();
        } else if (processingPlatform != kCpu && instance.outputPlatform() == cpuId) {
            // A stage that writes on the CPU within a GPU chain, such as a decoder that fell back,
            // puts its images in host memory made for the processing device.
            allocator = hostAllocator.get();
        } else {
            allocator = renderAllocator.get();
        }
        // Such an instance may refer only to the frame being pushed, as no other frame is at hand
        // here. The first frame it names is compared with the sample's number and a different one
        // is an error; without an iterator or an entry the check passes.
        if (instance.hasPrechargeFutures()) {
            SharedPtr<T::IReferencedSamplesIterator> iterator;
            (void)instance.referencedSamples(frame, 0, iterator);
            std::uint64_t referenced = 0;
            if (iterator && iterator->next(referenced) && referenced != sample->frameNumber()) {
                DALV_THROW(UNKNOWN_ERROR, "Internal error: Invalid precharge!");
            }
        }
        // Done before the push, which moves the sample away. The tap point's index names the
        // instance whose input is tapped, so index 2 takes what instance 1 put out. An admission
        // number of 0 leaves tapped unwritten.
        if (tapped && logTapPoint && logTapPoint->index == i && logTap && admission.number != 0) {
            // A frame nobody takes the log signal of only tells the tap it came out.
            *tapped = TappedSample{
                admission.signal ? sample : nullptr, *logTapPoint, logTap, admission.number, clipPlane};
        }
        SamplePtr next;
        const Result pushed = instance.push(std::move(sample), commandQueue.get(), allocator, renderAllocator.get(), next);
        if (!pushed) {
            DALV_THROW(UNKNOWN_ERROR, "SDK push failed: " << messageOf(pushed));
        }
        sample = std::move(next);
    }

    // The output is wrapped in a new sample whose future joins the picture's own work with the
    // clearing of the box; frame number, rate, metadata and memory stay the same. Without a box
    // future the sample goes out as it is.
    if (boxFuture && sample) {
        SharedPtr<P::ITaskFuture> both(new MultiFuture({sample->future(), boxFuture}));
        if (!both) {
            throw std::bad_alloc();
        }
        SamplePtr repacked;
        const Result made = T::makeAsyncSample(sample->frameNumber(), sample->rate(), sample->metadata(),
                                               sample->memory(), std::move(both), repacked);
        if (!made || !repacked) {
            DALV_THROW(UNKNOWN_ERROR, "Repacking inputSample failed: " << messageOf(made));
        }
        output = std::move(repacked);
        return;
    }
    output = std::move(sample);
}

} // namespace DalvLib::Sdk
