/*
 * Gives readers the settings in force by reference and tells listeners the corrected value, which
 * can differ from the one passed in.
 */
#pragma once

#include "Presentation/Scopes/ScopesSettings.h"

#include <QObject>

// The Scopes dock's choices. GUI thread.
class ScopesModel : public QObject {
    Q_OBJECT
public:
    explicit ScopesModel(QObject* parent = nullptr);

    const ScopesSettings& settings() const { return mSettings; }
    void setSettings(const ScopesSettings& settings);

signals:
    void settingsChanged(const ScopesSettings& settings);

private:
    ScopesSettings mSettings;
};
