#include "Presentation/Dock/ToolbarDockWidget.h"

#include "Presentation/Dock/CustomTitleBarWidget.h"

#include <QMainWindow>
#include <QMetaObject>

#include <cstdlib>

namespace {

// The offset along one axis for edges near (left or top) and far (right or bottom).
int nudgeOffset(int dockNear, int dockFar, int windowNear, int windowFar)
{
    const int nearDistance = std::abs(dockNear - windowNear);
    const int farDistance = std::abs(dockFar - windowFar);
    if (nearDistance <= ToolbarDockWidget::kNearDistance && nearDistance <= farDistance) {
        return ToolbarDockWidget::kNudge;
    }
    if (farDistance <= ToolbarDockWidget::kNearDistance) {
        return -ToolbarDockWidget::kNudge;
    }
    return 0;
}

} // namespace

ToolbarDockWidget::ToolbarDockWidget(const QString& title, QWidget* parent)
    : QDockWidget(title, parent, Qt::WindowFlags())
    , mMainWindow(qobject_cast<QMainWindow*>(parent))
    , mTitleBar(new CustomTitleBarWidget(title, this))
{
    setTitleBarWidget(mTitleBar);

    if (QMainWindow* window = mainWindow();
        window != nullptr && window->metaObject()->indexOfSignal("configurationRestored()") >= 0) {
        connect(window, SIGNAL(configurationRestored()), this, SLOT(updateTitleBar()));
    }
    connect(this, &QDockWidget::visibilityChanged, this, [this] {
        if (!isWindow()) {
            updateTabGroupTitleBars();
        }
    });
    connect(this, &QDockWidget::dockLocationChanged, this, &ToolbarDockWidget::updateTabGroupTitleBars);
    connect(this, &QDockWidget::featuresChanged, this, &ToolbarDockWidget::updateTitleBar);
    connect(this, &QDockWidget::topLevelChanged, this, &ToolbarDockWidget::onDockWidgetStateChanged);
    connect(mTitleBar, &CustomTitleBarWidget::floatingButtonClicked, this, [this] { setFloating(!isFloating()); });
    connect(mTitleBar, &CustomTitleBarWidget::closeButtonClicked, this, [this] {
        setFloating(false);
        close();
    });
}

void ToolbarDockWidget::setToolBar(QToolBar* toolBar)
{
    mTitleBar->setToolBar(toolBar);
}

void ToolbarDockWidget::centerTitle()
{
    mTitleBar->centerTitle();
}

void ToolbarDockWidget::setMenuButtonVisible(bool visible)
{
    mTitleBar->setMenuButtonVisible(visible);
}

void ToolbarDockWidget::addMenuAction(QAction* action)
{
    mTitleBar->addMenuAction(action);
}

void ToolbarDockWidget::insertMenuAction(QAction* before, QAction* action)
{
    mTitleBar->insertMenuAction(before, action);
}

void ToolbarDockWidget::addMenuSeparator()
{
    mTitleBar->addMenuSeparator();
}

bool ToolbarDockWidget::isFloatable() const
{
    return features().testFlag(QDockWidget::DockWidgetFloatable);
}

bool ToolbarDockWidget::isClosable() const
{
    return features().testFlag(QDockWidget::DockWidgetClosable);
}

bool ToolbarDockWidget::isTabified() const
{
    QMainWindow* window = mainWindow();
    if (isWindow() || window == nullptr || window->layout() == nullptr) {
        return false;
    }
    const QList<QDockWidget*> partners = window->tabifiedDockWidgets(const_cast<ToolbarDockWidget*>(this));
    for (const QDockWidget* partner : partners) {
        if (!partner->isWindow()) {
            return true;
        }
    }
    return false;
}

void ToolbarDockWidget::onDockWidgetStateChanged(bool isTopLevel)
{
    mTitleBar->setFloating(isTopLevel);
    mTitleBar->update();
    if (isTopLevel && mainWindow() != nullptr) {
        nudgeFromMainWindowEdges();
    }
    updateTabGroupTitleBars();
}

void ToolbarDockWidget::nudgeFromMainWindowEdges()
{
    // Both are top-level windows here: their client geometries are in screen coordinates.
    const QRect dock = geometry();
    const QRect window = mainWindow()->geometry();
    const int dx = nudgeOffset(dock.left(), dock.right(), window.left(), window.right());
    const int dy = nudgeOffset(dock.top(), dock.bottom(), window.top(), window.bottom());
    move(pos() + QPoint(dx, dy));
}

QMainWindow* ToolbarDockWidget::mainWindow() const
{
    // A main window being destroyed hides its docks from its QWidget destructor, when it is a main
    // window no more: the cast then gives none (the pointer's own cast would be undefined).
    return qobject_cast<QMainWindow*>(mMainWindow.data());
}

void ToolbarDockWidget::updateTitleBar()
{
    mTitleBar->updateControls(isFloatable(), isTabified(), isClosable());
}

void ToolbarDockWidget::updateTabGroupTitleBars()
{
    QMainWindow* window = mainWindow();
    if (window == nullptr) {
        updateTitleBar();
        return;
    }
    // Joining or leaving a tab group changes the partners too, and the tab that stays in front
    // sees no visibility change of its own.
    for (ToolbarDockWidget* dock : window->findChildren<ToolbarDockWidget*>(Qt::FindDirectChildrenOnly)) {
        dock->updateTitleBar();
    }
}
