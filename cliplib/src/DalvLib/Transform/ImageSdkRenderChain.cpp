#include "Transform/ImageSdkRenderChain.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/Input/AudioFrameBuffer.h"
#include "DalvLib/MessageQueue.h"
#include "DalvLib/Metadata/StaticSdkConverter.h"
#include "Metadata/Sdk/PropertyAccess.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Rational.h"
#include "DalvLib/Sdk/MetaElementConversion.h"
#include "DalvLib/Semaphore.h"
#include "DalvLib/ToString.h"
#include "DalvLib/Transform/ImageSdkConfig.h"
#include "DalvLib/Transform/ImageSdkTransformChain.h"
#include "DalvLib/Transform/UlvoRawPrechargeCalculator.h"
#include "Transform/DalvMemBlock.h"
#include "Transform/OnTimePolicy.h"
#include "Transform/ReducedMemBlock.h"

#include <DalvCpus/WorkerPriority.h>
#include <Metal/Buffer.h>
#include <UlvoImageSdk/ClipPlane.h>
#include <UlvoImageSdk/Names.h>
#include <UlvoImageSdk/Transform.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <cstring>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace DalvLib::Sdk {
namespace {

using SamplePtr = ImageSdkTransformChain::SamplePtr;
using OutputMetadataPtr = ImageSdkTransformChain::OutputMetadataPtr;

// Frames a request may have in flight between the reader and the end of the output step.
constexpr std::int32_t kFramesInFlight = 3;
constexpr std::uint32_t kFutureDone = 2;
// How long the reader waits for a request before the allocators' idle blocks are freed.
constexpr std::chrono::milliseconds kIdleBeforeRelease{500};

struct RenderRequest {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::int64_t step = 0;
    bool waitMarker = false;
    std::uint64_t tag = 0;
};

enum class ItemKind : std::uint8_t { Frame = 0, WaitMarker = 1, Precharge = 2 };

// One frame on its way from the reader to the sink. Members are declared in the reverse of the
// order they are released in: the admission slot first, the dynamic metadata last.
struct PipelineItem {
    std::uint64_t frame = 0;
    ItemKind kind = ItemKind::Frame;
    double readAt = 0.0; // when a frame's read began (steady clock seconds), 0 for the others
    std::unique_ptr<DynamicMetadata> dynamicMetadata;
    SamplePtr input;
    SamplePtr output;
    ImageSdkTransformChain::TappedSample tapped;
    OutputMetadataPtr outputMetadata;
    std::optional<Input::AudioFrameBuffer> audio;
    ImageSdkTransformChain::TappedWorkFunction work;
    Semaphore::SlotToken token;

    PipelineItem() = default;
    PipelineItem(PipelineItem&&) noexcept = default;
    PipelineItem& operator=(PipelineItem&&) noexcept = default;
    PipelineItem(const PipelineItem&) = delete;
    PipelineItem& operator=(const PipelineItem&) = delete;

    // Device work may still write the output block: its memory returns to the caches only after it.
    ~PipelineItem()
    {
        if (output) {
            if (UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ITaskFuture> future = output->future()) {
                future->wait();
            }
        }
    }
};

// The configuration's own lock as a scoped guard.
using ConfigLock = std::lock_guard<ImageSdkConfig>;

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool isEndOfLife(const ErrorValue& error)
{
    return error.code() == ResultCode::END_OF_LIFE;
}

// One step of a render thread: END_OF_LIFE ends the thread (false); any other failure goes to the
// handler and the thread goes on.
template <typename Step, typename Report>
bool runThreadStep(std::string_view thread, Step&& step, Report&& report, bool logExceptions = false)
{
    try {
        step();
    } catch (const ErrorValue& error) {
        if (isEndOfLife(error)) {
            return false;
        }
        report(error);
    } catch (const std::exception& error) {
        if (logExceptions) {
            DALV_LOG(Info, "Caught exception, continuing: " << error.what());
        }
        report(ErrorValue(ResultCode::UNKNOWN_ERROR, error.what(), __FILE__, __LINE__));
    } catch (...) {
        report(ErrorValue(ResultCode::UNKNOWN_ERROR, "Unknown exception on the " + std::string(thread) + " thread",
                          __FILE__, __LINE__));
    }
    return true;
}

bool isFloatFormat(PixelFormat format)
{
    return format == PixelFormat::MonochromeFloat || format == PixelFormat::RgbaFloatInterleaved ||
           format == PixelFormat::RgbFloatInterleaved;
}

// "a/b" of the display rectangle with the lens squeeze applied; absent when the sizes do not allow it.
std::optional<std::string> displayAspect(const StaticMetadata& m)
{
    const Metadata::DisplayRect& rect = m.imageSize.displayRect;
    if (rect.width <= 0 || rect.height <= 0) {
        return std::nullopt;
    }
    std::int64_t squeezeNumerator = 1;
    std::int64_t squeezeDenominator = 1;
    const auto& lens = m.descriptiveMetadataSets.lensDevice;
    if (lens && lens->lensSqueezeFactor) {
        const Rational squeeze = MetadataUtils::rationalFromString(*lens->lensSqueezeFactor);
        squeezeNumerator = squeeze.numerator();
        squeezeDenominator = squeeze.denominator();
    }
    const std::int64_t divisor = std::gcd(rect.width, rect.height);
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;
    if (__builtin_mul_overflow(squeezeNumerator, rect.width / divisor, &numerator) ||
        __builtin_mul_overflow(squeezeDenominator, rect.height / divisor, &denominator)) {
        return std::nullopt;
    }
    // Reduce in 64 bits before the 32-bit rational.
    const std::int64_t common = std::gcd(numerator, denominator);
    if (common == 0) {
        return std::nullopt;
    }
    numerator /= common;
    denominator /= common;
    if (numerator < INT32_MIN || numerator > INT32_MAX || denominator <= 0 || denominator > UINT32_MAX) {
        return std::nullopt;
    }
    return Rational(static_cast<std::int32_t>(numerator), static_cast<std::uint32_t>(denominator)).toString();
}

MetaElementPtr captureElement(CodecFamily family, const DynamicMetadata& metadata)
{
    switch (family) {
    case CodecFamily::UlvorawUncompressed:
    case CodecFamily::UlvorawVrx: {
        UlvoRawFrameCaptureSet set;
        StaticSdkConverter::toUlvoRawFrameCaptureSet(metadata, set);
        return toMetaElement(set);
    }
    case CodecFamily::UlvocoreCbe:
    case CodecFamily::UlvocoreVbe: {
        UlvoCoreFrameCaptureSet set;
        StaticSdkConverter::toUlvoCoreFrameCaptureSet(metadata, set);
        return toMetaElement(set);
    }
    case CodecFamily::PixelImages: {
        UncompressedFrameCaptureSet set;
        StaticSdkConverter::toUncompressedFrameCaptureSet(metadata, set);
        return toMetaElement(set);
    }
    case CodecFamily::ProRes: {
        VideoFrameCaptureSet set;
        StaticSdkConverter::toVideoFrameCaptureSet(metadata, set);
        return toMetaElement(set);
    }
    default:
        break;
    }
    DALV_THROW(INVALID_STATE, "ImageSdkRenderChain::Impl::readFrameData() called for unexpected video codec");
}

} // namespace

