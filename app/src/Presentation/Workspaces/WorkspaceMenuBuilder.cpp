#include "Presentation/Workspaces/WorkspaceMenuBuilder.h"

#include "Presentation/Workspaces/WorkspaceCoordinator.h"
#include "Presentation/Workspaces/WorkspaceNameDialog.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>

namespace DalvQt::Workspaces {

namespace {

QString menuTitle(WorkspaceMode mode)
{
    return mode == WorkspaceMode::Dual ? QObject::tr("Workspace (Dual Screen)")
                                       : QObject::tr("Workspace (Single Screen)");
}

QStringList entryNames(const QList<WorkspaceEntry>& entries)
{
    QStringList names;
    for (const WorkspaceEntry& entry : entries) {
        names << entry.name;
    }
    return names;
}

int namedCount(const QList<WorkspaceEntry>& entries)
{
    int count = 0;
    for (const WorkspaceEntry& entry : entries) {
        count += entry.isDefault ? 0 : 1;
    }
    return count;
}

} // namespace

WorkspaceMenuBuilder::WorkspaceMenuBuilder(WorkspaceCoordinator* coordinator, QMainWindow* window, QObject* parent)
    : QObject(parent), mCoordinator(coordinator), mWindow(window)
{
    if (coordinator != nullptr) {
        connect(coordinator, &WorkspaceCoordinator::changed, this, &WorkspaceMenuBuilder::rebuild);
    }
}

WorkspaceMenuBuilder::~WorkspaceMenuBuilder() { delete mMenu.data(); }

QMenu* WorkspaceMenuBuilder::menu()
{
    if (mMenu.isNull()) {
        mMenu = new QMenu(menuTitle(WorkspaceMode::Single));
        rebuild();
    }
    return mMenu.data();
}

void WorkspaceMenuBuilder::setScreenCount(int count)
{
    mScreenCount = count;
    rebuild();
}

void WorkspaceMenuBuilder::rebuild()
{
    if (mMenu.isNull() || mCoordinator.isNull()) {
        return;
    }
    // Entries go later, not at once: rebuilding may run inside one of their own triggers.
    for (QAction* action : mMenu->actions()) {
        mMenu->removeAction(action);
        if (action->parent() == mMenu) {
            action->deleteLater();
        }
    }
    for (QMenu* sub : mMenu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        sub->deleteLater();
    }

    const WorkspaceMode mode = mCoordinator->mode();
    mMenu->setToolTipsVisible(true);
    mMenu->setTitle(menuTitle(mode));
    const QString active = mCoordinator->activeName();
    WorkspaceStore* store = mCoordinator->store();

    const QList<WorkspaceEntry> current = store->list(mode);
    for (const WorkspaceEntry& entry : current) {
        if (entry.isDefault) {
            addItem(entry, tr("Default"), active);
        }
    }
    for (const WorkspaceMode listed : {WorkspaceMode::Single, WorkspaceMode::Dual}) {
        for (const WorkspaceEntry& entry : store->list(listed)) {
            if (!entry.isDefault) {
                addItem(entry, listed == WorkspaceMode::Dual ? entry.name + tr(" (Dual Screen)") : entry.name, active);
            }
        }
    }

    mMenu->addSeparator();
    QAction* saveNew = mMenu->addAction(tr("Save current Workspace as New \u2026"));
    saveNew->setObjectName(QStringLiteral("WorkspaceSaveAsNew"));
    if (namedCount(current) >= WorkspaceStore::kMaxNamedWorkspaces) {
        saveNew->setEnabled(false);
        saveNew->setToolTip(tr("Workspace limit reached (maximum %1). Delete one to save another.")
                                .arg(WorkspaceStore::kMaxNamedWorkspaces));
    }
    connect(saveNew, &QAction::triggered, this, [this] { saveAsNew(); });
    QAction* storeDefault = mMenu->addAction(tr("Store current Workspace as Default"));
    connect(storeDefault, &QAction::triggered, this, [this] {
        if (mCoordinator) {
            mCoordinator->storeDefault();
        }
    });
    QAction* restoreDefault = mMenu->addAction(tr("Restore Default Workspace"));
    connect(restoreDefault, &QAction::triggered, this, [this] {
        if (mCoordinator) {
            mCoordinator->restoreDefault();
        }
    });
}

void WorkspaceMenuBuilder::addItem(const WorkspaceEntry& entry, const QString& label, const QString& active)
{
    const bool enabled = entry.mode == WorkspaceMode::Single || mScreenCount > 1;
    const bool checked = entry.mode == mCoordinator->mode() && entry.name == active;
    auto* sub = new QMenu(label, mMenu);
    sub->setToolTipsVisible(true);
    QAction* item = sub->menuAction();
    item->setCheckable(true);
    item->setChecked(checked);
    item->setEnabled(enabled);
    mMenu->addAction(item);

    const WorkspaceMode mode = entry.mode;
    const QString name = entry.name;
    QAction* apply = sub->addAction(tr("Apply"));
    apply->setEnabled(enabled);
    if (entry.isDefault && checked) {
        apply->setEnabled(false);
        apply->setToolTip(tr("Default is the live workspace \u2014 it is already active."));
    }
    connect(apply, &QAction::triggered, this, [this, mode, name] {
        if (mCoordinator) {
            // The workspace being left keeps the live layout.
            mCoordinator->saveActiveWorkspace();
            mCoordinator->applyWorkspace(mode, name);
        }
    });
    if (entry.isDefault) {
        return;
    }
    QAction* overwrite = sub->addAction(tr("Overwrite"));
    const bool sameMode = mode == mCoordinator->mode();
    overwrite->setEnabled(sameMode);
    overwrite->setToolTip(sameMode ? tr("Replace this workspace with the current layout.")
                                   : tr("Switch to this workspace's screen mode first \u2014 only the layout "
                                        "that is on screen can be saved."));
    connect(overwrite, &QAction::triggered, this, [this, mode, name] {
        if (mCoordinator) {
            mCoordinator->overwriteWorkspace(mode, name);
        }
    });
    QAction* rename = sub->addAction(tr("Rename"));
    connect(rename, &QAction::triggered, this, [this, mode, name] { renameWorkspace(mode, name); });
    QAction* remove = sub->addAction(tr("Delete"));
    connect(remove, &QAction::triggered, this, [this, mode, name] {
        if (mCoordinator) {
            mCoordinator->deleteWorkspace(mode, name);
        }
    });
}

void WorkspaceMenuBuilder::saveAsNew()
{
    if (mCoordinator.isNull()) {
        return;
    }
    WorkspaceNameDialog dialog(tr("Save Workspace as New"), mWindow.data());
    dialog.setExistingNames(entryNames(mCoordinator->store()->list(mCoordinator->mode())));
    if (dialog.exec() == QDialog::Accepted && mCoordinator) {
        mCoordinator->createWorkspace(dialog.name());
    }
}

void WorkspaceMenuBuilder::renameWorkspace(WorkspaceMode mode, const QString& name)
{
    if (mCoordinator.isNull()) {
        return;
    }
    WorkspaceNameDialog dialog(tr("Rename Workspace"), mWindow.data());
    QStringList others = entryNames(mCoordinator->store()->list(mode));
    others.removeAll(name);
    dialog.setExistingNames(others);
    dialog.setName(name);
    if (dialog.exec() == QDialog::Accepted && mCoordinator) {
        mCoordinator->renameWorkspace(mode, name, dialog.name());
    }
}

} // namespace DalvQt::Workspaces
