#include "Managers/DualScreenManager.h"

#include "Presentation/DualScreen/CanonicalDockArrangement.h"
#include "Presentation/DualScreen/DualScreenController.h"
#include "Presentation/DualScreen/DualScreenMenuBuilder.h"
#include "Presentation/DualScreen/ScreenProvider.h"
#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/MainWindow/MainWindowLayout.h"

#include <QAction>
#include <QMenu>

namespace {
constexpr int kViewMenuOrder = 3;
} // namespace

DualScreenManager::DualScreenManager(const QString& settingsFilePath, QObject* parent)
    : QObject(parent), mSettingsFilePath(settingsFilePath)
{
}

DualScreenManager::~DualScreenManager() = default;

void DualScreenManager::setScreenProvider(DalvQt::DualScreen::ScreenProvider* provider) { mScreens = provider; }

void DualScreenManager::init(QMainWindow* mainWindow)
{
    using namespace DalvQt::DualScreen;
    mMainWindow = mainWindow;
    mController = new DualScreenController(mainWindow, this);
    mController->setSettingsPath(mSettingsFilePath);
    mController->setPanelDockNames(panelDockNames());
    mController->setOptionalDockNames(optionalDockNames());

    mMenuBuilder = new DualScreenMenuBuilder(mController, mainWindow, this);
    connect(mController, &DualScreenController::dualScreenActiveChanged, this,
            &DualScreenManager::dualScreenActiveChanged);
    connect(mMenuBuilder, &DualScreenMenuBuilder::modeToggleRequested, this,
            &DualScreenManager::dualScreenToggleRequested);

    if (auto* window = qobject_cast<DalvMainWindow*>(mainWindow)) {
        window->addViewMenuAction(mMenuBuilder->menu()->menuAction(), kViewMenuOrder);
        connect(window, &DalvMainWindow::configurationRestored, mController,
                &DualScreenController::restoreDualModeAtStartup);
        const QPointer<DalvMainWindow> guarded(window);
        connect(window->dockAllPanelsAction(), &QAction::triggered, this, [this, guarded] {
            if (mController && mController->isActive()) {
                mController->dockAllFloatingPanels();
            } else if (guarded) {
                DalvQt::MainWindow::dockAllFloatingPanels(*guarded);
            }
        });
    }

    if (mScreens == nullptr) {
        mScreens = new ScreenProvider(this);
    }
    connect(mScreens, &ScreenProvider::screensChanged, this, &DualScreenManager::updateScreens);
    updateScreens();
}

void DualScreenManager::updateScreens()
{
    if (mController && mScreens) {
        mController->setScreens(mScreens->availableGeometries(), mScreens->fullGeometries());
    }
}

DalvQt::Workspaces::WorkspaceBackend* DualScreenManager::workspaceBackend() const
{
    return mController ? mController->workspaceBackend() : nullptr;
}

void DualScreenManager::onPrepareCloseRedock()
{
    if (mController) {
        mController->prepareCloseRedock();
    }
}