class ImageSdkRenderChain::Impl {
public:
    explicit Impl(ImageSdkConfig& config) : mConfig(config)
    {
        mChain.setLogTap(mLogTap);
        try {
            mReader = std::thread([this] { readerLoop(); });
            mSdkThread = std::thread([this] { sdkLoop(); });
            mOutputThread = std::thread([this] { outputLoop(); });
        } catch (const std::system_error& error) {
            // A thread the system refused: those already running end before the error leaves.
            endThreads();
            DALV_THROW(INVALID_STATE, "The render chain's threads could not be started: " << error.what());
        }
    }

    ~Impl()
    {
        flush();
        try {
            wait();
        } catch (...) {
            // A pipeline whose threads have ended has nothing left to wait for.
        }
        endThreads();
    }

    void setClipSource(std::shared_ptr<Input::IClipSource> source);
    void setOutput(std::shared_ptr<Output::IClipSink> sink, std::shared_ptr<IMemAllocator> allocator);
    void setProcessingDevice(std::uint8_t platform, std::int32_t index, void* native)
    {
        mChain.setProcessingDevice(platform, index, native);
        mChanged = true;
    }
    void setBox(std::uint32_t cw, std::uint32_t ch, std::uint32_t iw, std::uint32_t ih) { mChain.setBox(cw, ch, iw, ih); }
    void setAsyncErrorHandler(std::shared_ptr<IAsyncErrorHandler> handler)
    {
        std::lock_guard lock(mHandlerMutex);
        mHandler = std::move(handler);
    }
    void markChanged() { mChanged = true; }
    void pushRequest(std::uint64_t first, std::uint64_t count, std::int64_t step, std::uint64_t tag);
    void flush();
    void wait();
    void staticMetadata(StaticMetadata& out);
    void lastRenderedMetadata(StaticMetadata& out);
    const StaticMetadata& inputMetadata() const
    {
        if (!mClipMetadata) {
            DALV_THROW(INVALID_STATE, "No ClipSource set, yet.");
        }
        return *mClipMetadata;
    }
    std::shared_ptr<LogSignalTap> logSignalTap() const { return mLogTap; }

private:
    void readerLoop();
    void sdkLoop();
    void outputLoop();
    void renderRequest(const RenderRequest& request, std::int32_t generation,
                       const std::shared_ptr<Input::IClipSource>& source);
    // ahead: the frame's sound, handed on already; without it the sound is read with the picture and handed on.
    void readFrameData(Input::IClipSource& source, std::uint64_t frame, std::uint64_t requested,
                       Semaphore::SlotToken token, bool precharge,
                       std::optional<Input::AudioFrameBuffer> ahead = std::nullopt);
    // What the reader's choices for the sound go by, taken under their locks.
    struct SoundTiming {
        bool temporal = false;
        Rational rate{1, 1};
        OutputMetadataPtr metadata;
        std::shared_ptr<Output::IClipSink> sink;
    };
    SoundTiming soundTiming();
    // The request's frame at index left out when its picture cannot be on time at the sink: its sound (unless it
    // went ahead) read alone and handed on; false: the frame is to be decoded, and mayGiveUp says whether it may
    // still be left out while it waits for its slot (the decodes in flight keep the picture moving meanwhile).
    bool leaveOut(const RenderRequest& request, std::uint64_t index, Input::IClipSource& source, std::uint64_t frame,
                  bool& mayGiveUp);
    // Leaves the frame out: its sound went ahead, or is read alone and handed on now; false when it cannot be.
    bool leaveOutNow(Input::IClipSource& source, std::uint64_t frame, const SoundTiming& timing);
    // A slot for the request's frame at index; while none is free, the sound of the frames from it on goes ahead
    // of their pictures as it falls due (kept in mSoundAhead), and the frame is left out once its picture can no
    // longer be on time (when mayGiveUp). Empty when the frame was left out or the request flushed meanwhile.
    Semaphore::SlotToken admit(const RenderRequest& request, std::uint64_t index, std::int32_t generation,
                               Input::IClipSource& source, bool mayGiveUp);
    // The frame's sound read alone; none when it cannot be read or no frame read with its picture had its sizes
    // (a damaged one: it goes with its picture's read, which checks it).
    std::optional<Input::AudioFrameBuffer> readSoundAlone(Input::IClipSource& source, std::uint64_t frame);
    // Reader thread: the channel sizes of a frame's sound read with its picture, kept; whether a sound to be read
    // alone has sizes kept so.
    void noteCheckedSound(const Input::AudioFrameBuffer& audio);
    bool soundSizesChecked(const Input::AudioFrameBuffer& audio) const;
    void sdkStep(PipelineItem& item);
    void outputStep(PipelineItem& item);
    // Any thread: whether the output queue's first item is a frame whose device work is done.
    bool nextPictureReady();
    // Hands the frame's log signal to the tap's listeners, when it was kept.
    void publishTapped(PipelineItem& item);
    // Reader thread: a frame's sound to the sink ahead of its push, frames in order, each once.
    static void announceSound(Output::IClipSink& sink, const Input::AudioFrameBuffer& audio,
                              const DynamicMetadata& frameMetadata, const OutputMetadataPtr& metadata);
    bool rebuild(std::uint64_t frame);
    // Where the chain's log signal is: the look's input (without a look, the output converter's), on clips
    // whose signal there is in a camera log encoding.
    std::optional<ImageSdkTransformChain::LogTapPoint> logTapPoint() const;
    // Caller holds the sink and configuration locks.
    void chooseOutputPixelFormat(const Output::IClipSink& sink);
    // Caller holds the configuration lock and a clip is set.
    void buildOutputMetadata(std::uint64_t frame, StaticMetadata& out) const;
    // source: the clip whose frames were being read when the error was met; null when none was. The
    // library's Result by name: a source batched before this one may bring the SDK's into the namespace.
    void report(const DalvLib::Result& error, const Input::IClipSource* source = nullptr);
    // Closes the queues, which ends each loop, and joins the threads that were started.
    void endThreads()
    {
        mRequests.close();
        mSdkQueue.close();
        mOutputQueue.close();
        mAdmission.close();
        for (std::thread* thread : {&mReader, &mSdkThread, &mOutputThread}) {
            if (thread->joinable()) {
                thread->join();
            }
        }
    }
    void endWaits()
    {
        {
            std::lock_guard lock(mWaitMutex);
            mWaiting = false;
        }
        mWaitCondition.notify_all();
    }

    Semaphore mAdmission{kFramesInFlight};

