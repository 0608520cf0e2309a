/*
 * Moves the overlay settings between the struct and the "Overlays" group of the INI file. load
 * checks the mask key and each number on its own, so one bad entry costs only that entry and the
 * rest still load. save writes the values as they are, without a range check, so a value out of
 * range is stored but replaced by its default at the next load. The two must use the same key
 * names.
 */
#include "Presentation/Overlays/OverlaySettings.h"

#include "Presentation/Overlays/GuideTable.h"
#include "Utils/AppPaths.h"

#include <QSettings>

namespace {

// Both bounds are allowed. Text that is not a number fails the conversion, and NaN fails both
// comparisons, so each gives the fallback. The value is replaced, not clamped: a mask opacity of
// 1.5 becomes 0.75, not 1.
double inRange(const QSettings& settings, const char* key, double fallback, double low, double high)
{
    bool ok = false;
    const double value = settings.value(QLatin1String(key), fallback).toDouble(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

} // namespace

OverlaySettings OverlaySettings::load()
{
    const QSettings settings(AppPaths::settingsFilePath(), QSettings::IniFormat);
    OverlaySettings loaded;
    loaded.actionSafe = settings.value(QStringLiteral("Overlays/actionSafe"), false).toBool();
    loaded.titleSafe = settings.value(QStringLiteral("Overlays/titleSafe"), false).toBool();
    loaded.centreCross = settings.value(QStringLiteral("Overlays/centreCross"), false).toBool();
    const QString mask = settings.value(QStringLiteral("Overlays/aspectMask")).toString();
    // A key that has left the guide table becomes empty, so no stale mask name is carried on.
    loaded.aspectMask = GuideTable::findAspectMask(mask) != nullptr ? mask : QString();
    loaded.maskOpacity = inRange(settings, "Overlays/maskOpacity", kDefaultMaskOpacity, 0.0, 1.0);
    loaded.falseColour = settings.value(QStringLiteral("Overlays/falseColour"), false).toBool();
    loaded.zebras = settings.value(QStringLiteral("Overlays/zebras"), false).toBool();
    loaded.zebraHigh = inRange(settings, "Overlays/zebraHigh", kDefaultZebraHigh, 0.01, 1.0);
    loaded.zebraBand = settings.value(QStringLiteral("Overlays/zebraBand"), false).toBool();
    loaded.zebraBandCentre = inRange(settings, "Overlays/zebraBandCentre", kDefaultZebraBandCentre, 0.0, 1.0);
    // The lower bound keeps the band from having no width: a stored 0 comes back as 0.05.
    loaded.zebraBandHalfWidth
        = inRange(settings, "Overlays/zebraBandHalfWidth", kDefaultZebraBandHalfWidth, 0.005, 0.5);
    return loaded;
}

void OverlaySettings::save() const
{
    QSettings settings(AppPaths::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Overlays/actionSafe"), actionSafe);
    settings.setValue(QStringLiteral("Overlays/titleSafe"), titleSafe);
    settings.setValue(QStringLiteral("Overlays/centreCross"), centreCross);
    settings.setValue(QStringLiteral("Overlays/aspectMask"), aspectMask);
    settings.setValue(QStringLiteral("Overlays/maskOpacity"), maskOpacity);
    settings.setValue(QStringLiteral("Overlays/falseColour"), falseColour);
    settings.setValue(QStringLiteral("Overlays/zebras"), zebras);
    settings.setValue(QStringLiteral("Overlays/zebraHigh"), zebraHigh);
    settings.setValue(QStringLiteral("Overlays/zebraBand"), zebraBand);
    settings.setValue(QStringLiteral("Overlays/zebraBandCentre"), zebraBandCentre);
    settings.setValue(QStringLiteral("Overlays/zebraBandHalfWidth"), zebraBandHalfWidth);
}
