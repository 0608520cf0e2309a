/*
 * Each setter drops an unchanged value and stores a new one before emitting, so a slot that reads
 * the model sees the new state, and setting the same value again from a slot ends the chain of
 * signals.
 */
#include "Presentation/Viewer/MainViewerModel.h"

MainViewerModel::MainViewerModel(QObject* parent)
    : QObject(parent)
{
}

void MainViewerModel::setZoomLevel(int zoom)
{
    if (zoom == mZoomLevel) {
        return;
    }
    mZoomLevel = zoom;
    emit zoomLevelChanged(mZoomLevel);
}

void MainViewerModel::setShowFramelines(bool show)
{
    if (show == mShowFramelines) {
        return;
    }
    mShowFramelines = show;
    emit showFramelinesChanged(mShowFramelines);
}

void MainViewerModel::setShowInfoOverlay(bool show)
{
    if (show == mShowInfoOverlay) {
        return;
    }
    mShowInfoOverlay = show;
    emit showInfoOverlayChanged(mShowInfoOverlay);
}

void MainViewerModel::setFitToScreen(bool fitToScreen)
{
    if (fitToScreen == mFitToScreen) {
        return;
    }
    mFitToScreen = fitToScreen;
    emit fitToScreenChanged(mFitToScreen);
}
