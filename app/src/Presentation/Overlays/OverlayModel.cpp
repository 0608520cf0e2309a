/*
 * Holds the overlay settings shared by their users: setSettings saves before it emits, while
 * reloadLevels takes only the zebra levels from the file and writes nothing back.
 */
#include "Presentation/Overlays/OverlayModel.h"

OverlayModel::OverlayModel(QObject* parent)
    : QObject(parent)
    , mSettings(OverlaySettings::load())
{
}

void OverlayModel::setSettings(const OverlaySettings& settings)
{
    if (settings == mSettings) {
        return;
    }
    mSettings = settings;
    mSettings.save();
    emit settingsChanged(mSettings);
}

void OverlayModel::reloadLevels()
{
    const OverlaySettings stored = OverlaySettings::load();
    // Start from the live settings, so that masks, switches and opacity survive whatever the file
    // holds.
    OverlaySettings next = mSettings;
    next.zebraHigh = stored.zebraHigh;
    next.zebraBandCentre = stored.zebraBandCentre;
    next.zebraBandHalfWidth = stored.zebraBandHalfWidth;
    if (next == mSettings) {
        return;
    }
    mSettings = next;
    emit settingsChanged(mSettings);
}
