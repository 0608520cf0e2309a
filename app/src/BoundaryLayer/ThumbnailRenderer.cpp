#include "BoundaryLayer/ThumbnailRenderer.h"

#include "BoundaryLayer/DalvLibUtils.h"
#include "BoundaryLayer/ThumbnailSink.h"
#include "DalvLib/Look/LookFiles.h"
#include "DalvLib/Transform/ImageSdkRenderer.h"
#include "Utils/FileUtils.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>

#include <exception>
#include <variant>

namespace DalvQt {

namespace {

constexpr int kThumbnailWidth = 100;
constexpr int kThumbnailHeight = 69;

const char* curveName(LookExampleClipSource::Example example)
{
    return example == LookExampleClipSource::Example::Tonra3 ? "Tonra3" : "Tonra4";
}

std::uint8_t libraryPlatform(const GpuDevice& device)
{
    return static_cast<std::uint8_t>(DalvLibUtils::toLibraryPlatform(device.platform()));
}

} // namespace

QImage ThumbnailRenderer::fitThumbnail(const QImage& frame)
{
    QImage scaled
        = frame.scaled(kThumbnailWidth, kThumbnailHeight, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (scaled.width() > kThumbnailWidth || scaled.height() > kThumbnailHeight)
        scaled = scaled.copy((scaled.width() - kThumbnailWidth) / 2, (scaled.height() - kThumbnailHeight) / 2,
            kThumbnailWidth, kThumbnailHeight);
    return scaled;
}

ThumbnailRenderer::ThumbnailRenderer(QObject* parent)
    : QObject(parent)
    , mCurrentDevice(GpuDevice::cpu())
{
}

ThumbnailRenderer::~ThumbnailRenderer()
{
    for (auto* renderer : {mTonra4Renderer.get(), mTonra3Renderer.get()}) {
        if (!renderer)
            continue;
        try {
            renderer->flush();
            renderer->wait();
        } catch (const std::exception& e) {
            qWarning().noquote() << "ThumbnailRenderer: exception while stopping a renderer:" << e.what();
        }
    }
}

void ThumbnailRenderer::warmUp()
{
    std::call_once(mWarmUp, [this] { setUp(); });
}

void ThumbnailRenderer::setUp()
{
    mSink = std::make_shared<Detail::ThumbnailSink>();
    const std::uint8_t platform = libraryPlatform(mCurrentDevice);
    createExampleRenderer(LookExampleClipSource::Example::Tonra4, mTonra4Renderer, platform, mCurrentDevice.index(),
        mCurrentDevice.nativeHandle());
    createExampleRenderer(LookExampleClipSource::Example::Tonra3, mTonra3Renderer, platform, mCurrentDevice.index(),
        mCurrentDevice.nativeHandle());
}

void ThumbnailRenderer::createExampleRenderer(LookExampleClipSource::Example example,
    std::unique_ptr<DalvLib::Sdk::ImageSdkRenderer>& slot, std::uint8_t platform, int index, void* nativeDevice)
{
    try {
        auto source = std::make_shared<LookExampleClipSource>(example);
        slot = std::make_unique<DalvLib::Sdk::ImageSdkRenderer>();
        slot->setClipSource(std::move(source));
        slot->setOutput(mSink, nullptr);
        slot->setProcessingDevice(platform, index, nativeDevice);
        qDebug().noquote() << "warmUp:" << curveName(example) << "renderer created from example image";
    } catch (const std::exception& e) {
        qWarning().noquote() << "warmUp: Exception during" << curveName(example) << "setup:" << e.what();
        slot.reset();
    }
}

void ThumbnailRenderer::selectDevice(const GpuDevice& device)
{
    if (device == mCurrentDevice)
        return;
    for (auto* renderer : {mTonra4Renderer.get(), mTonra3Renderer.get()})
        if (renderer && renderer->isConfigured())
            renderer->setProcessingDevice(libraryPlatform(device), device.index(), device.nativeHandle());
    mCurrentDevice = device;
}

QImage ThumbnailRenderer::renderThumbnail(const QString& lookFilePath, const GpuDevice& device)
{
    if (lookFilePath.isEmpty())
        return {};
    const QFileInfo file(lookFilePath);
    if (!file.isFile())
        return {};
    const QString suffix = file.suffix().toLower();
    if (suffix != QLatin1String("qvk4") && suffix != QLatin1String("qvk4c") && suffix != QLatin1String("zorv"))
        return {};

    DalvLib::Sdk::LookDescriptor look;
    try {
        const std::vector<std::uint8_t> bytes = FileUtils::readFileBytes(lookFilePath.toStdString());
        look = DalvLib::Look::parseUlvoLook(bytes.data(), bytes.size());
    } catch (const std::exception& e) {
        qWarning().noquote() << "renderThumbnail: exception parsing look file:" << e.what();
        return {};
    } catch (...) {
        qWarning().noquote() << "renderThumbnail: non-std exception parsing look file";
        return {};
    }

    // Looks written with source and target equal may still hold the display transform they were made
    // with (the maker's look exported with a grade): the picture ends where that transform ends.
    for (const DalvLib::Sdk::LookOperator& op : look.operators) {
        const auto* transform = std::get_if<DalvLib::Sdk::ColorSpaceTransform>(&op);
        if (const auto* target = transform ? std::get_if<DalvLib::Sdk::ColorSpace>(transform) : nullptr) {
            look.targetColorSpace = *target;
            break;
        }
    }

    warmUp();
    const QMutexLocker lock(&mMutex);
    DalvLib::Sdk::ImageSdkRenderer* renderer
        = suffix == QLatin1String("zorv") ? mTonra3Renderer.get() : mTonra4Renderer.get();
    try {
        selectDevice(device);
        if (!renderer || !renderer->isConfigured() || !mSink) {
            qWarning().noquote() << "renderThumbnail: renderer not available or not configured";
            return {};
        }
        renderer->setLookDescriptor(look);
        mSink->resetImage();
        renderer->pushRequest(0, 1, 1);
        renderer->wait();
        const QImage frame = mSink->image();
        return frame.isNull() ? QImage() : fitThumbnail(frame);
    } catch (const std::exception& e) {
        qWarning().noquote() << "renderThumbnail: exception:" << e.what();
    } catch (...) {
        qWarning().noquote() << "renderThumbnail: non-std exception during render";
    }
    return {};
}

} // namespace DalvQt
