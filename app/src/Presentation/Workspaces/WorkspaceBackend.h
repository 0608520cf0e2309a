#pragma once

#include "Presentation/Workspaces/WorkspaceTypes.h"

namespace DalvQt::Workspaces {

// What a screen mode does with its layout: capture it, put a stored one back, return to the
// built-in arrangement, and become or stop being the displayed mode. GUI thread only.
class WorkspaceBackend {
public:
    virtual ~WorkspaceBackend();

    // Whether capture and apply can act now.
    virtual bool isAvailable() const = 0;
    virtual WorkspaceSnapshot capture() const = 0;
    virtual void apply(const WorkspaceSnapshot& snapshot) = 0;
    virtual void resetToDefault() = 0;
    // false refuses the switch to this mode.
    virtual bool enter() = 0;
    // Undoes enter once another mode has been entered.
    virtual void leave() = 0;
};

} // namespace DalvQt::Workspaces
