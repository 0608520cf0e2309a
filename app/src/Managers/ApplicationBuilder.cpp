/*
 * Creates the clip caches and the SDK adapter, sends the clip library's log to the application's
 * logger, and ends rendering when the application is about to quit. The source cache comes first
 * because the clip cache is made from it. The clean-up is started by the aboutToQuit signal, not
 * by the destructor.
 */
#include "Managers/ApplicationBuilder.h"

#include "BoundaryLayer/Caches/ClipCache.h"
#include "BoundaryLayer/SdkAdapter.h"
#include "BoundaryLayer/ViewerSink.h"
#include "Core/DalvLogger.h"

#include <QCoreApplication>
#include <QDebug>

#include <exception>

ApplicationBuilder::ApplicationBuilder(QObject* parent) : IApplicationBuilder(parent)
{
    // The connection's context is the application, so it does not end with this builder. The
    // lambda holds `this`, which is why the destructor must disconnect it.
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
    endRecoveries();
    if (mViewerSink) {
        mViewerSink->shutDown();
    }
    // Runs inside the event loop: a failure is logged so that the wait still happens and the loop returns.
    if (mSdkAdapter) {
        try {
            mSdkAdapter->reset();
        } catch (const std::exception& error) {
            qWarning() << "Resetting the SDK adapter at quit failed:" << error.what();
        }
        try {
            mSdkAdapter->waitForRendering();
        } catch (const std::exception& error) {
            qWarning() << "Waiting for rendering at quit failed:" << error.what();
        }
    }
    mCleanedUp = true;
}