    std::mutex mHandlerMutex; // guards mHandler only; never held while the handler runs
    std::shared_ptr<IAsyncErrorHandler> mHandler;

    // Changed under the sink and configuration locks; read under the configuration lock.
    std::unique_ptr<StaticMetadata> mClipMetadata;
    std::shared_ptr<Input::IClipSource> mClipSource;
    // Written by rebuilds (all four locks); read under the sink or the precharge lock.
    OutputMetadataPtr mOutputMetadata;

    ImageSdkConfig& mConfig;

    MessageQueue<RenderRequest> mRequests;

    // Guards the calculator, the input block size, the sample rate and the reader's calls into the
    // transform chain.
    std::mutex mPrechargeMutex;
    UlvoRawPrechargeCalculator mCalculator;
    OnTimePolicy mOnTime;
    // Reader thread only: the channel sizes of the latest frames whose sound was read with their picture (that
    // read checks them against the clip's samples per frame), and the clip they were read from. A frame read for
    // its sound alone must have one of them.
    std::deque<std::vector<std::size_t>> mCheckedSoundSizes;
    std::weak_ptr<Input::IClipSource> mCheckedSoundSource;
    // Reader thread only: the sounds handed on ahead of their pictures, of the request's next frames in order.
    std::deque<std::pair<std::uint64_t, Input::AudioFrameBuffer>> mSoundAhead;
    // Reader thread: the tag of the request in hand, given to each of its frames' metadata.
    std::uint64_t mRequestTag = 0;
    std::optional<std::uint64_t> mInputBufferSize;
    Rational mSampleRate{1, 1};
    ImageSdkTransformChain mChain;
    const std::shared_ptr<LogSignalTap> mLogTap = std::make_shared<LogSignalTap>();

    MessageQueue<PipelineItem> mSdkQueue;
    MessageQueue<PipelineItem> mOutputQueue;
    // Told to the sink with each push.
    const std::function<bool()> mNextPictureReady = [this] { return nextPictureReady(); };

    std::mutex mSinkMutex;   // guards mSink and the clip source changes
    std::mutex mOutputMutex; // held while a frame goes into the sink and while the chain is rebuilt
    std::shared_ptr<Output::IClipSink> mSink;
    std::atomic<bool> mHasSink{false}; // mirrors mSink for checks under the configuration lock
    std::uint64_t mOutputCounter = 0;  // output thread only

    std::mutex mWaitMutex; // guards mWaiting
    std::condition_variable mWaitCondition;
    bool mWaiting = false;

    std::atomic<std::int32_t> mGeneration{0};
    std::atomic<bool> mChanged{false};

    // Started last, joined first.
    std::thread mReader;
    std::thread mSdkThread;
    std::thread mOutputThread;
};

void ImageSdkRenderChain::Impl::report(const DalvLib::Result& error, const Input::IClipSource* source)
{
    std::shared_ptr<IAsyncErrorHandler> handler;
    {
        std::lock_guard lock(mHandlerMutex);
        handler = mHandler;
    }
    if (handler) {
        try {
            if (source != nullptr) {
                handler->onClipError(error, *source);
            } else {
                handler->onError(error);
            }
        } catch (...) {
            // A failing handler must not end the render thread.
        }
    }
    flush();
}

void ImageSdkRenderChain::Impl::flush()
{
    mRequests.clear();
    ++mGeneration;
    mSdkQueue.clear();
    mOutputQueue.clear();
    endWaits();
}

void ImageSdkRenderChain::Impl::wait()
{
    std::unique_lock lock(mWaitMutex);
    if (mWaiting) {
        DALV_THROW(INVALID_STATE, "only one wait allowed at any given time");
    }
    mWaiting = true;
    try {
        mRequests.push(RenderRequest{0, 0, 0, true, 0});
    } catch (...) {
        mWaiting = false;
        throw;
    }
    mWaitCondition.wait(lock, [this] { return !mWaiting; });
}

void ImageSdkRenderChain::Impl::pushRequest(std::uint64_t first, std::uint64_t count, std::int64_t step,
                                            std::uint64_t tag)
{
    if (count == 0) {
        DALV_THROW(INVALID_ARGUMENT, "push Request zero frameCount");
    }
    ConfigLock config(mConfig);
    if (!mClipSource || !mChain.isConfigured() || !mHasSink) {
        DALV_THROW(INVALID_STATE, "RenderChain incomplete");
    }
    const std::uint64_t frames = mClipSource->getFrameCount();
    // last = first + step * (count - 1), each step checked.
    std::int64_t span = 0;
    std::int64_t last = 0;
    const bool valid = first < frames && first <= static_cast<std::uint64_t>(INT64_MAX) &&
                       count - 1 <= static_cast<std::uint64_t>(INT64_MAX) &&
                       !__builtin_mul_overflow(step, static_cast<std::int64_t>(count - 1), &span) &&
                       !__builtin_add_overflow(static_cast<std::int64_t>(first), span, &last) && last >= 0 &&
                       static_cast<std::uint64_t>(last) < frames;
    if (!valid) {
        DALV_THROW(INDEX_OUT_OF_BOUNDS, "push request out of range");
    }
    std::lock_guard lock(mWaitMutex);
    mRequests.push(RenderRequest{first, count, step, false, tag});
}

void ImageSdkRenderChain::Impl::readerLoop()
{
    // The reader moves whole frames (tens of megabytes at 4K): at the display threads' weight one copy
    // could hold a core for several milliseconds from the GUI or the display server woken beside it.
    DalvCpus::lowerToPixelWorkerPriority();
    // The source of the request in hand: a failure is reported with it, even when the clip was changed
    // while its frame was being read.
    std::shared_ptr<Input::IClipSource> source;
    const auto step = [this, &source] {
        // Nothing asked for a while (playback stopped): the blocks kept for the next frames go.
        std::optional<RenderRequest> next = mRequests.popFor(kIdleBeforeRelease);
        if (!next) {
            mChain.releaseIdleBlocks();
            next = mRequests.pop();
        }
        RenderRequest request = std::move(*next);
        while (request.waitMarker) {
            PipelineItem marker;
            marker.kind = ItemKind::WaitMarker;
            mSdkQueue.push(std::move(marker));
            request = mRequests.pop();
        }
        std::int32_t generation = 0;
        {
            ConfigLock config(mConfig);
            generation = mGeneration;
            source = mClipSource;
        }
        renderRequest(request, generation, source);
        source.reset();
    };
    const auto reportRead = [this, &source](const ErrorValue& error) {
        report(error, source.get());
        source.reset();
    };
    while (runThreadStep("reader", step, reportRead)) {
    }
    mRequests.close();
    mAdmission.close();
    mSdkQueue.close();
}

