#include "Managers/RenderManager.h"

RenderManager::RenderManager(DalvQt::RenderChainHandler* renderChainHandler,
    DalvQt::SettingsParameterizer* settingsParameterizer, QObject* parent)
    : QObject(parent), mRenderChainHandler(renderChainHandler), mSettingsParameterizer(settingsParameterizer)
{
}

RenderManager::~RenderManager() = default;

void RenderManager::onRenderFrames(std::uint64_t, std::uint64_t, std::int64_t) {}

void RenderManager::onStopRendering() {}

void RenderManager::onClipSettingsUpdated(const ClipSettingsModel*) {}

void RenderManager::onLookModelUpdated(const LookModel*) {}

void RenderManager::onSelectedGpuDeviceChanged(GpuDevice) {}
