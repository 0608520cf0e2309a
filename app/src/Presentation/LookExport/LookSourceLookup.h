#pragma once

#include "DalvLib/Sdk/LookDescriptor.h"

#include <QString>

#include <memory>

class QComboBox;

namespace DalvQt::Look {
class LookSourceCoordinator;
class ILookSource;
} // namespace DalvQt::Look

namespace DalvQt::Presentation {

// The look of the first source whose id is exactly the given one; null without a coordinator, a match
// or a look. GUI thread.
std::shared_ptr<const DalvLib::Sdk::LookDescriptor> lookOfSource(
    const Look::LookSourceCoordinator* coordinator, const QString& id);

// Appends one item per non-null source in the coordinator's order: the display name, the id as user
// data, enabled exactly when isEnabled says so.
void fillLookSourceCombo(
    QComboBox* combo, const Look::LookSourceCoordinator& coordinator, bool (*isEnabled)(const Look::ILookSource&));

} // namespace DalvQt::Presentation
