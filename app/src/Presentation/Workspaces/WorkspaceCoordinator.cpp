#include "Presentation/Workspaces/WorkspaceCoordinator.h"

#include "Presentation/Workspaces/WorkspaceBackend.h"
#include "Presentation/Workspaces/WorkspaceRestoreGuard.h"

namespace DalvQt::Workspaces {

namespace {

std::size_t slot(WorkspaceMode mode) { return mode == WorkspaceMode::Dual ? 1 : 0; }

bool hasLayout(const WorkspaceSnapshot& snapshot)
{
    return !snapshot.windowState.isEmpty() || !snapshot.geometry.isEmpty();
}

bool usable(const WorkspaceBackend* backend) { return backend != nullptr && backend->isAvailable(); }

} // namespace

WorkspaceCoordinator::WorkspaceCoordinator(const QString& settingsPath, QObject* parent)
    : QObject(parent), mStore(std::make_unique<WorkspaceStore>(settingsPath))
{
    mTransition.backendFor = [this](WorkspaceMode mode) { return backend(mode); };
    mTransition.beforeSwitch = [this] { saveActiveWorkspace(); };
}

WorkspaceCoordinator::~WorkspaceCoordinator() = default;

void WorkspaceCoordinator::setBackend(WorkspaceMode mode, WorkspaceBackend* backend)
{
    mBackends[slot(mode)] = backend;
}

WorkspaceBackend* WorkspaceCoordinator::backend(WorkspaceMode mode) const { return mBackends[slot(mode)]; }

QString WorkspaceCoordinator::activeName() const { return mStore->activeName(mMode); }

void WorkspaceCoordinator::initialize(WorkspaceMode mode)
{
    mMode = mode;
    WorkspaceBackend* single = backend(WorkspaceMode::Single);
    mStore->ensureDefaults(WorkspaceMode::Single, usable(single) ? single->capture() : WorkspaceSnapshot{});
    mStore->ensureDefaults(WorkspaceMode::Dual, WorkspaceSnapshot{});
    mInitialized = true;
    reapplyActive();
    emit changed();
}

bool WorkspaceCoordinator::createWorkspace(const QString& name)
{
    emit canonicalLayoutRequired();
    WorkspaceBackend* current = currentBackend();
    const WorkspaceSnapshot snapshot = current != nullptr ? current->capture() : WorkspaceSnapshot{};
    const bool created = mStore->create(mMode, name, snapshot);
    if (created) {
        emit changed();
    }
    return created;
}

bool WorkspaceCoordinator::overwriteWorkspace(WorkspaceMode mode, const QString& name)
{
    WorkspaceBackend* current = currentBackend();
    if (mode != mMode || !usable(current)) {
        return false;
    }
    emit canonicalLayoutRequired();
    mStore->save(mode, name, current->capture());
    emit changed();
    return true;
}

bool WorkspaceCoordinator::renameWorkspace(WorkspaceMode mode, const QString& oldName, const QString& newName)
{
    const bool renamed = mStore->rename(mode, oldName, newName);
    if (renamed) {
        emit changed();
    }
    return renamed;
}

bool WorkspaceCoordinator::deleteWorkspace(WorkspaceMode mode, const QString& name)
{
    const bool removed = mStore->remove(mode, name);
    if (removed) {
        emit changed();
    }
    return removed;
}

void WorkspaceCoordinator::applyWorkspace(WorkspaceMode mode, const QString& name)
{
    emit canonicalLayoutRequired();
    if (mode == mMode) {
        applyNow(mode, name);
        return;
    }
    mTransition.run(mMode, mode, [this, mode, name] {
        mMode = mode;
        applyNow(mode, name);
    });
}

void WorkspaceCoordinator::applyNow(WorkspaceMode mode, const QString& name)
{
    if (WorkspaceBackend* target = backend(mode)) {
        applyGuarded(*target, mStore->load(mode, name));
    }
    mStore->setActiveName(mode, name);
    emit changed();
}

void WorkspaceCoordinator::applyGuarded(WorkspaceBackend& target, const WorkspaceSnapshot& snapshot)
{
    // Deliberately no clean-up on unwinding: an apply that does not return leaves the mark set.
    const QString path = mStore->settingsPath();
    markRestoreInProgress(path);
    target.apply(snapshot);
    clearRestoreInProgress(path);
}

bool WorkspaceCoordinator::switchMode(WorkspaceMode mode)
{
    if (mode == mMode) {
        return true;
    }
    emit canonicalLayoutRequired();
    return runSwitch(mode);
}

bool WorkspaceCoordinator::runSwitch(WorkspaceMode mode)
{
    return mTransition.run(mMode, mode, [this, mode] {
        mMode = mode;
        captureDefaultIfEmpty(mode);
        reapplyActive();
        emit changed();
    });
}

void WorkspaceCoordinator::followMode(WorkspaceMode mode)
{
    if (mTransition.inProgress || !mInitialized || mode == mMode) {
        return;
    }
    emit canonicalLayoutRequired();
    runSwitch(mode);
}

void WorkspaceCoordinator::reapplyActive()
{
    const QString active = mStore->activeName(mMode);
    WorkspaceBackend* current = currentBackend();
    if (active.isEmpty() || active == WorkspaceStore::defaultName() || !usable(current)) {
        return;
    }
    applyGuarded(*current, mStore->load(mMode, active));
}

void WorkspaceCoordinator::captureDefaultIfEmpty(WorkspaceMode mode)
{
    if (hasLayout(mStore->load(mode, WorkspaceStore::defaultName()))) {
        return;
    }
    WorkspaceBackend* target = backend(mode);
    if (!usable(target)) {
        return;
    }
    const WorkspaceSnapshot capture = target->capture();
    if (hasLayout(capture)) {
        mStore->save(mode, WorkspaceStore::defaultName(), capture);
        emit changed();
    }
}

void WorkspaceCoordinator::saveActiveWorkspace()
{
    const QString active = mStore->activeName(mMode);
    WorkspaceBackend* current = currentBackend();
    if (active.isEmpty() || active == WorkspaceStore::defaultName() || !usable(current)) {
        return;
    }
    const WorkspaceSnapshot capture = current->capture();
    if (hasLayout(capture)) {
        mStore->save(mMode, active, capture);
    }
}

void WorkspaceCoordinator::storeDefault()
{
    WorkspaceBackend* current = currentBackend();
    if (!usable(current)) {
        return;
    }
    emit canonicalLayoutRequired();
    mStore->save(mMode, WorkspaceStore::defaultName(), current->capture());
    emit changed();
}

void WorkspaceCoordinator::restoreDefault()
{
    WorkspaceBackend* current = currentBackend();
    if (current == nullptr) {
        return;
    }
    emit canonicalLayoutRequired();
    current->resetToDefault();
    if (current->isAvailable()) {
        mStore->save(mMode, WorkspaceStore::defaultName(), current->capture());
    }
    mStore->setActiveName(mMode, WorkspaceStore::defaultName());
    emit changed();
}

} // namespace DalvQt::Workspaces
