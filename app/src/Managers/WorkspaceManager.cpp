/*
 * Ties the workspace coordinator to the main window and to the dual-screen switch. init builds the
 * single-screen backend and the menu, but the coordinator is initialized later, once the window
 * reports that its configuration is restored. From then on toggle requests switch the mode,
 * reports of the actual state make the coordinator follow it, and the close hook saves the active
 * workspace.
 */
#include "Managers/WorkspaceManager.h"

#include "Presentation/MainWindow/DalvMainWindow.h"
#include "Presentation/Workspaces/SingleScreenBackend.h"
#include "Presentation/Workspaces/WorkspaceCoordinator.h"
#include "Presentation/Workspaces/WorkspaceMenuBuilder.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

using DalvQt::Workspaces::WorkspaceMode;

namespace {
constexpr int kViewMenuOrder = 2;
} // namespace

WorkspaceManager::WorkspaceManager(const QString& settingsFilePath, QObject* parent)
    : QObject(parent), mCoordinator(std::make_unique<DalvQt::Workspaces::WorkspaceCoordinator>(settingsFilePath))
{
    connect(mCoordinator.get(), &DalvQt::Workspaces::WorkspaceCoordinator::canonicalLayoutRequired, this,
            &WorkspaceManager::canonicalLayoutRequired);
}

// The window can outlive this object and its save override captures this, so the override is
// cleared first. The menu builder was given the coordinator, and the coordinator the backend, so
// users are destroyed before what they use.
WorkspaceManager::~WorkspaceManager()
{
    if (auto* window = qobject_cast<DalvMainWindow*>(mMainWindow.data())) {
        window->setSaveSettingsOverride({});
    }
    mMenuBuilder.reset();
    mCoordinator.reset();
    mSingleBackend.reset();
}

void WorkspaceManager::init(QMainWindow* mainWindow)
{
    mMainWindow = mainWindow;
    mSingleBackend = std::make_unique<DalvQt::Workspaces::SingleScreenBackend>(mainWindow);
    mCoordinator->setBackend(WorkspaceMode::Single, mSingleBackend.get());

    mMenuBuilder = std::make_unique<DalvQt::Workspaces::WorkspaceMenuBuilder>(mCoordinator.get(), mainWindow);
    mMenuBuilder->setScreenCount(int(QGuiApplication::screens().size()));
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const auto recount = [this] {
            // The screen signals stay connected until the QObject base is destroyed, which is
            // after the destructor has reset the builder.
            if (mMenuBuilder) {
                mMenuBuilder->setScreenCount(int(QGuiApplication::screens().size()));
            }
        };
        connect(app, &QGuiApplication::screenAdded, this, recount);
        connect(app, &QGuiApplication::screenRemoved, this, recount);
    }

    auto* window = qobject_cast<DalvMainWindow*>(mainWindow);
    // Another kind of main window still gets the backend and the menu builder, but no menu entry,
    // no initialization on restore and no close hook.
    if (window == nullptr) {
        return;
    }
    window->addViewMenuAction(mMenuBuilder->menu()->menuAction(), kViewMenuOrder);
    connect(window, &DalvMainWindow::configurationRestored, this, [this] {
        if (mSingleBackend && mMainWindow) {
            if (auto* main = qobject_cast<DalvMainWindow*>(mMainWindow.data())) {
                // The default state is in place before initialize runs below.
                mSingleBackend->setDefaultState(main->canonicalLayout());
            }
        }
        mCoordinator->initialize(mDualActive ? WorkspaceMode::Dual : WorkspaceMode::Single);
    });
    window->setSaveSettingsOverride([this] { return handleCloseSaveSettings(); });
}

bool WorkspaceManager::handleCloseSaveSettings()
{
    // Saved before the redock request, while the panels still stand in their dual-screen places.
    mCoordinator->saveActiveWorkspace();
    if (mDualActive) {
        // The panels come back into the main window first, so that it writes a whole layout.
        emit requestCloseRedock();
        return false;
    }
    return true;
}

void WorkspaceManager::setDualScreenBackend(DalvQt::Workspaces::WorkspaceBackend* backend)
{
    mCoordinator->setBackend(WorkspaceMode::Dual, backend);
}

void WorkspaceManager::onDualScreenToggleRequested(bool wantDualScreen)
{
    mCoordinator->switchMode(wantDualScreen ? WorkspaceMode::Dual : WorkspaceMode::Single);
}

void WorkspaceManager::onDualScreenActiveChanged(bool active)
{
    // Set here and not on the request, so restore and close go by the mode that was reached.
    mDualActive = active;
    mCoordinator->followMode(active ? WorkspaceMode::Dual : WorkspaceMode::Single);
}
