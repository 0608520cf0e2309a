#pragma once

#include "Presentation/Overlays/OverlaySettings.h"

#include <QObject>

// The guides and zebras the user chose, kept in the settings file. GUI thread only.
class OverlayModel : public QObject {
    Q_OBJECT
public:
    // Starts from the settings file.
    explicit OverlayModel(QObject* parent = nullptr);

    const OverlaySettings& settings() const { return mSettings; }
    // Stores and announces a change; the same settings again do nothing.
    void setSettings(const OverlaySettings& settings);
    // The levels may have been changed in Preferences: read them again.
    void reloadLevels();

signals:
    void settingsChanged(const OverlaySettings& settings);

private:
    OverlaySettings mSettings;
};
