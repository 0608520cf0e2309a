#pragma once

#include <DalvAnalysis/Image.h>
#include <DalvAnalysis/LogCurve.h>
#include <DalvAnalysis/LumaWeights.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "Presentation/Scopes/ScopesSettings.h"

// One picture for the scopes: pixels held by memory for as long as the frame lives, how to read them, and
// what they are. Made on the render chain's output thread, measured on the scopes' worker.
struct ScopeFrame {
    std::shared_ptr<const void> memory;
    DalvAnalysis::ImageView image;
    std::uint64_t frameNumber = 0;
    ScopeSource source = ScopeSource::Display;
    QString colourSpace;   // as named on the panes ("Rec.709", "Tonra4")
    QString lumaName;      // the primaries whose luma weights the waveform uses
    DalvAnalysis::LumaWeights weights;
    std::optional<DalvAnalysis::LogCurve> logCurve; // the Log source's curve, for the exposure marks
};
