#pragma once

#include "DalvAnalysis/ProbeStatistics.h"

#include <QMetaType>
#include <QRect>

#include <cstdint>

// What the pixel probe asks for: a pixel or an area of the shown image, and the same place in clip pixels.
struct ProbeRequest {
    QRect imageArea;
    QRect clipArea;
    bool area = false; // a measured rectangle, not a single pixel
    bool pinned = false;
};

// The answer: the shown (display-referred) values there, read back from the viewer's image.
struct ProbeReading {
    bool valid = false;
    ProbeRequest request;
    DalvAnalysis::ProbeStatistics shown;
};

Q_DECLARE_METATYPE(ProbeReading)
