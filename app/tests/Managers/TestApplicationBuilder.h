#pragma once

#include "BoundaryLayer/Caches/IClipCache.h"
#include "BoundaryLayer/ViewerSink.h"
#include "Managers/ApplicationBuilder.h"
#include "Managers/FakeApplicationBuilder.h"
#include "Managers/MixedApplicationBuilder.h"

#include <memory>

// A builder of the given kind that lets a test watch the shared boundary objects it holds.
template <typename Builder>
class TestApplicationBuilder : public Builder {
public:
    std::weak_ptr<DalvQt::ViewerSink> viewerSink() const { return this->mViewerSink; }
    std::weak_ptr<DalvQt::IClipCache> clipCache() const { return this->mClipCache; }
    QObject* sdkAdapterObject() const { return dynamic_cast<QObject*>(this->mSdkAdapter); }
};
