#include "Managers/ClipManager.h"

#include "Utils/AppPaths.h"

#include <QDebug>
#include <QFileInfo>

ClipManager::ClipManager(DalvQt::SdkConfigHandler* sdkConfigHandler,
    DalvQt::ClipSettingsModelHandler* clipSettingsModelHandler, DalvQt::ClipInfoFactory* clipInfoFactory,
    DalvQt::ClipSourceCache* clipSourceCache, DalvQt::IClipCache* clipCache, QObject* parent)
    : QObject(parent), mSdkConfigHandler(sdkConfigHandler), mClipSettingsModelHandler(clipSettingsModelHandler),
      mClipInfoFactory(clipInfoFactory), mClipSourceCache(clipSourceCache), mClipCache(clipCache)
{
}

ClipManager::~ClipManager() = default;

void ClipManager::init(QMainWindow*) {}

void ClipManager::loadDefaultClip()
{
    const QString path = AppPaths::defaultClipPath();
    if (!QFileInfo(path).isFile()) {
        qWarning() << "Default clip not found:" << path;
        return;
    }
    qInfo() << "Default clip:" << path;
}

void ClipManager::onAppSettingsChanged() {}

void ClipManager::onOpenClipInViewer(QString) {}
