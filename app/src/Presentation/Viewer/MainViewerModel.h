/*
 * Holds four independent settings as the shared state between the code that changes the display
 * and the code that draws it. Setting one never alters another, so a caller that zooms by hand
 * must switch fitToScreen off itself. Listeners learn of changes through the signals; the starting
 * values are not announced and have to be read.
 */
#pragma once

#include <QObject>

// The viewer's display settings. A zoom of 100 shows one image pixel per logical pixel; the model does
// not limit it. GUI thread.
class MainViewerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int zoomLevel READ zoomLevel WRITE setZoomLevel NOTIFY zoomLevelChanged)
    Q_PROPERTY(bool showFramelines READ showFramelines WRITE setShowFramelines NOTIFY showFramelinesChanged)
    Q_PROPERTY(bool showInfoOverlay READ showInfoOverlay WRITE setShowInfoOverlay NOTIFY showInfoOverlayChanged)
    Q_PROPERTY(bool fitToScreen READ fitToScreen WRITE setFitToScreen NOTIFY fitToScreenChanged)

public:
    explicit MainViewerModel(QObject* parent = nullptr);

    int zoomLevel() const { return mZoomLevel; }
    bool showFramelines() const { return mShowFramelines; }
    bool showInfoOverlay() const { return mShowInfoOverlay; }
    bool fitToScreen() const { return mFitToScreen; }

public slots:
    void setZoomLevel(int zoom);
    void setShowFramelines(bool show);
    void setShowInfoOverlay(bool show);
    void setFitToScreen(bool fitToScreen);

signals:
    void zoomLevelChanged(int zoom);
    void showFramelinesChanged(bool show);
    void showInfoOverlayChanged(bool show);
    void fitToScreenChanged(bool fitToScreen);

private:
    // Not a usable scale, but a start value for the first fit or wheel step to replace.
    int mZoomLevel = 0;
    bool mShowFramelines = false;
    bool mShowInfoOverlay = false;
    bool mFitToScreen = true;
};