void ImageSdkRenderChain::Impl::renderRequest(const RenderRequest& request, std::int32_t generation,
                                              const std::shared_ptr<Input::IClipSource>& source)
{
    if (mCheckedSoundSource.owner_before(source) || source.owner_before(mCheckedSoundSource)) {
        mCheckedSoundSizes.clear();
        mCheckedSoundSource = source;
    }
    mSoundAhead.clear();
    mRequestTag = request.tag;
    for (std::uint64_t i = 0; i < request.count; ++i) {
        // pushRequest checked that every frame of the request lies in the clip.
        const auto frame = static_cast<std::uint64_t>(static_cast<std::int64_t>(request.first) +
                                                      static_cast<std::int64_t>(i) * request.step);
        if (mGeneration != generation || !source) {
            return;
        }
        // A frame left out needs no slot: its sound never waits for the pictures in flight.
        bool mayGiveUp = false;
        if (!mChanged && leaveOut(request, i, *source, frame, mayGiveUp)) {
            continue;
        }
        Semaphore::SlotToken token = admit(request, i, generation, *source, mayGiveUp);
        if (mGeneration != generation) {
            return;
        }
        if (!token) {
            continue;
        }
        if (mChanged.exchange(false) && !rebuild(frame)) {
            flush();
            mChanged = true;
            return;
        }
        std::vector<std::uint64_t> precharge;
        {
            std::lock_guard lock(mPrechargeMutex);
            if (mCalculator.enabled() && static_cast<std::int64_t>(frame) != mCalculator.expected()) {
                std::uint32_t direction = UlvoRawPrechargeCalculator::kForward;
                if (frame == 0) {
                    direction = UlvoRawPrechargeCalculator::kForward;
                } else if (frame + 1 == mCalculator.frameCount()) {
                    direction = UlvoRawPrechargeCalculator::kBackward;
                } else if (static_cast<std::int64_t>(frame) - mCalculator.expected() < 0) {
                    direction = UlvoRawPrechargeCalculator::kBackward;
                }
                mCalculator.setDirection(direction);
                mCalculator.setExpected(static_cast<std::int64_t>(frame));
                mCalculator.planFrames(frame);
            }
            if (mCalculator.enabled()) {
                precharge = mCalculator.frames();
            }
        }
        for (auto it = precharge.rbegin(); it != precharge.rend(); ++it) {
            readFrameData(*source, *it, frame, Semaphore::SlotToken{}, true);
        }
        std::optional<Input::AudioFrameBuffer> ahead;
        if (!mSoundAhead.empty() && mSoundAhead.front().first == frame) {
            ahead = std::move(mSoundAhead.front().second);
            mSoundAhead.pop_front();
        }
        readFrameData(*source, frame, frame, std::move(token), false, std::move(ahead));
    }
}

namespace {
bool sameSizes(const std::vector<std::size_t>& sizes, const Input::AudioFrameBuffer& audio)
{
    return std::equal(sizes.begin(), sizes.end(), audio.channels.begin(), audio.channels.end(),
                      [](std::size_t size, const span<std::uint8_t>& channel) { return size == channel.size(); });
}
} // namespace

void ImageSdkRenderChain::Impl::noteCheckedSound(const Input::AudioFrameBuffer& audio)
{
    // Frames of a rate that does not divide the sample rate take turns between two sizes.
    constexpr std::size_t kKept = 4;
    if (soundSizesChecked(audio)) {
        return;
    }
    if (mCheckedSoundSizes.size() == kKept) {
        mCheckedSoundSizes.pop_front();
    }
    std::vector<std::size_t> sizes;
    sizes.reserve(audio.channels.size());
    for (const span<std::uint8_t>& channel : audio.channels) {
        sizes.push_back(channel.size());
    }
    mCheckedSoundSizes.push_back(std::move(sizes));
}

bool ImageSdkRenderChain::Impl::soundSizesChecked(const Input::AudioFrameBuffer& audio) const
{
    return std::any_of(mCheckedSoundSizes.begin(), mCheckedSoundSizes.end(),
                       [&audio](const std::vector<std::size_t>& sizes) { return sameSizes(sizes, audio); });
}

ImageSdkRenderChain::Impl::SoundTiming ImageSdkRenderChain::Impl::soundTiming()
{
    SoundTiming timing;
    {
        std::lock_guard lock(mPrechargeMutex);
        timing.temporal = mCalculator.enabled();
        timing.rate = mSampleRate;
        timing.metadata = mOutputMetadata;
    }
    std::lock_guard lock(mSinkMutex);
    timing.sink = mSink;
    return timing;
}

