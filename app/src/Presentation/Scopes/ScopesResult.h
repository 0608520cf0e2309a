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
    // Of every pixel of the area of statisticsFrameNumber's frame: while playing, an earlier frame's where this
    // update carried them over. Empty (0 pixels) where none were made.
    DalvAnalysis::Statistics statistics;
    std::uint64_t statisticsFrameNumber = 0;
    // Of every pixel of the area (exact), or while playing of the sampled copy the traces are drawn from.
    DalvAnalysis::Histogram histogram;
    // The histogram of every pixel and the statistics of this frame.
    bool exact = true;
    ScopeScale scale = ScopeScale::Codes;
    QString source;
    QString colourSpace;
    QString message;
};
