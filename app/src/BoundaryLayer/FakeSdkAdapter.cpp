#include "BoundaryLayer/FakeSdkAdapter.h"

#include "DalvLib/HostMemBlock.h"
#include "DalvLib/Sdk/JsonForm.h"
#include "Utils/DalvQtErrorValue.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace DalvQt {

namespace {

using DalvLib::Sdk::DebayerMode;
using DalvLib::Sdk::TransferCurve;

// Generated frames are at most this big (8 bytes a pixel); a display rect from a clip can ask for more.
constexpr std::uint64_t kMaxFrameBytes = std::uint64_t{1} << 30;
constexpr std::uint32_t kNoClipWidth = 1920;
constexpr std::uint32_t kNoClipHeight = 1080;

std::uint32_t toUnsigned(std::int64_t value)
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t saturatedDouble(std::uint32_t value)
{
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{value} * 2, std::numeric_limits<std::uint32_t>::max()));
}

bool isGen3(const DalvLib::StaticMetadata& sm)
{
    return sm.processing.imageProcessingModel == DalvLib::Metadata::ImageProcessingModel::ImageProcessingGen3;
}

// "n/d" or "n"; unreadable parts read as 0. A squeeze that is no finite number (a divisor of 0) is 1.
float lensSqueeze(const std::string& text)
{
    const QStringList parts = QString::fromStdString(text).split(QLatin1Char('/'));
    float squeeze = parts[0].toFloat();
    if (parts.size() >= 2)
        squeeze /= parts[1].toFloat();
    return std::isfinite(squeeze) ? squeeze : 1.0f;
}

DalvLib::Sdk::UlvoRawDecoderParameters parametersOf(const DalvLib::StaticMetadata& sm)
{
    DalvLib::Sdk::UlvoRawDecoderParameters p;
    p.transferCurveOverride = sm.color.sceneColorEncoding.sceneColorEncodingTransferCurve;
    if (isGen3(sm)) {
        p.debayer = DalvLib::Sdk::Debayer{DebayerMode::VQD7SW, std::nullopt};
    } else {
        p.debayer = DalvLib::Sdk::Debayer{DebayerMode::VQD5SW, DalvLib::Sdk::Vqd5SwParams{100, 100, 50}};
    }
    p.inputBinning = DalvLib::Sdk::InputBinning::Off;
    const auto& rect = sm.imageSize.displayRect;
    p.inputCrop = DalvLib::Sdk::InputCrop{
        toUnsigned(rect.width), toUnsigned(rect.height), toUnsigned(rect.left), toUnsigned(rect.top)};
    p.outputScaling = DalvLib::Sdk::OutputScaling{toUnsigned(rect.width), toUnsigned(rect.height)};
    const auto& reversal = sm.sensorState.imageReversal;
    p.applyFlip = reversal.horizontal.has_value() && *reversal.horizontal != 0;
    p.applyFlop = reversal.vertical.has_value() && *reversal.vertical != 0;
    if (const auto& texture = sm.texture.textureGen1) {
        DalvLib::Sdk::TextureGen1Override t;
        t.noiseReductionModeOverride = texture->textureGen1NoiseReduction.noiseReductionMode;
        if (const auto& strength = texture->textureGen1NoiseReduction.noiseReductionStrength)
            t.noiseReductionStrengthOverride = static_cast<float>(*strength);
        t.sharpnessOverride = static_cast<float>(texture->textureGen1Sharpening.textureGen1Sharpness);
        t.detailOverride = static_cast<float>(texture->textureGen1Sharpening.textureGen1Detail);
        p.textureGen1Override = t;
    }
    const auto& lens = sm.descriptiveMetadataSets.lensDevice;
    p.lensSqueezeOverride = lens && lens->lensSqueezeFactor ? lensSqueeze(*lens->lensSqueezeFactor) : 1.0f;
    p.fitAspectMode = DalvLib::Sdk::FitAspectMode::None;
    return p;
}

template <typename T>
DalvLib::Sdk::NumericConstraint<T> range(T minValue, T maxValue, std::optional<T> defaultValue = std::nullopt)
{
    return {defaultValue, minValue, maxValue};
}