std::optional<Input::AudioFrameBuffer> ImageSdkRenderChain::Impl::readSoundAlone(Input::IClipSource& source,
                                                                                std::uint64_t frame)
{
    std::optional<Input::AudioFrameBuffer> audio;
    try {
        audio.emplace(source, frame);
        if (audio->channels.empty() || !soundSizesChecked(*audio)) {
            return std::nullopt;
        }
        source.readAudio(frame, span<span<std::uint8_t>>(audio->channels.data(), audio->channels.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return audio;
}

namespace {
// Seconds a frame lasts at rate; 0 for a rate that says nothing usable.
double periodOf(const Rational& rate)
{
    return rate.numerator() > 0 && rate.denominator() != 0
               ? static_cast<double>(rate.denominator()) / rate.numerator()
               : 0.0;
}
} // namespace

bool ImageSdkRenderChain::Impl::leaveOut(const RenderRequest& request, std::uint64_t index,
                                         Input::IClipSource& source, std::uint64_t frame, bool& mayGiveUp)
{
    mayGiveUp = false;
    const SoundTiming timing = soundTiming();
    const double period = periodOf(timing.rate);
    if (!OnTimePolicy::mayLeaveOut(index, request.count, request.step, timing.temporal,
                                   source.getAudioChannelCount() > 0) ||
        period <= 0.0) {
        return false;
    }
    double due = 0.0;
    if (!timing.sink || !timing.sink->pictureDueAt(frame, due)) {
        return false;
    }
    mayGiveUp = true;
    if (mOnTime.decode(steadySeconds(), due, period)) {
        return false;
    }
    return leaveOutNow(source, frame, timing);
}

bool ImageSdkRenderChain::Impl::leaveOutNow(Input::IClipSource& source, std::uint64_t frame,
                                            const SoundTiming& timing)
{
    if (!mSoundAhead.empty() && mSoundAhead.front().first == frame) {
        mSoundAhead.pop_front();
    } else {
        const std::optional<Input::AudioFrameBuffer> audio = readSoundAlone(source, frame);
        if (!audio) {
            // Decoded, and its sound goes with its picture's read.
            return false;
        }
        DynamicMetadata frameMetadata;
        frameMetadata.frameNo = frame;
        frameMetadata.renderRequest = mRequestTag;
        announceSound(*timing.sink, *audio, frameMetadata, timing.metadata);
    }
    timing.sink->pictureLeftOut(frame);
    return true;
}

Semaphore::SlotToken ImageSdkRenderChain::Impl::admit(const RenderRequest& request, std::uint64_t index,
                                                      std::int32_t generation, Input::IClipSource& source,
                                                      bool mayGiveUp)
{
    // The longest wait between two looks at what is due: the device's start moves it.
    constexpr double kLookSeconds = 0.05;
    const bool sound = source.getAudioChannelCount() > 0;
    const auto frameAt = [&request](std::uint64_t i) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(request.first) +
                                          static_cast<std::int64_t>(i) * request.step);
    };
    for (;;) {
        if (mGeneration != generation) {
            return {};
        }
        // A free slot is taken at once: the frame is decoded, however late (the picture then moves on).
        if (Semaphore::SlotToken token = mAdmission.acquireSlotUntil(std::chrono::steady_clock::now())) {
            return token;
        }
        const SoundTiming timing = soundTiming();
        const double period = periodOf(timing.rate);
        if (mChanged || !OnTimePolicy::maySendSoundAhead(index, request.step, timing.temporal, sound) ||
            period <= 0.0 || !timing.sink) {
            return mAdmission.acquireSlot();
        }
        double wakeAt = std::numeric_limits<double>::infinity();
        double due = 0.0;
        if (mayGiveUp && timing.sink->pictureDueAt(frameAt(index), due)) {
            if (!mOnTime.canBeOnTime(steadySeconds(), due, period)) {
                if (leaveOutNow(source, frameAt(index), timing)) {
                    return {};
                }
                mayGiveUp = false;
            } else if (const std::optional<double> latency = mOnTime.latency()) {
                wakeAt = due + period - *latency;
            }
        }
        const std::uint64_t next = index + mSoundAhead.size();
        if (next < request.count) {
            if (!timing.sink->pictureDueAt(frameAt(next), due) || !std::isfinite(due)) {
                if (!mayGiveUp) {
                    return mAdmission.acquireSlot();
                }
            } else {
                const std::optional<double> latency = mOnTime.latency();
                const bool behind = latency && *latency > kFramesInFlight * period;
                const double handAt = due - OnTimePolicy::soundAheadSeconds(period, behind);
                if (steadySeconds() >= handAt) {
                    std::optional<Input::AudioFrameBuffer> audio = readSoundAlone(source, frameAt(next));
                    if (!audio) {
                        return mAdmission.acquireSlot();
                    }
                    DynamicMetadata frameMetadata;
                    frameMetadata.frameNo = frameAt(next);
                    frameMetadata.renderRequest = mRequestTag;
                    announceSound(*timing.sink, *audio, frameMetadata, timing.metadata);
                    mSoundAhead.emplace_back(frameAt(next), std::move(*audio));
                    continue;
                }
                wakeAt = std::min(wakeAt, handAt);
            }
        } else if (!mayGiveUp) {
            return mAdmission.acquireSlot();
        }
        const double wait = std::clamp(wakeAt - steadySeconds(), 0.0, kLookSeconds);
        if (Semaphore::SlotToken token = mAdmission.acquireSlotUntil(
                std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(wait)))) {
            return token;
        }
    }
}

std::uint64_t ImageSdkRenderChain::inputBlockSize(std::optional<std::uint64_t>& stored, std::uint64_t size)
{
    if (!stored) {
        return size;
    }
    if (*stored < size) {
        constexpr std::uint64_t kMiB = 0x100000;
        std::uint64_t grown = 0;
        if (__builtin_add_overflow(size, size / 4, &grown) || __builtin_add_overflow(grown, kMiB - 1, &grown)) {
            DALV_THROW(INVALID_FORMAT, "input block for " << size << " bytes does not fit 64 bits");
        }
        *stored = grown / kMiB * kMiB;
    }
    return *stored;
}

void ImageSdkRenderChain::Impl::readFrameData(Input::IClipSource& source, std::uint64_t frame,
                                              std::uint64_t requested, Semaphore::SlotToken token, bool precharge,
                                              std::optional<Input::AudioFrameBuffer> ahead)
{
    const double readAt = precharge ? 0.0 : steadySeconds();
    const std::uint64_t size = source.getImageSize(frame);
    if (size > kMaxImageSize) {
        DALV_THROW(INVALID_FORMAT, "Frame " << frame << ": image size of " << size << " bytes exceeds the limit of "
                                            << kMaxImageSize << " bytes");
    }
    std::uint64_t bufferSize = 0;
    ImageSdkTransformChain::TappedWorkFunction work;
    ImageSdkTransformChain::AllocatorPtr allocator;
    Rational rate{1, 1};
    {
        std::lock_guard lock(mPrechargeMutex);
        bufferSize = ImageSdkRenderChain::inputBlockSize(mInputBufferSize, size);
        work = mChain.makeTappedWorkPackage(requested);
        allocator = mChain.inputAllocator();
        mCalculator.recordRead(frame);
        rate = mSampleRate;
    }
    UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> block;
    const UlvoImageSdk::Result allocated = allocator->alloc(bufferSize, block);
    if (!allocated || !block) {
        DALV_THROW(MEMORY_ACCESS_ERROR, "Couldn't alloc host memory: " << allocated.msg());
    }
    if (bufferSize > size) {
        block = UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock>(new ReducedMemBlock(block, size));
        if (!block) {
            DALV_THROW(MEMORY_ACCESS_ERROR, "Couldn't alloc host memory: no reference count");
        }
    }

    auto metadata = std::make_unique<DynamicMetadata>();
    std::optional<Input::AudioFrameBuffer> audio;
    if (!precharge && !ahead) {
        // A frame whose sound cannot be read is shown without it: the sink then gets no audio for it.
        try {
            audio.emplace(source, frame);
        } catch (const std::exception&) {
            audio.reset();
        }
    }
    span<span<std::uint8_t>> channels;
    if (audio) {
        channels = span<span<std::uint8_t>>(audio->channels.data(), audio->channels.size());
    }
    const span<std::uint8_t> image(static_cast<std::uint8_t*>(block->data()), size);
    try {
        source.readFrame(frame, image, channels, *metadata);
    } catch (const std::exception& e) {
        // A file that cannot be read at all (a share gone or stalled) is not read twice.
        const auto* error = dynamic_cast<const ErrorValue*>(&e);
        if (channels.empty() || (error != nullptr && error->code() == ResultCode::FILE_IO_ERROR)) {
            throw;
        }
        // Read again without the sound: a picture that cannot be read either fails as it would have.
        audio.reset();
        source.readFrame(frame, image, {}, *metadata);
    }
    metadata->renderRequest = precharge ? 0 : mRequestTag;

    if (ahead) {
        audio = std::move(ahead);
    } else if (audio) {
        if (!audio->channels.empty()) {
            noteCheckedSound(*audio);
        }
        // Handed on before its decode, so a slow decode never holds the sound of the frames after it.
        const SoundTiming timing = soundTiming();
        if (timing.sink) {
            announceSound(*timing.sink, *audio, *metadata, timing.metadata);
        }
    }
    const MetaElementPtr element = captureElement(source.getCodecFamily(), *metadata);
    SamplePtr sample;
    const UlvoImageSdk::Result made = UlvoImageSdk::Transform::makeSample(
        frame, UlvoImageSdk::Types::Rational{rate.numerator(), rate.denominator()}, element, block, sample);
    if (!made || !sample) {
        DALV_THROW(UNKNOWN_ERROR, "SDK::makeSample failed");
    }

    PipelineItem item;
    item.frame = requested;
    item.kind = precharge ? ItemKind::Precharge : ItemKind::Frame;
    item.readAt = readAt;
    item.dynamicMetadata = std::move(metadata);
    item.token = std::move(token);
    item.input = std::move(sample);
    item.audio = std::move(audio);
    item.work = std::move(work);
    mSdkQueue.push(std::move(item));
}

