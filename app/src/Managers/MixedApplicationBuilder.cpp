/*
 * Wires the application over real clip files and a fake adapter; the source cache comes first, as
 * the clip cache wraps it.
 */
#include "Managers/MixedApplicationBuilder.h"

#include "BoundaryLayer/Caches/ClipCache.h"
#include "BoundaryLayer/FakeSdkAdapter.h"

MixedApplicationBuilder::MixedApplicationBuilder(QObject* parent) : IApplicationBuilder(parent) {}

void MixedApplicationBuilder::build()
{
    buildClipSourceCache();
    mClipCache = std::make_shared<DalvQt::ClipCache>(mClipSourceCache);
    mSdkAdapter = new DalvQt::FakeSdkAdapter(this);
    buildAfterAdapter();
}
