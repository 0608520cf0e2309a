#include "Core/Rendering/RenderEngine.h"

#include "BoundaryLayer/Caches/IClipCache.h"

#include <utility>

RenderEngine::RenderEngine(std::shared_ptr<DalvQt::IClipCache> clipCache, QObject* parent)
    : QObject(parent), mClipCache(std::move(clipCache))
{
}

RenderEngine::~RenderEngine() = default;