void ImageSdkRenderChain::Impl::sdkLoop()
{
    const auto step = [this] {
        PipelineItem item = mSdkQueue.pop();
        if (item.kind == ItemKind::WaitMarker) {
            mOutputQueue.push(std::move(item));
            return;
        }
        sdkStep(item);
        if (item.output) {
            mOutputQueue.push(std::move(item));
        }
    };
    while (runThreadStep("SDK", step, [this](const ErrorValue& error) { report(error); }, true)) {
    }
    mSdkQueue.close();
    mOutputQueue.close();
}

void ImageSdkRenderChain::Impl::sdkStep(PipelineItem& item)
{
    SamplePtr output;
    OutputMetadataPtr outputMetadata;
    item.work(std::move(item.input), output, outputMetadata, item.tapped);
    if (!output) {
        if (item.kind == ItemKind::Precharge) {
            return;
        }
        DALV_THROW(UNKNOWN_ERROR, "internal error: PrechargeToken not set");
    }
    if (item.kind != ItemKind::Frame) {
        // Keeps the output in the item so that its device work is waited for before it goes.
        item.output = std::move(output);
        DALV_THROW(UNKNOWN_ERROR, "internal error: Token has invalid value");
    }
    item.output = std::move(output);
    if (const MetaElementPtr element = item.output->metadata()) {
        StaticSdkConverter::applyFrameCaptureSet(fromMetaElement<UncompressedFrameCaptureSet>(*element),
                                                 *item.dynamicMetadata);
    }
    item.outputMetadata = std::move(outputMetadata);
}

void ImageSdkRenderChain::Impl::outputLoop()
{
    const auto step = [this] {
        PipelineItem item = mOutputQueue.pop();
        if (item.kind == ItemKind::WaitMarker) {
            endWaits();
            return;
        }
        outputStep(item);
    };
    while (runThreadStep("output", step, [this](const ErrorValue& error) { report(error); })) {
    }
    mOutputQueue.close();
    endWaits();
}

void ImageSdkRenderChain::Impl::outputStep(PipelineItem& item)
{
    if (const auto future = item.output->future()) {
        const std::uint32_t status = future->wait();
        if (status != kFutureDone) {
            const UlvoImageSdk::Result result = future->result();
            DALV_THROW(UNKNOWN_ERROR, "Rendering frame " << item.output->frameNumber() << " failed: " << result.msg());
        }
    }
    std::lock_guard output(mOutputMutex);
    std::shared_ptr<Output::IClipSink> sink;
    {
        std::lock_guard lock(mSinkMutex);
        sink = mSink;
    }
    if (!sink) {
        return;
    }
    publishTapped(item);
    auto block = std::make_shared<DalvMemBlock>(item.output->memory());
    std::vector<span<const std::uint8_t>> audio;
    if (item.audio) {
        for (const span<std::uint8_t>& channel : item.audio->channels) {
            audio.emplace_back(channel.data(), channel.size());
        }
    }
    static const StaticMetadata noMetadata;
    if (item.readAt > 0.0) {
        mOnTime.recordLatency(steadySeconds() - item.readAt);
    }
    const std::uint64_t number = mOutputCounter++;
    sink->pushWithNext(number, std::move(block), span<const span<const std::uint8_t>>(audio.data(), audio.size()),
                       *item.dynamicMetadata, item.outputMetadata ? *item.outputMetadata : noMetadata,
                       mNextPictureReady);
}

bool ImageSdkRenderChain::Impl::nextPictureReady()
{
    return mOutputQueue.frontIs([](const PipelineItem& next) {
        if (next.kind != ItemKind::Frame || !next.output) {
            return false;
        }
        const UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::ITaskFuture> future = next.output->future();
        return !future || future->status() == kFutureDone;
    });
}

void ImageSdkRenderChain::Impl::announceSound(Output::IClipSink& sink, const Input::AudioFrameBuffer& audio,
                                              const DynamicMetadata& frameMetadata, const OutputMetadataPtr& metadata)
{
    std::vector<span<const std::uint8_t>> channels;
    channels.reserve(audio.channels.size());
    for (const span<std::uint8_t>& channel : audio.channels) {
        channels.emplace_back(channel.data(), channel.size());
    }
    static const StaticMetadata noMetadata;
    sink.announceAudio(span<const span<const std::uint8_t>>(channels.data(), channels.size()), frameMetadata,
                       metadata ? *metadata : noMetadata);
}

