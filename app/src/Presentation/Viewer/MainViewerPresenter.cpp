/*
 * Turns clip data and the window's events into calls on the view. Zoom goes through the model: the
 * wheel handler and fitImage write the level, and the model's signal brings it to
 * onZoomLevelChanged, which sets the view's transform. refresh takes name, input size and frame
 * lines from the clip, while setClipGeometries brings crop and output size; the output size is the
 * image size that fitting and zooming work with. Window events reach eventFilter, which offers
 * them to the active tool first and otherwise pans or zooms.
 */
#include "Presentation/Viewer/MainViewerPresenter.h"

#include "Core/Clip/ClipGeometries.h"
#include "Core/Clip/IClipInfo.h"
#include "Presentation/FileSystem/FileSequence.h"
#include "Presentation/Viewer/ClipInfoWidget.h"
#include "Presentation/Viewer/IMainViewerView.h"
#include "Presentation/Viewer/MainViewerModel.h"

#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

// Halves away from zero, then truncated.
int roundAway(double value)
{
    // 2.5 becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3, so motion to the left and to
    // the right rounds alike.
    return static_cast<int>(value < 0 ? value - 0.5 : value + 0.5);
}

QPoint roundedPosition(const QPointF& position)
{
    return {roundAway(position.x()), roundAway(position.y())};
}

// Limits for wheel steps; fitImage does not apply them, so a large image in a small window can sit
// at 5.
constexpr int minimumZoomStep = 10;
constexpr int maximumZoomStep = 900;
constexpr int zoomStep = 10;

} // namespace

MainViewerPresenter::MainViewerPresenter(
    IMainViewerView* view, MainViewerModel* model, ClipInfoWidget* infoWidget, QObject* parent)
    : QObject(parent)
    , mView(view)
    , mModel(model)
    , mInfoWidget(infoWidget)
{
    // With either missing no event filter is installed, which is why eventFilter and toolEvent use
    // both pointers without a test.
    if (mView == nullptr || mModel == nullptr) {
        return;
    }
    connect(mModel, &MainViewerModel::zoomLevelChanged, this, &MainViewerPresenter::onZoomLevelChanged);
    connect(mModel, &MainViewerModel::showFramelinesChanged, this, &MainViewerPresenter::onShowFramelinesChanged);
    connect(mModel, &MainViewerModel::showInfoOverlayChanged, this, &MainViewerPresenter::onShowInfoOverlayChanged);
    connect(mModel, &MainViewerModel::fitToScreenChanged, this, &MainViewerPresenter::onFitToScreenChanged);
    if (QWindow* window = mView->window()) {
        window->installEventFilter(this);
    }
}

void MainViewerPresenter::setClipInfo(const IClipInfo* clip)
{
    // The same pointer changes nothing here; a clip edited in place needs a call of refresh.
    if (clip == mClip) {
        return;
    }
    mClip = clip;
    refresh();
}

void MainViewerPresenter::refresh()
{
    if (mView == nullptr) {
        return;
    }
    if (mClip == nullptr) {
        mName.clear();
        mCropOffset = {0, 0};
        mOutputSize = {-1, -1};
        mInputSize = {-1, -1};
        mCropSize = {-1, -1};
        mView->clear();
        return;
    }
    mName = mClip->clipName();
    mInputSize = mClip->displayWindowSize();
    mView->setInfoText({mName, mInputSize});
    if (mInfoWidget != nullptr) {
        mInfoWidget->setTexts(clipInfoTexts());
    }
    mView->setFrameLines(mClip->frameLines());
    mView->setDisplayReferred(mClip->isProRes());
    mView->setFrameSequence(mClip->isFrameSequence() ? mClip->clipPath() : QString(), mClip->startFrameNumber());
    if (mModel == nullptr) {
        return;
    }
    // mImageSize is still the output size of the last setClipGeometries; a different size arriving
    // there fits again.
    if (mModel->fitToScreen()) {
        fitImage();
    } else {
        mView->setTransform(mImageSize, mModel->zoomLevel(), {0, 0});
    }
}

void MainViewerPresenter::setClipGeometries(const ClipGeometries& geometries)
{
    mCropSize = geometries.cropSize;
    mCropOffset = geometries.cropOffset;
    mOutputSize = geometries.outputSize;
    if (mView != nullptr) {
        mView->setInfoText({mName, mInputSize});
        mView->setClipGeometry(mCropOffset, mCropSize, mOutputSize);
    }
    if (mInfoWidget != nullptr) {
        mInfoWidget->setTexts(clipInfoTexts());
    }
    if (mImageSize != geometries.outputSize) {
        mImageSize = geometries.outputSize;
        if (mImageSize.width() >= 0 && mImageSize.height() >= 0 && mModel != nullptr && mModel->fitToScreen()) {
            fitImage();
        }
    }
}

