/*
 * Connects the toolbar's actions, the viewer model and the active clip. A triggered action writes
 * to the model, and the model's change signals come back to set the checked and enabled states, so
 * a change made elsewhere shows in the toolbar as well. Look and colour space choices do not pass
 * through the model; they leave as signals and come back through the setters. The widget and the
 * model may be destroyed first, so the methods test their pointers before use.
 */
#include "Presentation/Viewer/ViewerToolbarPresenter.h"

#include "Core/Clip/IClipInfo.h"
#include "Presentation/Style/Icons.h"
#include "Presentation/Viewer/MainViewerModel.h"
#include "Presentation/Viewer/ViewerToolbarWidget.h"
#include "Utils/FileDialogs.h"

#include "Presentation/ViewerFocus/ViewerFocusMode.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>

namespace {

// setZoom clamps to these limits and zoomChanged disables the zoom action that has reached one.
// The 0 written by updateForClip goes past them on purpose.
constexpr int kMinZoom = 10;
constexpr int kMaxZoom = 900;

} // namespace

ViewerToolbarPresenter::ViewerToolbarPresenter(ViewerToolbarWidget* widget, MainViewerModel* model, QObject* parent)
    : QObject(parent)
    , mWidget(widget)
    , mModel(model)
{
    // Leaving here keeps every action pointer null, which is what the null tests on actions in the
    // later methods detect.
    if (mWidget == nullptr || mModel == nullptr) {
        return;
    }
    // The actions are children of the presenter, not of the widget, so they stay valid after the
    // widget is gone.
    connect(mWidget, &QObject::destroyed, this, [this] { mWidget = nullptr; });
    connect(mModel, &QObject::destroyed, this, [this] {
        mModel = nullptr;
        if (mWidget != nullptr) {
            mWidget->setEnabled(false);
        }
    });
    connect(mModel, &MainViewerModel::zoomLevelChanged, this, &ViewerToolbarPresenter::zoomChanged);
    connect(mModel, &MainViewerModel::showInfoOverlayChanged, this, &ViewerToolbarPresenter::showInfoChanged);
    connect(mModel, &MainViewerModel::showFramelinesChanged, this, &ViewerToolbarPresenter::showFramelinesChanged);
    connect(mModel, &MainViewerModel::fitToScreenChanged, this, &ViewerToolbarPresenter::fitToScreenChanged);

    createActions();

    // zoomChanged enables the fit action whatever the fit state is, so that action's real state
    // has to be set after this call.
    zoomChanged(mModel->zoomLevel());
    mFitScreen->setChecked(mModel->fitToScreen());
    mFitScreen->setEnabled(!mModel->fitToScreen());
    updateForClip();

    connect(mWidget, &ViewerToolbarWidget::colorSpaceChanged, this,
        &ViewerToolbarPresenter::onViewerTargetColorSpaceChanged);
}