void ImageSdkRenderChain::Impl::publishTapped(PipelineItem& item)
{
    ImageSdkTransformChain::TappedSample tapped = std::move(item.tapped);
    if (!tapped.tap) {
        return;
    }
    // Whatever stops the frame's publish below, the tap learns that the frame came out.
    struct Passed {
        const ImageSdkTransformChain::TappedSample& tapped;
        bool published = false;
        ~Passed()
        {
            if (!published)
                tapped.tap->pass(tapped.admitted);
        }
    } passed{tapped};
    if (!tapped.sample || !tapped.tap->hasListeners()) {
        return;
    }
    // The output's device work read this sample, so it is done; its future is asked all the same.
    if (const auto future = tapped.sample->future(); future && future->wait() != kFutureDone) {
        return;
    }
    const UlvoImageSdk::SharedPtr<UlvoImageSdk::Platform::IMemoryBlock> memory = tapped.sample->memory();
    if (!memory) {
        return;
    }
    // Host memory as it is; a Metal buffer through its shared storage; device-only memory is not published.
    const std::uint8_t* bytes = nullptr;
    std::uint64_t byteSize = 0;
    if (memory->platformId() == UlvoImageSdk::Platform::Cpu::platformId()) {
        bytes = static_cast<const std::uint8_t*>(memory->data());
        byteSize = memory->size();
    } else if (memory->platformId() == UlvoImageSdk::Platform::Metal::platformId()) {
        auto* buffer = static_cast<MTL::Buffer*>(memory->nativeHandle(UlvoImageSdk::Platform::Metal::platformId()));
        if (buffer && buffer->storageMode() == MTL::StorageMode::Shared) {
            bytes = static_cast<const std::uint8_t*>(buffer->contents());
            byteSize = std::min<std::uint64_t>(memory->size(), buffer->length());
        }
    }
    if (!bytes) {
        return;
    }
    const ImageSdkTransformChain::LogTapPoint& point = tapped.point;
    auto frame = std::make_shared<LogSignalFrame>();
    frame->frameNumber = item.frame;
    frame->width = point.width;
    frame->height = point.height;
    frame->channels = point.channels;
    frame->pitch = std::uint64_t(point.width) * point.channels * sizeof(float);
    if (const MetaElementPtr element = tapped.sample->metadata()) {
        const char* name = UlvoImageSdk::Metadata::Structural::Properties::pitch();
        std::uint32_t pitch = 0;
        if (getProperty(*element, name, std::strlen(name), pitch) && pitch != 0) {
            frame->pitch = pitch;
        }
    }
    frame->data = bytes;
    frame->byteSize = byteSize;
    frame->colorSpace = point.colorSpace;
    frame->memory = std::shared_ptr<const void>(frame->data, [memory](const void*) {});
    if (const MetaElementPtr element = tapped.sample->metadata()) {
        // Within the block, past the picture's rows, at the step told; a plane that does not fit, or at a step
        // the decoder does not make, is left out.
        namespace CP = UlvoImageSdk::Transform::UlvoRawDecoder::ClipPlane;
        std::uint32_t step = 1;
        const bool toldStep = getProperty(*element, CP::kStep, std::strlen(CP::kStep), step);
        const std::uint64_t planeBytes =
            std::uint64_t(CP::steppedSize(point.width, std::max<std::uint32_t>(1, step))) *
            CP::steppedSize(point.height, std::max<std::uint32_t>(1, step));
        std::uint32_t offset = 0;
        if ((!toldStep || (step >= 1 && step <= CP::kMaxStep))
            && getProperty(*element, CP::kOffset, std::strlen(CP::kOffset), offset) && offset <= byteSize
            && planeBytes <= byteSize - offset) {
            frame->clipPlane = bytes + offset;
            frame->clipPlaneStep = step;
        }
    }
    frame->clipPlaneLeftOut = !tapped.clipPlane;
    passed.published = true;
    tapped.tap->publish(frame, tapped.admitted);
}

void ImageSdkRenderChain::Impl::chooseOutputPixelFormat(const Output::IClipSink& sink)
{
    const PixelFormatConverterConstraints constraints = mConfig.outputPixelFormatConstraints();
    const std::vector<PixelFormat>& candidates = constraints.targetPixelFormat.entries;
    for (PixelFormat format : sink.supportedPixelFormats()) {
        if (std::find(candidates.begin(), candidates.end(), format) != candidates.end()) {
            mConfig.setOutputPixelFormat(PixelFormatConverterParameters{format});
            return;
        }
    }
    DALV_THROW(INVALID_FORMAT, "Couldn't find pixelFormat fitting both SDK output and TargetSink Input");
}

void ImageSdkRenderChain::Impl::buildOutputMetadata(std::uint64_t frame, StaticMetadata& m) const
{
    m = *mClipMetadata;
    mConfig.writeOutputMetadata(m);
    std::int64_t start = 0;
    if (frame > static_cast<std::uint64_t>(INT64_MAX) ||
        __builtin_add_overflow(m.clipInfo.clipStartFrameNumber, static_cast<std::int64_t>(frame), &start)) {
        DALV_THROW(INVALID_VALUE, "clipStartFrameNumber " << m.clipInfo.clipStartFrameNumber << " + frame " << frame
                                                          << " does not fit 64 bits");
    }
    m.clipInfo.clipStartFrameNumber = start;

    const std::optional<PixelFormat> format = m.application.pixelFormat;
    if (!format || (*format != PixelFormat::MonochromeUShort && *format != PixelFormat::MonochromeFloat)) {
        m.whiteBalance.whiteBalanceApplied = true;
    }

    const std::optional<LookDescriptor> look = mConfig.lookDescriptor();
    if (look && !look->operators.empty()) {
        m.color.lookApplied = true;
        Cdl cdl{{1, 1, 1}, {0, 0, 0}, {1, 1, 1}, 1.0f};
        if (const Cdl* first = std::get_if<Cdl>(&look->operators.front())) {
            cdl = *first;
        }
        // Red, green, blue in both records.
        m.color.cdl.cdlSlope = {cdl.slope[0], cdl.slope[1], cdl.slope[2]};
        m.color.cdl.cdlOffset = {cdl.offset[0], cdl.offset[1], cdl.offset[2]};
        m.color.cdl.cdlPower = {cdl.power[0], cdl.power[1], cdl.power[2]};
        m.color.cdl.cdlSaturation = cdl.saturation;
        m.color.lut3D.clear();
        m.color.lut3DDesign.clear();
        m.color.lookInfo.lookNote = look->description;
        m.color.lookInfo.lookFilename = look->fileName;
        m.color.lookInfo.lookIntensity.reset();
        m.color.lookInfo.lookModified = false;
    }

    m.processing.imageProcessingModelParameterTables.reset();

    if (m.mxfMetadata) {
        Metadata::NativePictureEssenceDescriptor& d = m.mxfMetadata->nativePictureEssenceDescriptor;
        d.storedF2Offset.reset();
        d.displayF2Offset.reset();
        d.imageStartOffset.reset();
        d.imageEndOffset.reset();
        d.coded.reset();
        d.type = ToString(PictureEssenceDescriptorType::Coded);
        if (format) {
            d.componentDepth = isFloatFormat(*format) ? 254u : 8u * MetadataUtils::bytesPerSample(*format);
        }
    }

    if (const std::optional<std::string> aspect = displayAspect(m)) {
        m.imageSize.displayRect.aspectRatio = *aspect;
    }
}

std::optional<ImageSdkTransformChain::LogTapPoint> ImageSdkRenderChain::Impl::logTapPoint() const
{
    const std::optional<ImageSdkStatic::SlotInput> input = mConfig.lookInput();
    if (!input) {
        return std::nullopt;
    }
    const UncompressedPictureTrackDescriptor& d = input->descriptor;
    const TransferCurve curve = d.colorSpace.transferCurve;
    if (curve != TransferCurve::Tonra3 && curve != TransferCurve::Tonra4) {
        return std::nullopt;
    }
    if (d.pixelFormat != PixelFormat::RgbFloatInterleaved && d.pixelFormat != PixelFormat::MonochromeFloat) {
        return std::nullopt;
    }
    if (d.storedWidth == 0 || d.storedHeight == 0) {
        return std::nullopt;
    }
    ImageSdkTransformChain::LogTapPoint point;
    point.index = input->chainIndex;
    point.width = d.storedWidth;
    point.height = d.storedHeight;
    point.channels = d.pixelFormat == PixelFormat::MonochromeFloat ? 1 : 3;
    point.colorSpace = d.colorSpace;
    return point;
}

