/*
 * Wraps the render front end so that its failures reach callers as DalvQtErrorValue, mostly by way
 * of translated(). Clip name, configured flag and last decoder parameters describe the current
 * chain: they are set after the front end accepts a change and cleared by reset(). A new clip
 * resets a configured chain before its source is installed. Render requests, device and sink go to
 * the front end without touching that state.
 */
#include "BoundaryLayer/SdkAdapter.h"

#include "BoundaryLayer/ImageSdkFrontEnd.h"
#include "DalvLib/Look/LookFiles.h"
#include "Utils/FileUtils.h"

#include <QDebug>

namespace DalvQt {

namespace {
constexpr std::string_view kResetHint = "Reset SdkAdapter.";
}

// Runs the call and returns its result unchanged. The codes map chooses the error code for the
// listed library results, for example INVALID_STATE becomes DALVLIB_IMAGESDK_CONFIGURE_ERROR in
// setClipSource. With nullopt the translated error is rethrown as it is; with SecondStage{} it is
// logged again without a hint and the logged result is thrown.
template <typename Call>
decltype(auto) SdkAdapter::translated(const LibraryCodeMap& codes, std::optional<SecondStage> second, Call&& call)
{
    try {
        return translateLibraryCall(codes, __FILE__, __LINE__, std::forward<Call>(call));
    } catch (const DalvQtErrorValue& e) {
        if (!second)
            throw;
        const Result handled = logHandled(e, second->hint, __FILE__, __LINE__);
        // The reset comes before the throw, so the caller that catches the error already finds an
        // unconfigured adapter. reset() takes both mutexes, so a call that asks for it must hold
        // neither.
        if (second->reset)
            reset();
        throw DalvQtErrorValue(handled);
    }
}

SdkAdapter::SdkAdapter(QObject* parent) : SdkAdapter(std::make_unique<ImageSdkFrontEnd>(), parent) {}

SdkAdapter::SdkAdapter(std::unique_ptr<IRenderFrontEnd> renderer, QObject* parent)
    : QObject(parent), mRenderer(std::move(renderer))
{
}

SdkAdapter::~SdkAdapter()
{
    // An exception leaving a destructor would end the program, so all are caught. Waiting in the
    // body keeps the members alive until the front end is done.
    try {
        mRenderer->flush();
        mRenderer->wait();
    } catch (const std::exception& e) {
        qDebug() << "SdkAdapter: waiting for the render chain failed:" << e.what();
    } catch (...) {
        qDebug() << "SdkAdapter: waiting for the render chain failed.";
    }
}

void SdkAdapter::setClipSource(std::shared_ptr<DalvLib::Input::IClipSource> source)
{
    const std::string_view path = source->getPath();
    const QString name = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    {
        // The lock ends with this block because reset() below takes the same mutex. An equal path
        // means the clip is already set and nothing is done; after a failure the cleared name lets
        // the same clip be tried again.
        std::lock_guard lock(mClipNameMutex);
        if (name == mClipName)
            return;
    }
    if (mConfigured.load(std::memory_order_acquire))
        reset();
    translated({{DalvLib::ResultCode::INVALID_STATE, ErrorCode::DALVLIB_IMAGESDK_CONFIGURE_ERROR}},
               SecondStage{kResetHint, true}, [&] {
                   mRenderer->setClipSource(source);
                   {
                       // Stored only once the front end has taken the source. The block also
                       // releases the lock before the front end is called again.
                       std::lock_guard lock(mClipNameMutex);
                       mClipName = name;
                   }
                   // The front end decides whether the chain is now configured. If it says no, the
                   // next clip skips the reset.
                   mConfigured.store(mRenderer->isConfigured(), std::memory_order_release);
               });
}

std::unique_ptr<DalvLib::Sdk::DecoderParameters> SdkAdapter::currentDecoderParameters()
{
    // The parameters come from the front end, unlike lastDecoderParameters, which returns a copy
    // of those last accepted through setDecoderParameters.
    return translated(
        {{DalvLib::ResultCode::INVALID_STATE, ErrorCode::DALVLIB_IMAGESDK_ULVORAW_OPERATION_NOT_SUPPORTED}},
        SecondStage{kResetHint, true}, [&] { return mRenderer->decoderParameters(); });
}

bool SdkAdapter::validateDecoderParameters(DalvLib::Sdk::DecoderParameters& candidate,
                                           DalvLib::Sdk::DecoderConstraints& constraints)
{
    return translated({{DalvLib::ResultCode::INVALID_STATE, ErrorCode::INVALID_STATE}},
                      SecondStage{"SdkAdapter unable to validate provided decoder params. No local fix attempted."},
                      [&] { return mRenderer->validateDecoderParameters(candidate, constraints); });
}

QString SdkAdapter::clipName()
{
    std::lock_guard lock(mClipNameMutex);
    return mClipName;
}

void SdkAdapter::setDecoderParameters(const DalvLib::Sdk::DecoderParameters& parameters)
{
    std::lock_guard lock(mMutex);
    // This stage must not ask for a reset: reset() locks mMutex, which is held here and is not
    // recursive.
    translated(
        {{DalvLib::ResultCode::INVALID_STATE, ErrorCode::DALVLIB_IMAGESDK_ULVORAW_OPERATION_NOT_SUPPORTED}},
        SecondStage{"Discard invalid DecoderParameters and keep the last valid parameters active."},
        [&] { mRenderer->setDecoderParameters(parameters); });
    // Reached only when the front end accepted the parameters, so rejected ones never replace the
    // stored copy. Holding the lock across both steps keeps two callers from storing in a
    // different order than they applied.
    mLastDecoderParameters = parameters.clone();
}

std::unique_ptr<DalvLib::Sdk::DecoderParameters> SdkAdapter::lastDecoderParameters()
{
    std::lock_guard lock(mMutex);
    return mLastDecoderParameters ? mLastDecoderParameters->clone() : nullptr;
}

// The front end goes first, so if it throws, name, flag and parameters stay as they were. The two
// locks are taken one after the other, never nested.
void SdkAdapter::reset()
{
    mRenderer->reset();
    {
        std::lock_guard lock(mClipNameMutex);
        mClipName = QString();
    }
    std::lock_guard lock(mMutex);
    mConfigured.store(false, std::memory_order_release);
    mLastDecoderParameters.reset();
}

// The acquire load pairs with the release stores in setClipSource and reset.
bool SdkAdapter::isConfigured() { return mConfigured.load(std::memory_order_acquire); }

bool SdkAdapter::isChainComplete() { return mRenderer->isChainComplete(); }

void SdkAdapter::setLookDescriptor(const DalvLib::Sdk::LookDescriptor& look)
{
    translated({{DalvLib::ResultCode::INVALID_STATE, ErrorCode::INVALID_ARGUMENT}},
               SecondStage{"Discard invalid LookDescriptor and keep the last valid LookDescriptor active."},
               [&] { mRenderer->setLookDescriptor(look); });
}

// The constraints are dropped and a failure leaves the chain alone; validateLookDescriptorOrReset
// hands them out and resets on failure.
bool SdkAdapter::validateLookDescriptor(const DalvLib::Sdk::LookDescriptor& look)
{
    return translated({}, SecondStage{}, [&] {
        DalvLib::Sdk::LookConstraints constraints;
        return mRenderer->validateLookDescriptor(look, constraints);
    });
}

void SdkAdapter::clearLookDescriptor() { mRenderer->clearLookDescriptor(); }

std::optional<DalvLib::Sdk::LookDescriptor> SdkAdapter::lookDescriptor() { return mRenderer->lookDescriptor(); }

void SdkAdapter::staticMetadata(DalvLib::StaticMetadata& out)
{
    translated({}, SecondStage{}, [&] { mRenderer->staticMetadata(out); });
}

void SdkAdapter::lastImageMetadata(DalvLib::StaticMetadata& out)
{
    translated({}, SecondStage{}, [&] { mRenderer->lastRenderedMetadata(out); });
}

DalvLib::Sdk::LookDescriptor SdkAdapter::inputMetadata()
{
    return translated({}, SecondStage{}, [&] { return mRenderer->inputMetadata(); });
}

std::optional<DalvLib::Sdk::LookDescriptor> SdkAdapter::loadLookFile(const QString& path)
{
    // Reading and parsing share one translated call, so a translated failure of either gives
    // nullopt. The active look is not touched; the caller applies the result with
    // setLookDescriptor.
    try {
        return translateLibraryCall({}, __FILE__, __LINE__, [&] {
            const std::vector<std::uint8_t> bytes = FileUtils::readFileBytes(path.toStdString());
            return DalvLib::Look::parseUlvoLook(bytes.data(), bytes.size());
        });
    } catch (const DalvQtErrorValue& e) {
        qDebug() << "Failed to parse look file:" << path << "-" << e.message();
        return std::nullopt;
    }
}

bool SdkAdapter::validateLookDescriptorOrReset(const DalvLib::Sdk::LookDescriptor& look,
                                               DalvLib::Sdk::LookConstraints& constraints)
{
    return translated({}, SecondStage{kResetHint, true},
                      [&] { return mRenderer->validateLookDescriptor(look, constraints); });
}

void SdkAdapter::logChainState()
{
    translated({}, std::nullopt, [&] { mRenderer->logChainState(); });
}

void SdkAdapter::setAsyncErrorHandler(std::shared_ptr<DalvLib::IAsyncErrorHandler> handler)
{
    mRenderer->setAsyncErrorHandler(std::move(handler));
}

void SdkAdapter::selectGpuDevice(std::uint8_t platform, int deviceIndex, void* nativeDevice)
{
    translated({}, SecondStage{}, [&] { mRenderer->setProcessingDevice(platform, deviceIndex, nativeDevice); });
}

void SdkAdapter::setTargetSink(std::shared_ptr<DalvLib::Output::IClipSink> sink,
                               std::shared_ptr<DalvLib::IMemAllocator> allocator)
{
    translated({}, SecondStage{}, [&] { mRenderer->setOutput(sink, allocator); });
}

void SdkAdapter::render(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize,
                        std::uint64_t request)
{
    translated({}, SecondStage{}, [&] { mRenderer->pushRequest(startFrame, frameCount, stepSize, request); });
}

// Flushes without waiting; call waitForRendering afterwards when the chain must be idle, the order
// the destructor uses.
void SdkAdapter::stopRendering() { mRenderer->flush(); }

void SdkAdapter::waitForRendering()
{
    translated({}, std::nullopt, [&] { mRenderer->wait(); });
}

std::shared_ptr<DalvLib::Sdk::LogSignalTap> SdkAdapter::logSignalTap() const
{
    // The front end is made once, with the adapter, and keeps its tap for its life.
    return mRenderer ? mRenderer->logSignalTap() : nullptr;
}

} // namespace DalvQt
