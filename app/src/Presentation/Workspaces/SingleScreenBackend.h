#pragma once

#include "Presentation/Workspaces/WorkspaceBackend.h"

#include <QByteArray>
#include <QPointer>

class QMainWindow;

namespace DalvQt::Workspaces {

// The main window's geometry, dock state (version 0) and floating docks; rectangles null.
WorkspaceSnapshot captureMainWindow(QMainWindow& window);
// In full screen only the dock state; docks named in the map that do not exist are skipped.
void applyToMainWindow(QMainWindow& window, const WorkspaceSnapshot& snapshot);

// The single-screen layout: the main window itself (not owned). GUI thread only.
class SingleScreenBackend : public WorkspaceBackend {
public:
    explicit SingleScreenBackend(QMainWindow* window);

    // The main window's canonical state blob, which resetToDefault restores.
    void setDefaultState(QByteArray state) { mDefaultState = std::move(state); }

    bool isAvailable() const override;
    WorkspaceSnapshot capture() const override;
    void apply(const WorkspaceSnapshot& snapshot) override;
    void resetToDefault() override;
    bool enter() override { return true; }
    void leave() override {}

private:
    QPointer<QMainWindow> mWindow;
    QByteArray mDefaultState;
};

} // namespace DalvQt::Workspaces
