/*
 * Links combo items to look sources by id: filling stores each source's id as item data, and the
 * lookup walks the coordinator's sources for that id, so the combo holds no source pointers.
 */
#include "Presentation/LookExport/LookSourceLookup.h"

#include "Core/Look/ILookSource.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Utils/UiHelpers.h"

#include <QComboBox>

namespace DalvQt::Presentation {

std::shared_ptr<const DalvLib::Sdk::LookDescriptor> lookOfSource(
    const Look::LookSourceCoordinator* coordinator, const QString& id)
{
    if (coordinator == nullptr)
        return nullptr;
    for (const Look::ILookSource* source : coordinator->sources()) {
        if (source != nullptr && source->id() == id)
            return source->descriptor();
    }
    return nullptr;
}

void fillLookSourceCombo(
    QComboBox* combo, const Look::LookSourceCoordinator& coordinator, bool (*isEnabled)(const Look::ILookSource&))
{
    for (const Look::ILookSource* source : coordinator.sources()) {
        // Skipped entries shift the rows: sources A, null, B become rows 0 and 1, so a row is no
        // index into sources().
        if (source == nullptr)
            continue;
        combo->addItem(source->displayName(), source->id());
        setComboItemEnabled(combo, combo->count() - 1, isEnabled(*source));
    }
}

} // namespace DalvQt::Presentation
