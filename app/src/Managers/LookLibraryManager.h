#pragma once

#include "Core/Look/Types.h"
#include "Presentation/Viewer/GpuDevice.h"

#include <QObject>
#include <QString>

class QMainWindow;

namespace DalvQt {
class ISdkAdapter;
}

// The built-in look library and My Looks: their docks, and the looks picked in them. The adapter is
// not owned. Lives on the GUI thread.
class LookLibraryManager : public QObject {
    Q_OBJECT
public:
    LookLibraryManager(QString libraryRoot, DalvQt::ISdkAdapter* sdk, QObject* parent = nullptr);
    ~LookLibraryManager() override;

    void init(QMainWindow* mainWindow);

signals:
    void applyLookFileRequested(QString filePath);
    void resetToEmbeddedLookRequested();
    void libraryLookSelected(QString libraryId, QString filePath);
    void libraryLookDeselected(QString libraryId);

public slots:
    void onLookApplied(QString filePath);
    void onTonraChanged(DalvQt::Types::ColorSpace tonra);
    void onExternalLookChanged(bool hasExternalLook);
    void onSelectedGpuDeviceChanged(GpuDevice gpuDevice);
    void onMyLooksRootChanged();

private:
    QString mLibraryRoot;
    DalvQt::ISdkAdapter* mSdk;
};
