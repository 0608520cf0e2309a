#pragma once

#include "Core/Clip/ClipGeometries.h"
#include "Core/Look/Types.h"

#include <QObject>
#include <QString>

class ClipSettingsModel;
class IClipInfo;
class QMainWindow;

namespace DalvQt {
class ClipInfoFactory;
class ClipSettingsModelHandler;
class ClipSourceCache;
class IClipCache;
class SdkConfigHandler;
} // namespace DalvQt

// The clip manager: the clip-settings and file-browser panels and the active clip. The services are
// not owned. Lives on the GUI thread.
class ClipManager : public QObject {
    Q_OBJECT
public:
    ClipManager(DalvQt::SdkConfigHandler* sdkConfigHandler, DalvQt::ClipSettingsModelHandler* clipSettingsModelHandler,
        DalvQt::ClipInfoFactory* clipInfoFactory, DalvQt::ClipSourceCache* clipSourceCache, DalvQt::IClipCache* clipCache,
        QObject* parent = nullptr);
    ~ClipManager() override;

    void init(QMainWindow* mainWindow);

signals:
    void clipSettingsUpdated(const ClipSettingsModel* settings);
    void activeClipInfoChanged(const IClipInfo* activeClipInfo);
    void activeClipGeometryChanged(ClipGeometries geometry);
    void tonraChanged(DalvQt::Types::ColorSpace tonra);
    void clipToRecoverRequested(QString clipPath, QString outputPath);

public slots:
    // Opens the default clip in the background; a missing clip is logged and nothing is shown.
    void loadDefaultClip();
    void onAppSettingsChanged();
    void onOpenClipInViewer(QString clipPath);

private:
    DalvQt::SdkConfigHandler* mSdkConfigHandler;
    DalvQt::ClipSettingsModelHandler* mClipSettingsModelHandler;
    DalvQt::ClipInfoFactory* mClipInfoFactory;
    DalvQt::ClipSourceCache* mClipSourceCache;
    DalvQt::IClipCache* mClipCache;
};