QStringList MainViewerPresenter::clipInfoTexts() const
{
    if (mInputSize.width() <= 0 || mInputSize.height() <= 0) {
        return {mName, QString()};
    }
    const QString times = QStringLiteral(" \u00D7 ");
    const QString arrow = QStringLiteral(" \u2192 ");
    QString geometry
        = QStringLiteral("Input ") + QString::number(mInputSize.width()) + times + QString::number(mInputSize.height());
    // The crop step is left out when the crop has the input's size. Otherwise the text reads like
    // Input 4000 × 3000 → Crop Area [0, 375, 4000, 2250] → 1920 × 1080, the brackets holding
    // offset x and y, then width and height.
    if (mCropSize != mInputSize) {
        geometry += arrow + QStringLiteral("Crop Area [") + QString::number(mCropOffset.x()) + QStringLiteral(", ")
            + QString::number(mCropOffset.y()) + QStringLiteral(", ") + QString::number(mCropSize.width())
            + QStringLiteral(", ") + QString::number(mCropSize.height()) + QStringLiteral("]");
    }
    geometry += arrow + QString::number(mOutputSize.width()) + times + QString::number(mOutputSize.height());
    return {mName, geometry};
}

void MainViewerPresenter::setProbeActive(bool active)
{
    // Switching the probe off while the scopes tool is active ends here, so it cannot take the
    // tool from the other mode.
    if (active == (mTool == Tool::Probe)) {
        return;
    }
    if (active) {
        mTool = Tool::Probe;
    } else {
        mTool = Tool::Pan;
    }
    // A drag begun under the previous tool must not continue under the new one.
    mToolDrag.reset();
    mProbePinned = false;
    if (!active && mView != nullptr) {
        mView->probe({}, {}, IMainViewerView::ProbeAction::Clear);
    }
}

void MainViewerPresenter::setScopesAreaActive(bool active)
{
    if (active == (mTool == Tool::ScopesArea)) {
        return;
    }
    // setProbeActive also clears the probe's mark in the view, which setting mTool alone would
    // leave.
    if (active && mTool == Tool::Probe) {
        setProbeActive(false);
    }
    mTool = active ? Tool::ScopesArea : Tool::Pan;
    mToolDrag.reset();
}

bool MainViewerPresenter::toolEvent(QEvent* event)
{
    using Step = PointerDrag::Step;
    const PointerDrag::Result r = mToolDrag.handle(event);
    if (mTool == Tool::ScopesArea) {
        if (r.step == Step::Drag || r.step == Step::DragEnd) {
            mView->markScopesArea(r.from, r.to, r.step == Step::DragEnd);
        } else if (r.step == Step::Click) {
            mView->clearScopesArea();
        }
        return r.consumed;
    }
    using Action = IMainViewerView::ProbeAction;
    switch (r.step) {
    case Step::Hover:
        // A pinned or measured reading stays until setProbeActive resets the flag; hovering must
        // not replace it.
        if (!mProbePinned) {
            mView->probe(r.to, r.to, Action::Hover);
        }
        break;
    case Step::Drag:
    case Step::DragEnd:
        mView->probe(r.from, r.to, Action::Measure);
        mProbePinned = true;
        break;
    case Step::Click:
        mView->probe(r.to, r.to, Action::Pin);
        mProbePinned = true;
        break;
    case Step::None:
        break;
    }
    return r.consumed;
}

void MainViewerPresenter::onFrameDisplayed(qulonglong frameNumber)
{
    if (mClip == nullptr || !mClip->isFrameSequence()) {
        return;
    }
    // frameNumber counts from the clip's start: start 1001 and frame 4 ask for file 1005. The name
    // is just stored here and reaches the view with the next setClipGeometries.
    const std::string path = FileSequence::framePath(
        mClip->clipPath().toStdString(), mClip->startFrameNumber() + static_cast<std::uint64_t>(frameNumber));
    mName = QFileInfo(QString::fromStdString(path)).fileName();
}

QPoint MainViewerPresenter::widgetCentre() const
{
    const QWidget* widget = mView->widget();
    if (widget == nullptr) {
        return {0, 0};
    }
    return {widget->width() / 2, widget->height() / 2};
}

void MainViewerPresenter::onZoomLevelChanged(int newZoom)
{
    if (mView == nullptr) {
        return;
    }
    // The wheel's anchor serves one zoom change; others, such as fitting, zoom about the middle of
    // the widget.
    const QPoint anchor = mAnchorValid ? mAnchor : widgetCentre();
    mAnchorValid = false;
    mView->setTransform(mImageSize, newZoom, anchor);
}

void MainViewerPresenter::onShowFramelinesChanged(bool showFramelines)
{
    if (mView != nullptr) {
        mView->setShowFramelines(showFramelines);
    }
}

void MainViewerPresenter::onShowInfoOverlayChanged(bool showInfo)
{
    if (mView != nullptr) {
        mView->setShowInfoOverlay(showInfo);
    }
}

