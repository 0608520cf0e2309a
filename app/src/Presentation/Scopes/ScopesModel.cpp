/*
 * Keeps one settings value, corrects what it is given before comparing, and signals only a real
 * difference, so a repeated resize or edit goes no further.
 */
#include "Presentation/Scopes/ScopesModel.h"

#include <algorithm>

ScopesModel::ScopesModel(QObject* parent)
    : QObject(parent)
{
}

void ScopesModel::setSettings(const ScopesSettings& asked)
{
    ScopesSettings settings = asked;
    settings.intensity = std::clamp(settings.intensity, 1, 100);
    if (settings.vectorscopeZoom != 2 && settings.vectorscopeZoom != 5)
        settings.vectorscopeZoom = 1;
    if (settings == mSettings)
        return;
    mSettings = settings;
    emit settingsChanged(mSettings);
}
