/*
 * Mirrors the coordinator's sources as rows and sends a picked row's id back to it. A list change
 * rebuilds the rows and then selects the active source again, while a change of the active source
 * moves just the current row. Programmatic changes run with signals blocked, and activated reports
 * user picks alone, so no update loops back.
 */
#include "Presentation/Viewer/LookSourceDropdown.h"

#include "Core/Look/ILookSource.h"
#include "Core/Look/LookSourceCoordinator.h"
#include "Utils/UiHelpers.h"

#include <QSignalBlocker>

namespace DalvQt::Presentation {

using Look::ILookSource;
using Look::LookSourceCoordinator;

LookSourceDropdown::LookSourceDropdown(LookSourceCoordinator* coordinator, QWidget* parent)
    : QComboBox(parent)
    , mCoordinator(coordinator)
{
    populate();
    // Without a coordinator the box stays empty and unconnected.
    if (mCoordinator == nullptr) {
        return;
    }
    selectActiveSource();
    connect(this, &QComboBox::activated, this, &LookSourceDropdown::onSourceActivated);
    connect(
        mCoordinator, &LookSourceCoordinator::activeSourceChanged, this, &LookSourceDropdown::onActiveSourceChanged);
    connect(mCoordinator, &LookSourceCoordinator::sourceListChanged, this, &LookSourceDropdown::onSourceListChanged);
}

void LookSourceDropdown::populate()
{
    const QSignalBlocker blocker(this);
    clear();
    if (mCoordinator == nullptr) {
        return;
    }
    for (const ILookSource* source : mCoordinator->sources()) {
        if (source == nullptr) {
            // Skipped entries shift the rows against the coordinator's list, so rows are found by
            // id and not by position.
            continue;
        }
        addItem(source->displayName(), source->id());
        // Availability is read at this moment; a later change shows after the next
        // sourceListChanged.
        setComboItemEnabled(this, count() - 1, source->isAvailable());
    }
}

void LookSourceDropdown::selectSource(const ILookSource* source)
{
    if (source == nullptr) {
        return;
    }
    const int row = findData(source->id());
    if (row < 0) {
        return;
    }
    const QSignalBlocker blocker(this);
    setCurrentIndex(row);
}

void LookSourceDropdown::selectActiveSource()
{
    if (mCoordinator != nullptr) {
        selectSource(mCoordinator->activeSource());
    }
}

void LookSourceDropdown::onSourceActivated(int row)
{
    if (mCoordinator != nullptr && row >= 0) {
        mCoordinator->setActiveSource(itemData(row).toString());
    }
}

void LookSourceDropdown::onActiveSourceChanged(ILookSource* newActive)
{
    selectSource(newActive);
}

void LookSourceDropdown::onSourceListChanged()
{
    populate();
    // populate leaves the first added row current, whichever source is active.
    selectActiveSource();
}

} // namespace DalvQt::Presentation