void MainViewerPresenter::onFitToScreenChanged(bool fitToScreen)
{
    if (fitToScreen) {
        fitImage();
    }
}

void MainViewerPresenter::fitImage()
{
    // A zero-sized image or view has no fit: it would divide by zero.
    if (mView == nullptr || mModel == nullptr || mImageSize.width() <= 0 || mImageSize.height() <= 0) {
        return;
    }
    const QWidget* widget = mView->widget();
    if (widget == nullptr || widget->width() <= 0 || widget->height() <= 0) {
        return;
    }
    // The smaller ratio lets both sides fit: a 960 x 720 widget and a 1920 x 1080 image give 0.5
    // and 0.67, so the zoom becomes 50.
    const double ratio = std::min(static_cast<double>(widget->width()) / mImageSize.width(),
        static_cast<double>(widget->height()) / mImageSize.height());
    mAnchorValid = false;
    const int zoom = static_cast<int>(std::round(ratio * 100.0));
    // The model emits nothing for an unchanged level, yet the image or widget size may have
    // changed, so the transform is then set directly.
    if (zoom != mModel->zoomLevel()) {
        mModel->setZoomLevel(zoom);
    } else {
        mView->setTransform(mImageSize, zoom, widgetCentre());
    }
}

void MainViewerPresenter::findTopWindow()
{
    // Set before the search, so it runs once even when no main window exists; the pixel ratio then
    // stays as it was.
    mTopWindowLooked = true;
    const auto topLevels = QApplication::topLevelWidgets();
    for (QWidget* widget : topLevels) {
        if (qobject_cast<QMainWindow*>(widget) == nullptr) {
            continue;
        }
        mTopWindow = widget->windowHandle();
        if (mTopWindow != nullptr) {
            mDevicePixelRatio = mTopWindow->devicePixelRatio();
            connect(mTopWindow, &QWindow::screenChanged, this, [this] {
                if (mTopWindow != nullptr) {
                    mDevicePixelRatio = mTopWindow->devicePixelRatio();
                }
            });
        }
        return;
    }
}

void MainViewerPresenter::pan(QPoint delta)
{
    // Logical deltas become drawable pixels: 3 at a ratio of 1.5 is 4.5 and pans by 5.
    mView->pan(roundAway(delta.x() * mDevicePixelRatio), roundAway(delta.y() * mDevicePixelRatio));
}

bool MainViewerPresenter::eventFilter(QObject* object, QEvent* event)
{
    if (!mTopWindowLooked) {
        findTopWindow();
    }
    const QEvent::Type type = event->type();
    // A burst of moves and resizes leads to one fit, run when control returns to the event loop.
    // The setting is tested again there because it may have been switched off meanwhile.
    if ((type == QEvent::Move || type == QEvent::Resize) && mModel->fitToScreen() && !mFitPending) {
        mFitPending = true;
        QTimer::singleShot(0, this, [this] {
            mFitPending = false;
            if (mModel->fitToScreen()) {
                fitImage();
            }
        });
    }
    if (mTool != Tool::Pan && toolEvent(event)) {
        return true;
    }
    switch (type) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        mAnchor = roundedPosition(mouse->position());
        mDragging = true;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        const QPoint position = roundedPosition(mouse->position());
        // Old minus new position: a drag 10 to the right pans by -10 in x. Moves shift mAnchor
        // along, so the release pans just what is left since the last move.
        const QPoint delta = mAnchor - position;
        mAnchor = position;
        mDragging = false;
        pan(delta);
        return true;
    }
    case QEvent::MouseMove: {
        if (!mDragging) {
            return false;
        }
        const QPoint position = roundedPosition(static_cast<QMouseEvent*>(event)->position());
        const QPoint delta = mAnchor - position;
        mAnchor = position;
        pan(delta);
        return true;
    }
    case QEvent::Enter:
        if (QWidget* widget = mView->widget()) {
            widget->setFocus(Qt::OtherFocusReason);
        }
        return true;
    case QEvent::Leave:
        if (QWidget* widget = mView->widget()) {
            widget->clearFocus();
        }
        return true;
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        mAnchor = roundedPosition(wheel->position());
        // A positive wheel delta zooms out, from 100 to 90; a fitted 5 is lifted to 10 by the
        // clamp.
        const int step = wheel->angleDelta().y() > 0 ? -zoomStep : zoomStep;
        const int zoom = std::clamp(mModel->zoomLevel() + step, minimumZoomStep, maximumZoomStep);
        // Must precede setZoomLevel, whose signal runs onZoomLevelChanged at once and uses up the
        // anchor. Fitting goes off too, or the next resize would undo the zoom.
        mAnchorValid = true;
        mModel->setFitToScreen(false);
        mModel->setZoomLevel(zoom);
        return true;
    }
    default:
        return QObject::eventFilter(object, event);
    }
}
