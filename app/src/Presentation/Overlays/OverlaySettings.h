#pragma once

#include <QString>

// What the viewer draws over the picture besides frame lines and the info text: guides and zebras.
// load and save use the settings file (any thread; the file is small and local).
struct OverlaySettings {
    static constexpr double kDefaultMaskOpacity = 0.75;
    static constexpr double kDefaultZebraHigh = 0.95;
    static constexpr double kDefaultZebraBandCentre = 0.70;
    static constexpr double kDefaultZebraBandHalfWidth = 0.05;

    bool actionSafe = false;
    bool titleSafe = false;
    bool centreCross = false;
    QString aspectMask; // a key of GuideTable::aspectMasks, empty for none
    double maskOpacity = kDefaultMaskOpacity; // 0 to 1
    bool falseColour = false; // exposure bands in stops from the log signal, with a legend
    bool zebras = false;
    double zebraHigh = kDefaultZebraHigh; // display code, 0 to 1
    bool zebraBand = false;
    double zebraBandCentre = kDefaultZebraBandCentre;
    double zebraBandHalfWidth = kDefaultZebraBandHalfWidth;

    // Out-of-range stored values fall back to the defaults; an unknown mask key to none.
    static OverlaySettings load();
    void save() const;

    friend bool operator==(const OverlaySettings&, const OverlaySettings&) = default;
};