// Builds the actions from a table, storing each through its slot pointer, then adds the extra
// shortcuts and connections before handing the actions to the widget. QT_TR_NOOP only marks the
// table's texts for translation; tr() looks them up in the loop.
void ViewerToolbarPresenter::createActions()
{
    struct Row {
        QAction** slot;
        const char* text;
        const char* objectName;
        const char* toolTip;
        QKeySequence shortcut;
        bool widgetContext;
        bool checkable;
        const QIcon& icon;
    };
    const Row rows[] = {
        {&mZoomIn, QT_TR_NOOP("Zoom in"), "ZoomInButton", QT_TR_NOOP("Zoom in [+]"), QKeySequence(Qt::Key_Plus), false,
            false, Icons::zoomIn()},
        {&mZoomOut, QT_TR_NOOP("Zoom out"), "ZoomOutButton", QT_TR_NOOP("Zoom out [-]"), QKeySequence(Qt::Key_Minus),
            false, false, Icons::zoomOut()},
        {&mFitScreen, QT_TR_NOOP("Fit to screen"), "FitScreenButton", QT_TR_NOOP("Fit to screen [0]"),
            QKeySequence(QStringLiteral("0")), false, true, Icons::fitToScreen()},
        {&mFullSize, QT_TR_NOOP("Full size"), "FullSizeButton", QT_TR_NOOP("Full size [1]"),
            QKeySequence(QStringLiteral("1")), false, true, Icons::fullSize()},
        {&mShowInfo, QT_TR_NOOP("Show info overlay"), "ShowInfoButton", QT_TR_NOOP("Show info overlay [.]"),
            QKeySequence(QStringLiteral(".")), false, true, Icons::infoOverlay()},
        {&mShowFramelines, QT_TR_NOOP("Show framelines"), "ShowFramelinesButton", QT_TR_NOOP("Show framelines [f]"),
            QKeySequence(QStringLiteral("f")), false, true, Icons::framelines()},
        {&mSnapshot, QT_TR_NOOP("Snapshot"), "SnapshotButton", QT_TR_NOOP("Take snapshot [p]"), QKeySequence(Qt::Key_P),
            false, false, Icons::snapshot()},
        {&mApplyLook, QT_TR_NOOP("Apply Look"), "ApplyLookButton", QT_TR_NOOP("Apply Look"), QKeySequence(), false,
            true, Icons::applyLook()},
    };
    for (const Row& row : rows) {
        auto* action = new QAction(row.icon, tr(row.text), this);
        // The names are more than labels: ViewerToolbarWidget finds ApplyLookButton and
        // SnapshotButton by them to place actions and dropdowns, so a rename has to be made there
        // too.
        action->setObjectName(QString::fromLatin1(row.objectName));
        action->setToolTip(tr(row.toolTip));
        action->setShortcut(row.shortcut);
        if (row.widgetContext) {
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        action->setCheckable(row.checkable);
        *row.slot = action;
    }
    // Stays off until setLookType receives a look that can be applied.
    mApplyLook->setEnabled(false);
    // The zoom keys act wherever the focus is in the window, as their tool tips promise: + and = (the
    // key + shares), keypad + and Ctrl++; -, keypad - and Ctrl+-. Lists, trees and text fields keep
    // these keys (eventFilter).
    mZoomIn->setShortcuts(
        {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal), QKeySequence(Qt::KeypadModifier | Qt::Key_Plus),
            QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    mZoomOut->setShortcuts({QKeySequence(Qt::Key_Minus), QKeySequence(Qt::KeypadModifier | Qt::Key_Minus),
        QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    // A ShortcutOverride goes to the widget that has the focus, which can be anywhere in the
    // window, so the filter sits on the application.
    qApp->installEventFilter(this);

    mSeparator = new QAction(this);
    mSeparator->setObjectName(QStringLiteral("SeparatorViewerToolbar"));
    mSeparator->setSeparator(true);

    // The connections use triggered, which setChecked does not emit. The model's handlers and
    // setLookApplied can therefore check an action without starting the same request again.
    connect(mZoomIn, &QAction::triggered, this, &ViewerToolbarPresenter::onZoomIn);
    connect(mZoomOut, &QAction::triggered, this, &ViewerToolbarPresenter::onZoomOut);
    connect(mFitScreen, &QAction::triggered, this, &ViewerToolbarPresenter::onFitScreen);
    connect(mFullSize, &QAction::triggered, this, &ViewerToolbarPresenter::onFullSize);
    connect(mShowInfo, &QAction::triggered, this, &ViewerToolbarPresenter::onShowInfo);
    connect(mShowFramelines, &QAction::triggered, this, &ViewerToolbarPresenter::onShowFramelines);
    connect(mSnapshot, &QAction::triggered, this, &ViewerToolbarPresenter::onSnapshot);
    connect(mApplyLook, &QAction::triggered, this, &ViewerToolbarPresenter::onApplyLook);

    // The info-overlay and frame-line actions follow the model but are placed in no tool bar.
    mWidget->setActions({mZoomIn, mZoomOut, mFitScreen, mFullSize, mSeparator, mSnapshot, mApplyLook});
}

bool ViewerToolbarPresenter::eventFilter(QObject* watched, QEvent* event)
{
    // Every event of the application's objects passes here, so the cheap type test comes first; it
    // is also what makes the cast to QKeyEvent below valid.
    if (event->type() == QEvent::ShortcutOverride && DalvQt::ViewerFocus::usesArrowKeys(watched)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // key() leaves out the modifiers, so this one test also covers the keypad and Ctrl
        // variants of the zoom shortcuts.
        if (key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_Equal) {
            // An accepted override hands the key to the focused list or text field.
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Common path of the zoom actions: an explicit level ends fit mode. Fit is switched off first, so
// the model is no longer fitting when the new level arrives.
void ViewerToolbarPresenter::setZoom(int zoom)
{
    if (mModel == nullptr) {
        return;
    }
    mModel->setFitToScreen(false);
    mModel->setZoomLevel(std::clamp(zoom, kMinZoom, kMaxZoom));
}

void ViewerToolbarPresenter::onZoomIn()
{
    if (mModel == nullptr) {
        return;
    }
    const int current = mModel->zoomLevel();
    const int step = current < 100 ? 10 : 100;
    // Goes up to the next multiple of the step: 95 gives 95 + 10 - 5 = 100, 100 gives 200 and 250
    // gives 250 + 100 - 50 = 300. From 900 the result is 1000, which setZoom clamps back to 900.
    setZoom(current + step - current % step);
}

void ViewerToolbarPresenter::onZoomOut()
{
    if (mModel == nullptr) {
        return;
    }
    const int current = mModel->zoomLevel();
    // Unlike in onZoomIn, 100 itself belongs to the small step, so it goes down to 90 and not to
    // 0.
    const int step = current <= 100 ? 10 : 100;
    const int rest = current % step;
    // A level between steps drops to the multiple below, and one on a step moves a whole step: 250
    // gives 200, 200 gives 100 and 95 gives 90. From 10 the result is 0, which setZoom raises to
    // 10.
    setZoom(rest == 0 ? current - step : current - rest);
}

void ViewerToolbarPresenter::onFullSize()
{
    setZoom(100);
}

void ViewerToolbarPresenter::onShowInfo(bool show)
{
    if (mModel != nullptr) {
        mModel->setShowInfoOverlay(show);
    }
}

void ViewerToolbarPresenter::onShowFramelines(bool show)
{
    if (mModel != nullptr) {
        mModel->setShowFramelines(show);
    }
}

void ViewerToolbarPresenter::onSnapshot()
{
    // Snapshots are TIFF files: the whole clip name ("Scene 1.2") gets the suffix, as the other exports'
    // names do. A clip name comes from the file: a slash in it names no folder.
    QString proposed;
    if (mClip != nullptr && !mClip->clipName().isEmpty()) {
        proposed = mClip->clipName() + QStringLiteral(".tif");
        proposed.replace(QLatin1Char('/'), QLatin1Char('_'));
    }
    // A name that already ends in .tif or .tiff keeps it.
    const QString path = FileDialogs::getSaveFileNameWithSuffix(nullptr, tr("Save Snapshot"), QStringLiteral("*.tif"),
        QStringList{QStringLiteral(".tif"), QStringLiteral(".tiff")}, proposed, tr("Include overlays"),
        &mSnapshotIncludesOverlays);
    // Without a path no snapshot is requested. The overlay choice was handed to the dialog by
    // address, so it is stored before the signal and a receiver can read
    // snapshotIncludesOverlays() in its handler.
    if (!path.isEmpty()) {
        emit triggerSnapshot(path);
    }
}

void ViewerToolbarPresenter::onApplyLook(bool applied)
{
    emit applyLookChanged(applied);
}

void ViewerToolbarPresenter::onFitScreen(bool fit)
{
    if (mModel != nullptr) {
        mModel->setFitToScreen(fit);
    }
}

void ViewerToolbarPresenter::onViewerTargetColorSpaceChanged(ViewerToolbarEnums::ColorSpace colorSpace, bool isCustom)
{
    emit viewerTargetColorSpaceChanged({ViewerToolbarEnums::toTargetColorSpace(colorSpace), isCustom});
}

// Shows a level the model reports, whether it came from these actions or from elsewhere.
void ViewerToolbarPresenter::zoomChanged(int zoomLevel)
{
    if (mWidget == nullptr || mZoomIn == nullptr) {
        return;
    }
    mWidget->setZoomLevel(zoomLevel);
    mFullSize->setChecked(zoomLevel == 100);
    // At 100 the action is checked and disabled, so a click cannot uncheck it while the level
    // stays the same.
    mFullSize->setEnabled(zoomLevel != 100);
    // This ignores the model's fit state; a caller that needs the action disabled in fit mode does
    // so afterwards, as the constructor and updateForClip do.
    mFitScreen->setEnabled(true);
    mZoomIn->setEnabled(zoomLevel < kMaxZoom);
    mZoomOut->setEnabled(zoomLevel > kMinZoom);
}

void ViewerToolbarPresenter::showInfoChanged(bool show)
{
    if (mShowInfo != nullptr) {
        mShowInfo->setChecked(show);
    }
}

void ViewerToolbarPresenter::showFramelinesChanged(bool show)
{
    if (mShowFramelines != nullptr) {
        mShowFramelines->setChecked(show);
    }
}

void ViewerToolbarPresenter::fitToScreenChanged(bool fitToScreen)
{
    if (mFitScreen != nullptr) {
        mFitScreen->setChecked(fitToScreen);
        mFitScreen->setEnabled(!fitToScreen);
    }
}

// Clips are compared by address, so a change inside the same clip does not refresh the toolbar.
// The pointer is kept and read again by onSnapshot, so the caller has to replace it before the
// clip goes away.
void ViewerToolbarPresenter::setClipInfo(const IClipInfo* clip)
{
    if (clip == mClip) {
        return;
    }
    mClip = clip;
    updateForClip();
}

void ViewerToolbarPresenter::updateForClip()
{
    if (mWidget == nullptr || mModel == nullptr || mZoomIn == nullptr) {
        return;
    }
    mWidget->setEnabled(mClip != nullptr);
    if (mClip == nullptr) {
        // So the next fit always reports a change.
        if (mModel->fitToScreen()) {
            // Written straight to the model: setZoom would switch fit off and raise the 0 to 10.
            mModel->setZoomLevel(0);
        }
        return;
    }
    // Zoom changes enable the fit action again, so fit mode's disabled state is restored for the
    // new clip.
    if (mModel->fitToScreen()) {
        mFitScreen->setEnabled(false);
    }
    const bool hasFrameLines = mClip->hasFrameLines();
    if (!hasFrameLines) {
        // This changes the model's setting, not just the action. A later clip with frame lines
        // gets the action enabled, but nothing here switches the lines back on.
        mModel->setShowFramelines(false);
    }
    mShowFramelines->setEnabled(hasFrameLines);
    mWidget->setColorSpaceEnabled(mClip->hasTonra());
}

void ViewerToolbarPresenter::setViewerColorSpace(TargetColorSpaceModel model)
{
    // Without a clip (none chosen, or one refused) there is no viewing space: the combo box keeps the
    // last one instead of falling back to its first row.
    if (model.colorSpace == DalvQt::Types::CS_Undefined) {
        return;
    }
    // Remembered even without a widget, because setLookType needs the choice again after it has
    // rebuilt the custom rows.
    mViewerColorSpace = model.colorSpace;
    mViewerColorSpaceCustom = model.isCustom;
    if (mWidget != nullptr) {
        mWidget->selectColorSpace(ViewerToolbarEnums::toViewerToolbarColorSpace(model.colorSpace), model.isCustom);
    }
}

void ViewerToolbarPresenter::setLookApplied(bool applied)
{
    if (mApplyLook != nullptr) {
        mApplyLook->setChecked(applied);
    }
}

void ViewerToolbarPresenter::setLookType(
    DalvQt::Types::LookType type, DalvQt::Types::ColorSpace sdr, DalvQt::Types::ColorSpace hdr)
{
    if (mWidget == nullptr || mApplyLook == nullptr) {
        return;
    }
    // A bare colour space transform or an unknown type leaves nothing to apply, so the action is
    // disabled and unchecked below; unchecking it emits no applyLookChanged.
    mLookApplicable = type != DalvQt::Types::UlvoColorSpaceTransform && type != DalvQt::Types::Unknown;
    mApplyLook->setEnabled(mLookApplicable);
    if (!mLookApplicable) {
        mApplyLook->setChecked(false);
    }
    if (type != DalvQt::Types::Qvk4c) {
        mWidget->removeCustomColorSpaces();
        return;
    }
    mWidget->setCustomColorSpaces(
        ViewerToolbarEnums::toViewerToolbarColorSpace(sdr), ViewerToolbarEnums::toViewerToolbarColorSpace(hdr));
    // Rebuilding the custom rows can remove the selected one, so the last known space is chosen
    // again once the new rows exist.
    if (mViewerColorSpace != DalvQt::Types::CS_Undefined) {
        mWidget->selectColorSpace(
            ViewerToolbarEnums::toViewerToolbarColorSpace(mViewerColorSpace), mViewerColorSpaceCustom);
    }
}

void ViewerToolbarPresenter::setExternalLook(bool externalLook)
{
    mExternalLook = externalLook;
}