void fillRawConstraints(DalvLib::Sdk::UlvoRawDecoderConstraints& k, const DalvLib::StaticMetadata& sm, bool hasClip)
{
    if (isGen3(sm)) {
        k.debayer.mode.entries = {DebayerMode::VQD7HW, DebayerMode::VQD7SW, DebayerMode::Proxy4x4};
    } else {
        k.debayer.mode.entries = {
            DebayerMode::VQD5HW, DebayerMode::VQD5SW, DebayerMode::VQD7HW, DebayerMode::VQD7SW, DebayerMode::Proxy4x4};
    }
    k.debayer.mode.defaultIdx = 1;
    k.debayer.vqd5SwParams = DalvLib::Sdk::Vqd5SwParamsConstraints{
        range<std::uint32_t>(0, 100, 100), range<std::uint32_t>(0, 100, 100), range<std::uint32_t>(0, 100, 50)};
    DalvLib::Sdk::TextureGen1OverrideConstraints texture;
    texture.noiseReductionStrengthOverride = range(1.0f, 3.5f, std::optional<float>(2.5f));
    texture.sharpnessOverride = range(-5.0f, 5.0f);
    texture.detailOverride = range(-5.0f, 5.0f);
    k.textureGen1Override = texture;
    const bool offersTonra3
        = !hasClip || sm.color.sceneColorEncoding.sceneColorEncodingTransferCurve == TransferCurve::Tonra3;
    k.transferCurveOverride.entries
        = offersTonra3 ? std::vector{TransferCurve::Tonra3, TransferCurve::Tonra4} : std::vector{TransferCurve::Tonra4};
    k.transferCurveOverride.defaultIdx = 0;
    k.inputBinning.entries
        = {DalvLib::Sdk::InputBinning::Off, DalvLib::Sdk::InputBinning::Bin2x2, DalvLib::Sdk::InputBinning::Bin4x4};
    k.inputBinning.defaultIdx = 0;
}

