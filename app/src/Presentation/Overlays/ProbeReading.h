#pragma once

#include "DalvAnalysis/LogStatistics.h"
#include "DalvAnalysis/ProbeStatistics.h"

#include <QMetaType>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>

// What the pixel probe asks for: a pixel or an area of the shown image, and the same place in clip pixels.
struct ProbeRequest {
    QRect imageArea;
    QRect clipArea;
    // The clip's size in clip pixels, which the log signal covers; invalid when clip pixels are image pixels.
    QSize clipSize;
    bool area = false; // a measured rectangle, not a single pixel
    bool pinned = false;
};

// The answer: the shown (display-referred) values there, read back from the viewer's image.
struct ProbeReading {
    bool valid = false;
    ProbeRequest request;
    DalvAnalysis::ProbeStatistics shown;
    // For clips with a camera log signal: its figures at the same place, and the curve's name ("Tonra4").
    std::optional<DalvAnalysis::LogStatistics> log;
    QString logCurve;
};

Q_DECLARE_METATYPE(ProbeReading)
