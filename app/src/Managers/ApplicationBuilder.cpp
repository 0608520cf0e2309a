#include "Managers/ApplicationBuilder.h"

#include "BoundaryLayer/Caches/ClipCache.h"
#include "BoundaryLayer/SdkAdapter.h"
#include "BoundaryLayer/ViewerSink.h"
#include "Core/DalvLogger.h"

#include <QCoreApplication>
#include <QDebug>

ApplicationBuilder::ApplicationBuilder(QObject* parent) : IApplicationBuilder(parent)
{
    mAboutToQuit = connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
            [this] { cleanUp(); }, Qt::DirectConnection);
    DalvLib::setLogListener(&DalvQt::DalvLogger::instance());
}

ApplicationBuilder::~ApplicationBuilder()
{
    disconnect(mAboutToQuit);
    DalvLib::resetLogListener();
}

void ApplicationBuilder::build()
{
    buildClipSourceCache();
    mClipCache = std::make_shared<DalvQt::ClipCache>(mClipSourceCache);
    mSdkAdapter = new DalvQt::SdkAdapter(this);
    buildAfterAdapter();
}

void ApplicationBuilder::cleanUp()
{
    qDebug() << "App is closing – cleanup ApplicationBuilder";
    if (mViewerSink) {
        mViewerSink->shutDown();
    }
    if (mSdkAdapter) {
        mSdkAdapter->reset();
        mSdkAdapter->waitForRendering();
    }
    mCleanedUp = true;
}
