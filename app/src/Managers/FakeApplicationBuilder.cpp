#include "Managers/FakeApplicationBuilder.h"

#include "BoundaryLayer/Caches/FakeClipCache.h"
#include "BoundaryLayer/FakeSdkAdapter.h"

FakeApplicationBuilder::FakeApplicationBuilder(QObject* parent) : IApplicationBuilder(parent) {}

void FakeApplicationBuilder::build()
{
    buildClipSourceCache();
    mClipCache = std::make_shared<DalvQt::FakeClipCache>();
    mSdkAdapter = new DalvQt::FakeSdkAdapter(this);
    buildAfterAdapter();
}