void fillCommonConstraints(DalvLib::Sdk::DecoderConstraints& k, const DalvLib::Sdk::DecoderParameters& candidate,
    std::uint32_t width, std::uint32_t height)
{
    k.applyFlip.defaultValue = false;
    k.applyFlop.defaultValue = false;
    k.colorTemperatureOverride.minValue = 2000;
    k.colorTemperatureOverride.maxValue = 11000;
    k.tintOverride.minValue = -16.0f;
    k.tintOverride.maxValue = 16.0f;
    k.exposureIndexOverride.minValue = 160;
    k.exposureIndexOverride.maxValue = 6400;
    k.inputCrop.displayWidthOverride.minValue = 10;
    k.inputCrop.displayWidthOverride.maxValue = width;
    k.inputCrop.displayHeightOverride.minValue = 10;
    k.inputCrop.displayHeightOverride.maxValue = height;
    std::uint32_t cropWidth = width;
    std::uint32_t cropHeight = height;
    if (candidate.inputCrop) {
        cropWidth = candidate.inputCrop->displayWidthOverride;
        cropHeight = candidate.inputCrop->displayHeightOverride;
        const auto halfSlack = [](std::uint32_t whole, std::uint32_t part) {
            return static_cast<std::int32_t>(std::clamp<std::int64_t>((std::int64_t{whole} - std::int64_t{part}) / 2,
                std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
        };
        k.inputCrop.displayXOffsetOverride.minValue = 0;
        k.inputCrop.displayXOffsetOverride.maxValue = halfSlack(width, cropWidth);
        k.inputCrop.displayYOffsetOverride.minValue = 0;
        k.inputCrop.displayYOffsetOverride.maxValue = halfSlack(height, cropHeight);
    }
    k.outputScaling.targetWidth.minValue = cropWidth / 8;
    k.outputScaling.targetWidth.maxValue = saturatedDouble(cropWidth);
    k.outputScaling.targetHeight.minValue = cropHeight / 8;
    k.outputScaling.targetHeight.maxValue = saturatedDouble(cropHeight);
}

template <typename T> void clampInto(std::optional<T>& value, const DalvLib::Sdk::NumericConstraint<T>& limits)
{
    if (value)
        value = std::clamp(*value, limits.minValue, limits.maxValue);
}

template <typename T> bool outside(T value, const DalvLib::Sdk::NumericConstraint<T>& limits)
{
    return value < limits.minValue || value > limits.maxValue;
}

void correctRaw(DalvLib::Sdk::UlvoRawDecoderParameters& p, const DalvLib::Sdk::UlvoRawDecoderConstraints& k)
{
    if (p.debayer) {
        if (p.debayer->mode != DebayerMode::VQD5SW) {
            p.debayer->vqd5SwParams.reset();
        } else if (const auto& ranges = k.debayer.vqd5SwParams) {
            if (p.debayer->vqd5SwParams) {
                auto& fine = *p.debayer->vqd5SwParams;
                fine.finetuneRed = std::min(fine.finetuneRed, ranges->finetuneRed.maxValue);
                fine.finetuneGreen = std::min(fine.finetuneGreen, ranges->finetuneGreen.maxValue);
                fine.finetuneBlue = std::min(fine.finetuneBlue, ranges->finetuneBlue.maxValue);
            } else {
                p.debayer->vqd5SwParams = DalvLib::Sdk::Vqd5SwParams{ranges->finetuneRed.defaultValue.value_or(0),
                    ranges->finetuneGreen.defaultValue.value_or(0), ranges->finetuneBlue.defaultValue.value_or(0)};
            }
        }
    }
    if (p.textureGen1Override && k.textureGen1Override) {
        clampInto(p.textureGen1Override->detailOverride, k.textureGen1Override->detailOverride);
        clampInto(p.textureGen1Override->noiseReductionStrengthOverride,
            k.textureGen1Override->noiseReductionStrengthOverride);
        clampInto(p.textureGen1Override->sharpnessOverride, k.textureGen1Override->sharpnessOverride);
    }
}

[[noreturn]] void throwOtherKind(const char* message)
{
    const Result result(ErrorCode::INVALID_STATE, message, __FILE__, __LINE__,
        std::string("Throw an DalvQt ") + errorCodeName(static_cast<int>(ErrorCode::INVALID_STATE)));
    qDebug() << result;
    throw DalvQtErrorValue(result);
}

} // namespace

FakeSdkAdapter::FakeSdkAdapter(QObject* parent)
    : QObject(parent)
    , mRenderThread([this] { renderThread(); })
{
}

FakeSdkAdapter::~FakeSdkAdapter()
{
    stopRendering();
    try {
        {
            std::lock_guard lock(mMutex);
            mQuit = true;
        }
        mChanged.notify_all();
        mRenderThread.join();
    } catch (...) {
        qDebug() << "Unknown error in ~FakeSdkAdapter";
    }
}

void FakeSdkAdapter::setClipSource(std::shared_ptr<DalvLib::Input::IClipSource> source)
{
    reset();
    if (!source)
        return;
    DalvLib::StaticMetadata sm = source->getStaticMetadata();
    const auto parameters = parametersOf(sm);
    std::lock_guard lock(mMutex);
    mStaticMetadata = std::move(sm);
    mClipName = QString::fromUtf8(source->getPath().data(), static_cast<qsizetype>(source->getPath().size()));
    mFrameWidth = parameters.outputScaling->targetWidth;
    mFrameHeight = parameters.outputScaling->targetHeight;
}

std::unique_ptr<DalvLib::Sdk::DecoderParameters> FakeSdkAdapter::currentDecoderParameters()
{
    std::lock_guard lock(mMutex);
    return std::make_unique<DalvLib::Sdk::UlvoRawDecoderParameters>(parametersOf(mStaticMetadata));
}

bool FakeSdkAdapter::validateDecoderParameters(
    DalvLib::Sdk::DecoderParameters& candidate, DalvLib::Sdk::DecoderConstraints& constraints)
{
    auto* raw = candidate.asUlvoRaw();
    auto* core = candidate.asUlvoCore();
    // As the render front end: the corrections of one decoder kind need that kind's constraints.
    if (raw && !constraints.asUlvoRaw())
        throwOtherKind("Error fixing SDK parameters: constraints are no ULVORAW constraints");
    if (core && !constraints.asUlvoCore())
        throwOtherKind("Error fixing SDK parameters: constraints are no ULVOCORE constraints");

    const std::unique_ptr<DalvLib::Sdk::DecoderParameters> original = candidate.clone();
    DalvLib::StaticMetadata sm;
    bool hasClip = false;
    {
        std::lock_guard lock(mMutex);
        sm = mStaticMetadata;
        hasClip = !mClipName.isEmpty();
    }

    if (auto* rawConstraints = constraints.asUlvoRaw()) {
        fillRawConstraints(*rawConstraints, sm, hasClip);
    } else if (auto* coreConstraints = constraints.asUlvoCore()) {
        coreConstraints->proxyMode.entries
            = {DalvLib::Sdk::UlvoCoreProxyMode::None, DalvLib::Sdk::UlvoCoreProxyMode::FullBase};
        coreConstraints->proxyMode.defaultIdx = 0;
    }
    const std::uint32_t width = hasClip ? toUnsigned(sm.imageSize.displayRect.width) : kNoClipWidth;
    const std::uint32_t height = hasClip ? toUnsigned(sm.imageSize.displayRect.height) : kNoClipHeight;
    fillCommonConstraints(constraints, candidate, width, height);

    clampInto(candidate.colorTemperatureOverride, constraints.colorTemperatureOverride);
    clampInto(candidate.tintOverride, constraints.tintOverride);
    if (raw)
        correctRaw(*raw, *constraints.asUlvoRaw());
    if (candidate.outputScaling
        && (outside(candidate.outputScaling->targetWidth, constraints.outputScaling.targetWidth)
            || outside(candidate.outputScaling->targetHeight, constraints.outputScaling.targetHeight))) {
        candidate.outputScaling = candidate.inputCrop
            ? DalvLib::Sdk::OutputScaling{candidate.inputCrop->displayWidthOverride,
                candidate.inputCrop->displayHeightOverride}
            : DalvLib::Sdk::OutputScaling{width, height};
    }

    if (raw)
        return *raw == *original->asUlvoRaw();
    if (core)
        return *core == *original->asUlvoCore();
    return false;
}

QString FakeSdkAdapter::clipName()
{
    std::lock_guard lock(mMutex);
    return mClipName;
}

void FakeSdkAdapter::setDecoderParameters(const DalvLib::Sdk::DecoderParameters& parameters)
{
    auto copy = parameters.clone();
    std::lock_guard lock(mMutex);
    mLastDecoderParameters = std::move(copy);
}

std::unique_ptr<DalvLib::Sdk::DecoderParameters> FakeSdkAdapter::lastDecoderParameters()
{
    std::lock_guard lock(mMutex);
    return mLastDecoderParameters ? mLastDecoderParameters->clone() : nullptr;
}

void FakeSdkAdapter::reset()
{
    {
        std::lock_guard lock(mMutex);
        mClipName.clear();
        mLastDecoderParameters.reset();
        mStaticMetadata = DalvLib::StaticMetadata{};
    }
    clearLookDescriptor();
}

bool FakeSdkAdapter::isConfigured()
{
    std::lock_guard lock(mMutex);
    return !mClipName.isEmpty();
}

bool FakeSdkAdapter::isChainComplete()
{
    return true;
}

void FakeSdkAdapter::setLookDescriptor(const DalvLib::Sdk::LookDescriptor& look)
{
    std::lock_guard lock(mLookMutex);
    mCurrentLook = look;
}

bool FakeSdkAdapter::validateLookDescriptor(const DalvLib::Sdk::LookDescriptor&)
{
    return true;
}

void FakeSdkAdapter::clearLookDescriptor()
{
    std::lock_guard lock(mLookMutex);
    mCurrentLook.reset();
}

std::optional<DalvLib::Sdk::LookDescriptor> FakeSdkAdapter::lookDescriptor()
{
    std::lock_guard lock(mLookMutex);
    return mCurrentLook;
}

void FakeSdkAdapter::staticMetadata(DalvLib::StaticMetadata& out)
{
    {
        std::lock_guard lock(mMutex);
        out = mStaticMetadata;
    }
    out.application.pixelFormat = DalvLib::PixelFormat::RgbaUShortInterleaved;
}

void FakeSdkAdapter::lastImageMetadata(DalvLib::StaticMetadata& out)
{
    staticMetadata(out);
}

DalvLib::Sdk::LookDescriptor FakeSdkAdapter::inputMetadata()
{
    return {};
}

std::optional<DalvLib::Sdk::LookDescriptor> FakeSdkAdapter::loadLookFile(const QString& path)
{
    if (QFile::exists(path))
        return DalvLib::Sdk::LookDescriptor{};
    return std::nullopt;
}

bool FakeSdkAdapter::validateLookDescriptorOrReset(const DalvLib::Sdk::LookDescriptor&, DalvLib::Sdk::LookConstraints&)
{
    return true;
}

void FakeSdkAdapter::logChainState() { }

void FakeSdkAdapter::setAsyncErrorHandler(std::shared_ptr<DalvLib::IAsyncErrorHandler>) { }

void FakeSdkAdapter::selectGpuDevice(std::uint8_t, int, void*) { }

void FakeSdkAdapter::setTargetSink(
    std::shared_ptr<DalvLib::Output::IClipSink> sink, std::shared_ptr<DalvLib::IMemAllocator>)
{
    std::lock_guard lock(mMutex);
    mTargetSink = std::move(sink);
}

void FakeSdkAdapter::render(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t, std::uint64_t request)
{
    {
        std::lock_guard lock(mMutex);
        mPending = Request{startFrame, frameCount, request};
        mStop.store(true, std::memory_order_release);
    }
    mChanged.notify_all();
}

void FakeSdkAdapter::stopRendering()
{
    std::lock_guard lock(mMutex);
    mPending.reset();
    mStop.store(true, std::memory_order_release);
    mPhase = 0.0;
}

void FakeSdkAdapter::waitForRendering()
{
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [this] { return !mBusy && !mPending; });
}

