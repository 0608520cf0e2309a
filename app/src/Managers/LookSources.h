#pragma once

namespace DalvQt::Look {
class CcmLookSource;
class LookSourceCoordinator;
class UlvoLookSource;
} // namespace DalvQt::Look

// The look-source objects handed to the colour panel; all owned by the look source manager.
struct LookSources {
    DalvQt::Look::LookSourceCoordinator* coordinator = nullptr;
    DalvQt::Look::UlvoLookSource* ulvoLookSource = nullptr;
    DalvQt::Look::CcmLookSource* ccmLookSource = nullptr;
};
