#include "Managers/ApplicationBuilder.h"

#include "Core/DalvLogger.h"

#include <QCoreApplication>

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
    // The boundary-layer objects join here as the clip cache, the SDK adapter and the render chain land.
}

void ApplicationBuilder::cleanUp()
{
    // Closes the viewer sink, resets the SDK adapter and waits for rendering once they exist.
    mCleanedUp = true;
}
