#pragma once

#include "Core/Look/TargetColorSpaceModel.h"
#include "DalvLib/Sdk/LookDescriptor.h"

#include <QObject>
#include <QPointer>

#include <memory>

class IClipInfo;
class LookInfoDockWidget;
class QWidget;

// Keeps the inputs of the "Look Info" panel (active clip, target colour space, current look) and
// rebuilds its tree on every change, also while the panel is hidden; before init there is no panel and
// nothing is built. The clip is not owned. GUI thread only.
class LookInfoController : public QObject {
    Q_OBJECT
public:
    explicit LookInfoController(QObject* parent);
    // Deletes the dock only when it has no parent.
    ~LookInfoController() override;

    // Creates the dock, hidden, in the main window's right area and lists it in the Window menu; once.
    void init(QWidget* mainWindow);
    // Creates the dock when needed, rebuilds, shows and raises it.
    void show();
    void setClipInfo(const IClipInfo* clipInfo);
    void setLook(TargetColorSpaceModel target, std::shared_ptr<const DalvLib::Sdk::LookDescriptor> look);

    // Null before init or show.
    LookInfoDockWidget* dock() const;

private:
    void ensureDock();
    void rebuild();

    QPointer<QWidget> mMainWindow;
    QPointer<LookInfoDockWidget> mDock;
    QPointer<const IClipInfo> mClip;
    TargetColorSpaceModel mTarget;
    std::shared_ptr<const DalvLib::Sdk::LookDescriptor> mLook;
};