bool ImageSdkRenderChain::Impl::rebuild(std::uint64_t frame)
{
    std::optional<ErrorValue> failure;
    {
        std::lock_guard output(mOutputMutex);
        std::lock_guard precharge(mPrechargeMutex);
        std::lock_guard sinkLock(mSinkMutex);
        ConfigLock config(mConfig);
        if (!mClipSource || !mChain.isConfigured() || !mSink) {
            return false;
        }
        try {
            mSink->close();
            chooseOutputPixelFormat(*mSink);
            auto metadata = std::make_shared<StaticMetadata>();
            buildOutputMetadata(frame, *metadata);
            mChain.configure(mConfig.createSdkAbstracts(), metadata, mSink->isUnboxedOutput());
            mChain.setLogTapPoint(logTapPoint());
            mCalculator.setEnabled(mChain.needsPrecharge());
            mCalculator.setExpected(-1);
            mCalculator.setFrameCount(mClipSource->getFrameCount());
            if (mCalculator.enabled()) {
                mCalculator.setDirection(UlvoRawPrechargeCalculator::kForward);
                mCalculator.setExpected(0);
                mCalculator.planFrames(0);
            }
            mSampleRate = MetadataUtils::rationalFromString(metadata->projectRate.timebase);
            mSink->open(*metadata);
            mOutputMetadata = std::move(metadata);
            return true;
        } catch (const ErrorValue& error) {
            failure = error;
        } catch (const std::exception& error) {
            failure = ErrorValue(ResultCode::UNKNOWN_ERROR, error.what(), __FILE__, __LINE__);
        }
    }
    report(*failure);
    return false;
}

void ImageSdkRenderChain::Impl::setClipSource(std::shared_ptr<Input::IClipSource> source)
{
    std::lock_guard precharge(mPrechargeMutex);
    std::lock_guard sinkLock(mSinkMutex);
    ConfigLock config(mConfig);
    flush();
    mOnTime.reset();
    mChain.setBox(0, 0, 0, 0);
    if (!source) {
        mConfig.reset();
        mClipMetadata.reset();
        mClipSource.reset();
        return;
    }
    try {
        mClipMetadata = std::make_unique<StaticMetadata>(source->getStaticMetadata());
        mConfig.configure(*mClipMetadata);
        if (mClipMetadata->clipInfo.videoCodec == Metadata::VideoCodec::UlvorawUncompressed) {
            mInputBufferSize.reset();
        } else {
            mInputBufferSize = 0;
        }
    } catch (...) {
        // No half-configured clip stays behind: the pipeline is left without one.
        mConfig.reset();
        mClipMetadata.reset();
        mClipSource.reset();
        throw;
    }
    mClipSource = std::move(source);
    // The old clip's frame sizes are asked for no more.
    mChain.releaseIdleBlocks();
    if (mSink) {
        try {
            chooseOutputPixelFormat(*mSink);
        } catch (const ErrorValue&) {
            // The next rebuild makes the same choice and reports it.
        }
    }
    mChanged = true;
}

void ImageSdkRenderChain::Impl::setOutput(std::shared_ptr<Output::IClipSink> sink,
                                          std::shared_ptr<IMemAllocator> allocator)
{
    if (sink && allocator && allocator->platform() != sink->platform()) {
        DALV_THROW(INVALID_ARGUMENT, "inconsistent output platform");
    }
    std::lock_guard sinkLock(mSinkMutex);
    flush();
    if (sink) {
        {
            ConfigLock config(mConfig);
            if (mConfig.isChainComplete()) {
                chooseOutputPixelFormat(*sink);
            }
        }
        mChain.setOutputAllocator(std::move(allocator), static_cast<std::uint8_t>(sink->platform()));
    }
    mSink = std::move(sink);
    mHasSink = static_cast<bool>(mSink);
    mChanged = true;
}

void ImageSdkRenderChain::Impl::staticMetadata(StaticMetadata& out)
{
    ConfigLock config(mConfig);
    if (!mClipMetadata) {
        out = StaticMetadata{};
        return;
    }
    buildOutputMetadata(0, out);
}

void ImageSdkRenderChain::Impl::lastRenderedMetadata(StaticMetadata& out)
{
    std::lock_guard lock(mSinkMutex);
    if (!mOutputMetadata || mChanged) {
        DALV_THROW(INVALID_STATE, "No image rendered yet");
    }
    out = *mOutputMetadata;
}

ImageSdkRenderChain::ImageSdkRenderChain(ImageSdkConfig& config) : mImpl(std::make_unique<Impl>(config)) {}

ImageSdkRenderChain::~ImageSdkRenderChain() = default;

void ImageSdkRenderChain::setClipSource(std::shared_ptr<Input::IClipSource> source)
{
    mImpl->setClipSource(std::move(source));
}

void ImageSdkRenderChain::setOutput(std::shared_ptr<Output::IClipSink> sink, std::shared_ptr<IMemAllocator> allocator)
{
    mImpl->setOutput(std::move(sink), std::move(allocator));
}

void ImageSdkRenderChain::setProcessingDevice(std::uint8_t platform, std::int32_t deviceIndex, void* nativeDevice)
{
    mImpl->setProcessingDevice(platform, deviceIndex, nativeDevice);
}

void ImageSdkRenderChain::setBox(std::uint32_t canvasWidth, std::uint32_t canvasHeight, std::uint32_t imageWidth,
                                 std::uint32_t imageHeight)
{
    mImpl->setBox(canvasWidth, canvasHeight, imageWidth, imageHeight);
}

void ImageSdkRenderChain::setAsyncErrorHandler(std::shared_ptr<IAsyncErrorHandler> handler)
{
    mImpl->setAsyncErrorHandler(std::move(handler));
}

std::shared_ptr<LogSignalTap> ImageSdkRenderChain::logSignalTap() const
{
    return mImpl->logSignalTap();
}

void ImageSdkRenderChain::markChanged()
{
    mImpl->markChanged();
}

void ImageSdkRenderChain::pushRequest(std::uint64_t first, std::uint64_t count, std::int64_t step, std::uint64_t tag)
{
    mImpl->pushRequest(first, count, step, tag);
}

void ImageSdkRenderChain::flush()
{
    mImpl->flush();
}

void ImageSdkRenderChain::wait()
{
    mImpl->wait();
}

void ImageSdkRenderChain::staticMetadata(StaticMetadata& out)
{
    mImpl->staticMetadata(out);
}

void ImageSdkRenderChain::lastRenderedMetadata(StaticMetadata& out)
{
    mImpl->lastRenderedMetadata(out);
}

const StaticMetadata& ImageSdkRenderChain::inputMetadata() const
{
    return mImpl->inputMetadata();
}

} // namespace DalvLib::Sdk
