#pragma once

#include "Core/Look/Types.h"
#include "Managers/LookSources.h"

#include <QObject>
#include <QString>

class IClipInfo;
class LookManager;
class QMainWindow;

// The colour panel: its dock, fed with the active clip, the Tonra encoding and library looks. The look
// manager and the look sources are not owned. Lives on the GUI thread.
class ColorPanelManager : public QObject {
    Q_OBJECT
public:
    ColorPanelManager(LookManager* lookManager, const LookSources& sources, QObject* parent = nullptr);
    ~ColorPanelManager() override;

    void init(QMainWindow* mainWindow);

public slots:
    void onTonraChanged(DalvQt::Types::ColorSpace tonra);
    void onActiveClipInfoChanged(const IClipInfo* activeClipInfo);
    void onLibraryLookSelected(QString libraryId, QString filePath);
    void onLibraryLookDeselected(QString libraryId);

private:
    LookManager* mLookManager;
    LookSources mSources;
};
