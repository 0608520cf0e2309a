#pragma once

#include "Presentation/Workspaces/WorkspaceTypes.h"

#include <functional>

namespace DalvQt::Workspaces {

class WorkspaceBackend;

// One switch of the screen mode: re-save the mode being left, enter the new mode's backend, then
// leave the old one. inProgress is set for the whole run. GUI thread only.
struct WorkspaceTransition {
    std::function<WorkspaceBackend*(WorkspaceMode)> backendFor;
    std::function<void()> beforeSwitch;
    bool inProgress = false;

    // false when the target mode has no backend or its enter refuses; after runs only on success.
    bool run(WorkspaceMode from, WorkspaceMode to, const std::function<void()>& after);
};

} // namespace DalvQt::Workspaces