void FakeSdkAdapter::renderThread()
{
    std::unique_lock lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [this] { return mQuit || mPending.has_value(); });
        if (mQuit)
            return;
        const Request request = *mPending;
        mPending.reset();
        mBusy = true;
        mStop.store(false, std::memory_order_release);
        lock.unlock();
        try {
            renderRequest(request);
        } catch (const std::exception& e) {
            qDebug() << "FakeSdkAdapter: rendering failed:" << e.what();
        } catch (...) {
            qDebug() << "FakeSdkAdapter: rendering failed.";
        }
        lock.lock();
        mBusy = false;
        mChanged.notify_all();
    }
}

void FakeSdkAdapter::renderRequest(const Request& request)
{
    if (request.frameCount == 0)
        return;
    if (request.frameCount == 1) {
        const std::uint64_t draw = QRandomGenerator::global()->generate();
        {
            std::lock_guard lock(mMutex);
            mRedValue = static_cast<std::uint16_t>((draw * 65535) >> 32);
        }
        renderFrame(request.startFrame, request.tag);
        return;
    }
    for (std::uint64_t i = 0; i < request.frameCount; ++i) {
        renderFrame(request.startFrame + i, request.tag);
        if (mStop.load(std::memory_order_acquire))
            return;
    }
}

void FakeSdkAdapter::renderFrame(std::uint64_t frameNumber, std::uint64_t tag)
{
    std::shared_ptr<DalvLib::Output::IClipSink> sink;
    DalvLib::StaticMetadata sm;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    {
        std::lock_guard lock(mMutex);
        if (!mTargetSink || mClipName.isEmpty() || mFrameWidth == 0 || mFrameHeight == 0)
            return;
        sink = mTargetSink;
        sm = mStaticMetadata;
        width = mFrameWidth;
        height = mFrameHeight;
        red = mRedValue;
        green = static_cast<std::uint16_t>((std::sin(mPhase * 0.5) + 1.0) * 0.5 * 65535.0);
        mPhase += 0.3;
    }
    const std::uint64_t rowBytes = std::uint64_t{width} * 8;
    if (rowBytes * height > kMaxFrameBytes) {
        qDebug() << "FakeSdkAdapter: no frame of" << width << "x" << height << "pixels";
        return;
    }

    std::vector<std::uint8_t>& buffer = mFrameBuffers[frameNumber % mFrameBuffers.size()];
    buffer.resize(rowBytes * height);
    const std::uint16_t pixel[4] = {red, green, 65535, 65535};
    for (std::uint32_t x = 0; x < width; ++x)
        std::memcpy(buffer.data() + std::size_t{x} * sizeof(pixel), pixel, sizeof(pixel));
    for (std::uint32_t y = 1; y < height; ++y)
        std::memcpy(buffer.data() + y * rowBytes, buffer.data(), rowBytes);

    auto block = std::make_shared<DalvLib::HostMemBlock>(buffer.data(), buffer.size());
    DalvLib::DynamicMetadata dm;
    dm.frameNo = frameNumber;
    dm.renderRequest = tag;
    sink->push(frameNumber, std::move(block), {}, dm, sm);
}

} // namespace DalvQt
