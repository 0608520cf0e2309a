#pragma once

#include "Core/Look/TargetColorSpaceModel.h"
#include "Core/Look/Types.h"
#include "Presentation/Viewer/ViewerToolbarEnums.h"

#include <QObject>
#include <QString>

class IClipInfo;
class MainViewerModel;
class QAction;
class ViewerToolbarWidget;

// Owns the viewer toolbar's actions and keeps them in step with the viewer model and the active clip;
// asks for the snapshot file and translates the toolbar's colour spaces for the look side. Neither the
// widget nor the model is owned; losing the model disables the widget. GUI thread.
class ViewerToolbarPresenter : public QObject {
    Q_OBJECT

public:
    // Without a widget or a model nothing is built.
    ViewerToolbarPresenter(ViewerToolbarWidget* widget, MainViewerModel* model, QObject* parent = nullptr);

    // The same clip again changes nothing; the widget is enabled only while there is a clip.
    void setClipInfo(const IClipInfo* clip);
    void setViewerColorSpace(TargetColorSpaceModel model);
    // Checks or unchecks Apply Look without emitting applyLookChanged.
    void setLookApplied(bool applied);
    // Apply Look is offered for looks other than a bare colour-space transform; a Qvk4c look adds its
    // SDR and HDR outputs to the colour spaces.
    void setLookType(DalvQt::Types::LookType type, DalvQt::Types::ColorSpace sdr, DalvQt::Types::ColorSpace hdr);
    void setExternalLook(bool externalLook);
    // The info-overlay and frame-line actions, for the overlay menu; null without a widget or model.
    QAction* showInfoAction() const { return mShowInfo; }
    QAction* showFramelinesAction() const { return mShowFramelines; }
    // Whether the last snapshot asked for ("Include overlays") is to show the overlays.
    bool snapshotIncludesOverlays() const { return mSnapshotIncludesOverlays; }

signals:
    void triggerSnapshot(QString destinationPath);
    void applyLookChanged(bool applied);
    void viewerTargetColorSpaceChanged(TargetColorSpaceModel model);

public slots:
    void onZoomIn();
    void onZoomOut();
    void onFullSize();
    void onShowInfo(bool show);
    void onShowFramelines(bool show);
    void onSnapshot();
    void onApplyLook(bool applied);
    void onFitScreen(bool fit);
    void onViewerTargetColorSpaceChanged(ViewerToolbarEnums::ColorSpace colorSpace, bool isCustom);

    void zoomChanged(int zoomLevel);
    void showInfoChanged(bool show);
    void showFramelinesChanged(bool show);
    void fitToScreenChanged(bool fitToScreen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createActions();
    void updateForClip();
    void setZoom(int zoom);

    ViewerToolbarWidget* mWidget;
    MainViewerModel* mModel;
    const IClipInfo* mClip = nullptr;
    QAction* mZoomIn = nullptr;
    QAction* mZoomOut = nullptr;
    QAction* mFitScreen = nullptr;
    QAction* mFullSize = nullptr;
    QAction* mSeparator = nullptr;
    QAction* mShowInfo = nullptr;
    QAction* mShowFramelines = nullptr;
    bool mSnapshotIncludesOverlays = false;
    QAction* mSnapshot = nullptr;
    QAction* mApplyLook = nullptr;
    bool mLookApplicable = false;
    bool mExternalLook = false;
    DalvQt::Types::ColorSpace mViewerColorSpace = DalvQt::Types::CS_Undefined;
    bool mViewerColorSpaceCustom = false;
};
