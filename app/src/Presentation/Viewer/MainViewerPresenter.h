#pragma once

#include "Presentation/Viewer/PointerDrag.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

class ClipInfoWidget;
class IClipInfo;
class IMainViewerView;
class MainViewerModel;
class QWindow;
struct ClipGeometries;

// Keeps the viewer window in step with the display settings and the active clip: zoom and fit, drag
// panning, wheel zoom steps and the clip information texts. None of the pointers is owned. GUI thread.
class MainViewerPresenter : public QObject {
    Q_OBJECT

public:
    MainViewerPresenter(
        IMainViewerView* view, MainViewerModel* model, ClipInfoWidget* infoWidget, QObject* parent = nullptr);

    void setClipInfo(const IClipInfo* clip);
    void setClipGeometries(const ClipGeometries& geometries);
    // [name, geometry text]; the geometry text is empty without a display window size.
    QStringList clipInfoTexts() const;

    bool eventFilter(QObject* object, QEvent* event) override;

public slots:
    void onFrameDisplayed(qulonglong frameNumber);
    void onZoomLevelChanged(int newZoom);
    void onShowFramelinesChanged(bool showFramelines);
    void onShowInfoOverlayChanged(bool showInfo);
    void onFitToScreenChanged(bool fitToScreen);

    // With the probe on, the pointer reads pixels: a move reads the one under it, a click pins it, a drag
    // measures a rectangle; panning by dragging is off meanwhile. Off clears the probe.
    void setProbeActive(bool active);
    bool probeActive() const { return mTool == Tool::Probe; }
    // With the scopes' area tool on, a drag marks the rectangle the scopes measure and a click clears it;
    // panning by dragging is off meanwhile. The last tool switched on is the one the pointer serves.
    void setScopesAreaActive(bool active);
    bool scopesAreaActive() const { return mTool == Tool::ScopesArea; }

private:
    void refresh();
    void fitImage();
    void pan(QPoint delta);
    void findTopWindow();
    QPoint widgetCentre() const;

    IMainViewerView* mView;
    MainViewerModel* mModel;
    ClipInfoWidget* mInfoWidget;
    const IClipInfo* mClip = nullptr;
    QString mName;
    QSize mInputSize{-1, -1};
    QSize mCropSize{-1, -1};
    QPoint mCropOffset{0, 0};
    QSize mOutputSize{-1, -1};
    QSize mImageSize{-1, -1};
    QPoint mAnchor{0, 0};
    bool toolEvent(QEvent* event);
    enum class Tool { Pan, Probe, ScopesArea };
    bool mDragging = false;
    Tool mTool = Tool::Pan;
    PointerDrag mToolDrag;
    bool mProbePinned = false;
    bool mAnchorValid = false;
    bool mFitPending = false;
    bool mTopWindowLooked = false;
    double mDevicePixelRatio = 1.0;
    QWindow* mTopWindow = nullptr;
};
