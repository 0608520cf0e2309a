#include "Presentation/Workspaces/WorkspaceBackend.h"

namespace DalvQt::Workspaces {

WorkspaceBackend::~WorkspaceBackend() = default;

} // namespace DalvQt::Workspaces
