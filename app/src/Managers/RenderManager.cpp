#include "Managers/RenderManager.h"

#include "BoundaryLayer/RenderChainHandler.h"
#include "BoundaryLayer/SettingsParameterizer.h"
#include "Utils/DalvQtErrorValue.h"

#include <QDebug>
#include <QMetaObject>

#include <exception>
#include <string>

RenderManager::RenderManager(DalvQt::RenderChainHandler* renderChainHandler,
    DalvQt::SettingsParameterizer* settingsParameterizer, QObject* parent)
    : QObject(parent)
    , mRenderChainHandler(renderChainHandler)
    , mSettingsParameterizer(settingsParameterizer)
{
    // The parameterizer emits on its worker thread: the slot runs queued on this object's thread.
    connect(mSettingsParameterizer, &DalvQt::SettingsParameterizer::newParametrization, this,
        &RenderManager::onNewParametrization, Qt::AutoConnection);
    connect(mSettingsParameterizer, &DalvQt::SettingsParameterizer::parametrizationFailed, this,
        &RenderManager::onParametrizationFailed, Qt::AutoConnection);
}

void RenderManager::onRenderFrames(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize)
{
    const Request request{startFrame, frameCount, stepSize};
    if (mAwaitingClipSettings || mSettingsParameterizer->isParametrizationPending()) {
        mHeld = request;
        return;
    }
    render(request);
}

void RenderManager::onStopRendering()
{
    mRenderChainHandler->stopRendering();
}

void RenderManager::onClipSettingsUpdated(const ClipSettingsModel* settings)
{
    mSettingsParameterizer->onClipSettingsUpdated(settings);
}

void RenderManager::onLookModelUpdated(const LookModel* lookModel)
{
    mSettingsParameterizer->onLookModelUpdated(lookModel);
}

void RenderManager::onSelectedGpuDeviceChanged(GpuDevice gpuDevice)
{
    if (mGpuDevice == gpuDevice)
        return;
    QString reason = setUpDevice(gpuDevice);
    if (reason.isEmpty())
        return;
    qWarning().noquote() << "GPU device" << gpuDevice.displayName() << "could not be set up:" << reason;
    GpuDevice kept = mGpuDevice.value_or(GpuDevice::cpu());
    mGpuDevice.reset();
    if (const QString again = setUpDevice(kept); !again.isEmpty()) {
        qWarning().noquote() << "GPU device" << kept.displayName() << "could not be set up again:" << again;
        kept = GpuDevice::noDevice();
    }
    // Told once the selection has finished, so listeners may change the selection back.
    QMetaObject::invokeMethod(
        this, [this, gpuDevice, kept, reason] { emit gpuDeviceRefused(gpuDevice, kept, reason); },
        Qt::QueuedConnection);
}

QString RenderManager::setUpDevice(const GpuDevice& device)
{
    try {
        mRenderChainHandler->onSelectedGpuDeviceChanged(device);
        mGpuDevice = device;
        return {};
    } catch (const DalvQt::DalvQtErrorValue& error) {
        const QString reason = QString::fromStdString(std::string(error.message()));
        return reason.isEmpty() ? QStringLiteral("unknown error") : reason;
    } catch (const std::exception& error) {
        const QString reason = QString::fromUtf8(error.what());
        return reason.isEmpty() ? QStringLiteral("unknown error") : reason;
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void RenderManager::onActiveClipInfoChanged(const IClipInfo* clip)
{
    if (clip == nullptr || mAwaitingClipSettings)
        return;
    mAwaitingClipSettings = true;
    QMetaObject::invokeMethod(this, &RenderManager::onClipAnnounced, Qt::QueuedConnection);
}

void RenderManager::onClipAnnounced()
{
    // A parametrization started meanwhile replays the request when nothing is left waiting.
    if (mSettingsParameterizer->isParametrizationPending())
        return;
    mAwaitingClipSettings = false;
    renderHeld();
}

void RenderManager::onNewParametrization()
{
    // An item done before the new clip's settings (its look) does not let its frames go.
    if (mAwaitingClipSettings) {
        if (mSettingsParameterizer->isParametrizationPending())
            return;
        mAwaitingClipSettings = false;
    }
    if (!mHeld) {
        emit newParametrization();
        return;
    }
    renderHeld();
}

void RenderManager::renderHeld()
{
    if (!mHeld)
        return;
    const Request request = *mHeld;
    mHeld.reset();
    render(request);
}

void RenderManager::onParametrizationFailed()
{
    // A newer item is on its way and will replay the request when it is done.
    if (mSettingsParameterizer->isParametrizationPending())
        return;
    mAwaitingClipSettings = false;
    renderHeld();
}

void RenderManager::render(const Request& request)
{
    mRenderChainHandler->stopRendering();
    // A range the chain's clip does not hold (a request racing a clip change) must not leave the slot.
    try {
        mRenderChainHandler->render(request.startFrame, request.frameCount, request.stepSize);
    } catch (const DalvQt::DalvQtErrorValue& error) {
        qWarning().noquote() << "Render request" << request.startFrame << request.frameCount << request.stepSize
                             << "refused:" << error.what();
    }
}
