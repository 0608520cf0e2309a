/*
 * Switches between two screen modes by entering the target's backend first and leaving the
 * previous one only once that has worked.
 */
#include "Presentation/Workspaces/WorkspaceTransition.h"

#include "Presentation/Workspaces/WorkspaceBackend.h"

namespace DalvQt::Workspaces {

namespace {

// Ties the flag to a scope, so it is cleared on the early return, on success and when a callback
// throws.
class InProgress {
public:
    explicit InProgress(bool& flag) : mFlag(flag) { mFlag = true; }
    ~InProgress() { mFlag = false; }
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;

private:
    bool& mFlag;
};

} // namespace

bool WorkspaceTransition::run(WorkspaceMode from, WorkspaceMode to, const std::function<void()>& after)
{
    const InProgress guard(inProgress);
    if (beforeSwitch) {
        beforeSwitch();
    }
    WorkspaceBackend* target = backendFor ? backendFor(to) : nullptr;
    if (target == nullptr || !target->enter()) {
        // The previous backend has not been told to leave, so its mode stays in force, although
        // beforeSwitch has already run.
        return false;
    }
    // The new mode is entered before the old one is left.
    if (WorkspaceBackend* previous = backendFor(from)) {
        previous->leave();
    }
    if (after) {
        after();
    }
    return true;
}

} // namespace DalvQt::Workspaces
