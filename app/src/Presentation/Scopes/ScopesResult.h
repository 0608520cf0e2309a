#pragma once

#include <DalvAnalysis/Measurement.h>

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>

#include "Presentation/Scopes/ScopesSettings.h"

// What the worker made of one frame: a picture per pane and the statistics, or, with message set, why there
// is nothing to show.
struct ScopesResult {
    std::uint64_t frameNumber = 0;
    std::array<QImage, ScopesSettings::kPanes> panes;
    DalvAnalysis::Statistics statistics;
    // Of every pixel of the area (exact), or while playing of the sampled copy the traces are drawn from; the
    // statistics are always of every pixel.
    DalvAnalysis::Histogram histogram;
    bool exact = true;
    ScopeScale scale = ScopeScale::Codes;
    QString source;
    QString colourSpace;
    QString message;
};
