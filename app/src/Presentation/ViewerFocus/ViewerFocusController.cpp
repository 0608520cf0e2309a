#include "Presentation/ViewerFocus/ViewerFocusController.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>

namespace DalvQt::ViewerFocus {

ViewerFocusController::ViewerFocusController(QMainWindow* window, QObject* parent)
    : QObject(parent)
    , mWindow(window)
{
    QCoreApplication::instance()->installEventFilter(this);
}

void ViewerFocusController::setWidgets(QWidget* toolbar, QWidget* clipInfo, QWidget* playerControls)
{
    mToolbar = toolbar;
    mClipInfo = clipInfo;
    mPlayerControls = playerControls;
}

void ViewerFocusController::setMode(Mode mode)
{
    if (mode == mMode) {
        return;
    }
    if (mWindow != nullptr) {
        const bool shownBefore = (modeFlags(mMode, mDualScreen) & kPanelsShown) != 0;
        const bool shownAfter = (modeFlags(mode, mDualScreen) & kPanelsShown) != 0;
        if (shownBefore && !shownAfter) {
            hidePanels();
        } else if (!shownBefore && shownAfter) {
            restorePanels();
        }
    }
    showStrips(mode);
    mMode = mode;
    emit modeChanged(mMode);
}

void ViewerFocusController::showStrips(Mode mode)
{
    const unsigned flags = modeFlags(mode, mDualScreen);
    if (mToolbar != nullptr) {
        mToolbar->setVisible((flags & kToolbarShown) != 0);
    }
    if (mClipInfo != nullptr) {
        mClipInfo->setVisible((flags & kClipInfoShown) != 0);
    }
    if (mPlayerControls != nullptr) {
        mPlayerControls->setVisible((flags & kPlayerControlsShown) != 0);
    }
}

void ViewerFocusController::hidePanels()
{
    mWindow->setUpdatesEnabled(false);
    mHiddenPanels.clear();
    mRaisedPanels.clear();
    const auto docks = mWindow->findChildren<QDockWidget*>();
    for (QDockWidget* dock : docks) {
        if (!dock->isVisible()) {
            continue;
        }
        mHiddenPanels.append(dock);
        if (!dock->visibleRegion().isEmpty()) {
            mRaisedPanels.append(dock);
        }
    }
    for (const QPointer<QWidget>& dock : std::as_const(mHiddenPanels)) {
        dock->hide();
    }
    mWindow->setUpdatesEnabled(true);
}

void ViewerFocusController::restorePanels()
{
    if (mWindow != nullptr) {
        mWindow->setUpdatesEnabled(false);
    }
    for (const QPointer<QWidget>& dock : std::as_const(mHiddenPanels)) {
        if (dock != nullptr) {
            dock->show();
        }
    }
    for (const QPointer<QWidget>& dock : std::as_const(mRaisedPanels)) {
        if (dock != nullptr) {
            dock->raise();
        }
    }
    mHiddenPanels.clear();
    mRaisedPanels.clear();
    if (mWindow != nullptr) {
        mWindow->setUpdatesEnabled(true);
    }
}

void ViewerFocusController::setDualScreenActive(bool active)
{
    if (active == mDualScreen) {
        return;
    }
    mDualScreen = active;
    const Mode oldMode = mMode;
    restorePanels();
    showStrips(Mode::Default);
    mMode = Mode::Default;
    if (oldMode != Mode::Default) {
        emit modeChanged(Mode::Default);
    }
    updateMenu();
    emit availableModesChanged(availableModes(mDualScreen));
}

QAction* ViewerFocusController::sizeModesMenuAction()
{
    if (mMenu == nullptr) {
        mMenu = new QMenu(tr("Viewer Size Modes"), mWindow);
        mMenu->menuAction()->setObjectName(QStringLiteral("ViewerSizeModesMenu"));
        mGroup = new QActionGroup(mMenu);
        mGroup->setExclusive(true);
        for (const Mode mode : allModes()) {
            QAction* action = mMenu->addAction(modeName(mode));
            action->setCheckable(true);
            action->setData(static_cast<int>(mode));
            mGroup->addAction(action);
            connect(action, &QAction::triggered, this, [this, mode] { setMode(mode); });
        }
        updateMenu();
        connect(
            this, &ViewerFocusController::modeChanged, this, &ViewerFocusController::updateMenu, Qt::UniqueConnection);
    }
    return mMenu->menuAction();
}

void ViewerFocusController::updateMenu()
{
    if (mGroup == nullptr) {
        return;
    }
    const QList<Mode> available = availableModes(mDualScreen);
    const auto actions = mGroup->actions();
    for (QAction* action : actions) {
        const auto mode = static_cast<Mode>(action->data().toInt());
        action->setChecked(mode == mMode);
        action->setEnabled(available.contains(mode));
    }
}

bool ViewerFocusController::eventFilter(QObject* object, QEvent* event)
{
    // A window being destroyed is no main window any more: the cast gives none, and the guarded pointer is
    // not cast then (its cast of a half-destroyed window would be undefined).
    if (event->type() == QEvent::Close && mMode != Mode::Default && qobject_cast<QMainWindow*>(object) != nullptr
        && object == mWindow.data()) {
        setMode(Mode::Default);
    } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
        if (isGlobalKeyAllowed(QApplication::focusWidget(), QApplication::activeModalWidget() != nullptr)) {
            setMode(nextMode(mMode, mDualScreen));
            return true;
        }
    }
    return QObject::eventFilter(object, event);
}

} // namespace DalvQt::ViewerFocus
