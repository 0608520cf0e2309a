/*
 * Builds the dual-screen menu lazily and keeps its check marks, display lists and enabled states
 * equal to the controller's state. User choices go out as the mode toggle signal or as direct
 * calls to the controller; its changed signal comes back into refresh, which copies the state into
 * the actions. Rebuilding the display submenus sets neither check marks nor enabled states, so
 * both menu and refresh run the sync methods afterwards. The guarded pointers let the methods run
 * before the menu exists or after the controller has gone.
 */
#include "Presentation/DualScreen/DualScreenMenuBuilder.h"

#include "Presentation/DualScreen/DualScreenController.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>

namespace DalvQt::DualScreen {

namespace {

// A null controller counts as having no second display, so the actions start disabled instead of
// crashing.
bool severalDisplays(const DualScreenController* controller)
{
    return controller != nullptr && controller->availableGeometries().size() > 1;
}

} // namespace

DualScreenMenuBuilder::DualScreenMenuBuilder(DualScreenController* controller, QMainWindow* window, QObject* parent)
    : QObject(parent), mController(controller), mWindow(window)
{
    if (controller != nullptr) {
        connect(controller, &DualScreenController::changed, this, &DualScreenMenuBuilder::refresh);
    }
}

QAction* DualScreenMenuBuilder::dualScreenAction()
{
    if (mDualScreenAction.isNull()) {
        mDualScreenAction = new QAction(tr("Dual Screen"), this);
        mDualScreenAction->setObjectName(QStringLiteral("DualScreenAction"));
        mDualScreenAction->setCheckable(true);
        mDualScreenAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+D")));
        // Set here as well as in syncEnabled, because the action can be fetched and shown before
        // the first refresh.
        mDualScreenAction->setEnabled(severalDisplays(mController));
        // The click has already flipped the check mark when this runs. Syncing after the request
        // puts it back to the controller's mode, so a mode change that did not happen leaves the
        // mark as it was.
        connect(mDualScreenAction, &QAction::toggled, this, [this](bool checked) {
            emit modeToggleRequested(checked);
            syncDualAction();
        });
    }
    return mDualScreenAction.data();
}

QMenu* DualScreenMenuBuilder::menu()
{
    if (mMenu.isNull()) {
        mMenu = new QMenu(tr("Dual Screen"), mWindow.data());
        mMenu->addAction(dualScreenAction());
        mMenu->addSeparator();
        mViewerGroup = new QActionGroup(this);
        mViewerGroup->setExclusive(true);
        mPanelGroup = new QActionGroup(this);
        mPanelGroup->setExclusive(true);
        rebuildDisplayMenus();
        syncDualAction();
        syncDisplayChecks();
        syncEnabled();
    }
    return mMenu.data();
}

void DualScreenMenuBuilder::rebuildDisplayMenus()
{
    if (mMenu.isNull() || mViewerGroup.isNull() || mPanelGroup.isNull()) {
        return;
    }
    // The old actions leave their groups at once although they are deleted later: refresh compares
    // the group size with the display count, and leftovers would falsify it. Iterating is
    // unaffected by the removal, since actions() returns a copy of the list.
    for (QActionGroup* group : {mViewerGroup.data(), mPanelGroup.data()}) {
        for (QAction* action : group->actions()) {
            group->removeAction(action);
            action->deleteLater();
        }
    }
    for (QMenu* sub : {mViewerMenu.data(), mPanelMenu.data()}) {
        if (sub != nullptr) {
            // Goes later (a rebuild may run inside one of its actions); unnamed until then.
            mMenu->removeAction(sub->menuAction());
            sub->setObjectName(QString());
            sub->deleteLater();
        }
    }
    // The swap action is kept and only taken out, so that adding it again at the end leaves it
    // below the new submenus.
    if (mSwapAction) {
        mMenu->removeAction(mSwapAction);
    }
    const int count = mController ? int(mController->availableGeometries().size()) : 0;
    // Both submenus come from one loop; choose holds the controller setter that a click in that
    // submenu calls.
    struct Role {
        QString title;
        const char* menuName;
        const char* actionPrefix;
        QActionGroup* group;
        void (DualScreenController::*choose)(int);
    };
    const Role roles[] = {
        {tr("Viewer Display"), "DualScreenViewerMenu", "DualScreenViewerDisplay", mViewerGroup.data(),
         &DualScreenController::setViewerIndex},
        {tr("Panel Display"), "DualScreenPanelMenu", "DualScreenPanelDisplay", mPanelGroup.data(),
         &DualScreenController::setPanelIndex},
    };
    for (const Role& role : roles) {
        auto* sub = new QMenu(role.title, mMenu);
        sub->setObjectName(QLatin1String(role.menuName));
        // Labels count from 1 while names, data and setter arguments count from 0: index 1 is
        // shown as "Display 2" and calls the setter with 1.
        for (int index = 0; index < count; ++index) {
            QAction* action = sub->addAction(tr("Display %1").arg(index + 1));
            action->setObjectName(QLatin1String(role.actionPrefix) + QString::number(index));
            action->setCheckable(true);
            action->setData(index);
            role.group->addAction(action);
            // Connected to triggered, which setChecked does not emit, so syncDisplayChecks can set
            // marks without calling the controller again.
            connect(action, &QAction::triggered, this, [this, index, choose = role.choose] {
                if (mController) {
                    (mController.data()->*choose)(index);
                }
            });
        }
        mMenu->addMenu(sub);
        (role.group == mViewerGroup.data() ? mViewerMenu : mPanelMenu) = sub;
    }
    if (mSwapAction.isNull()) {
        // Qt menus draw the text after the tab in the shortcut column. It is only a label and
        // registers no shortcut on this action.
        mSwapAction = new QAction(tr("Swap Viewer/Panel Displays") + QLatin1Char('\t') + QStringLiteral("Shift+Tab"),
                                  this);
        mSwapAction->setObjectName(QStringLiteral("DualScreenSwapDisplays"));
        connect(mSwapAction, &QAction::triggered, this, [this] {
            if (mController) {
                mController->swapDisplays();
            }
        });
    }
    mMenu->addAction(mSwapAction);
}

void DualScreenMenuBuilder::refresh()
{
    if (mMenu && mController) {
        // The submenus are rebuilt only when the number of displays differs; otherwise the
        // existing actions stay and just their marks move.
        if (mViewerGroup && mViewerGroup->actions().size() != mController->availableGeometries().size()) {
            rebuildDisplayMenus();
        }
        syncDisplayChecks();
    }
    syncDualAction();
    syncEnabled();
}

void DualScreenMenuBuilder::syncDisplayChecks()
{
    if (mController.isNull()) {
        return;
    }
    const std::pair<QActionGroup*, int> checks[] = {{mViewerGroup.data(), mController->viewerIndex()},
                                                    {mPanelGroup.data(), mController->panelIndex()}};
    for (const auto& [group, index] : checks) {
        if (group == nullptr) {
            continue;
        }
        // Only the matching action is checked, and its exclusive group clears the previous one. An
        // index without an action leaves the marks unchanged.
        for (QAction* action : group->actions()) {
            if (action->data().toInt() == index) {
                action->setChecked(true);
            }
        }
    }
}

void DualScreenMenuBuilder::syncDualAction()
{
    if (mDualScreenAction.isNull()) {
        return;
    }
    // Without the block, setChecked would emit toggled and send another mode request for a change
    // that came from the controller. The earlier blocking state is put back, not simply cleared.
    const bool blocked = mDualScreenAction->blockSignals(true);
    mDualScreenAction->setChecked(mController && mController->isActive());
    mDualScreenAction->blockSignals(blocked);
}

void DualScreenMenuBuilder::syncEnabled()
{
    const bool enabled = severalDisplays(mController);
    for (QAction* action : {mDualScreenAction.data(), mSwapAction.data()}) {
        if (action != nullptr) {
            action->setEnabled(enabled);
        }
    }
    for (QMenu* sub : {mViewerMenu.data(), mPanelMenu.data()}) {
        if (sub != nullptr) {
            sub->menuAction()->setEnabled(enabled);
        }
    }
}

} // namespace DalvQt::DualScreen
