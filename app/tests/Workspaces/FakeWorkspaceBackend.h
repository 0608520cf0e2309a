/*
 * Stands in for a screen mode's backend by keeping its layout in memory and logging calls instead
 * of touching windows. Two instances given the same log make the order of calls across both modes
 * checkable. Tests steer it through public flags, layouts and hooks, set before the coordinator
 * calls in.
 */
#pragma once

#include "Presentation/Workspaces/WorkspaceBackend.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

// A backend that writes every call into a shared log as "<name>.<call>" and captures the
// layout it was last given.
class FakeWorkspaceBackend : public DalvQt::Workspaces::WorkspaceBackend {
public:
    // The log is held by reference and must outlive the backend.
    FakeWorkspaceBackend(QString name, QStringList& log) : mName(std::move(name)), mLog(log) {}

    bool available = true;
    bool acceptsEnter = true;
    bool crashInApply = false;
    DalvQt::Workspaces::WorkspaceSnapshot live;
    DalvQt::Workspaces::WorkspaceSnapshot resetLayout;
    // Hooks run after the call is logged and before its outcome takes effect; an empty one is
    // skipped.
    std::function<void()> duringApply;
    std::function<void()> duringEnter;

    // Leaves no log entry, so exact log comparisons do not show availability checks.
    bool isAvailable() const override { return available; }
    DalvQt::Workspaces::WorkspaceSnapshot capture() const override
    {
        mLog << mName + QStringLiteral(".capture");
        return live;
    }
    void apply(const DalvQt::Workspaces::WorkspaceSnapshot& snapshot) override
    {
        // The state is part of the entry, for example "dual.apply:wide".
        mLog << mName + QStringLiteral(".apply:") + QString::fromUtf8(snapshot.windowState);
        if (duringApply) {
            duringApply();
        }
        // Throws before the assignment, so the previous layout stays live.
        if (crashInApply) {
            throw std::runtime_error("apply died");
        }
        live = snapshot;
    }
    void resetToDefault() override
    {
        mLog << mName + QStringLiteral(".reset");
        live = resetLayout;
    }
    bool enter() override
    {
        mLog << mName + QStringLiteral(".enter");
        if (duringEnter) {
            duringEnter();
        }
        return acceptsEnter;
    }
    void leave() override { mLog << mName + QStringLiteral(".leave"); }

private:
    QString mName;
    QStringList& mLog;
};
