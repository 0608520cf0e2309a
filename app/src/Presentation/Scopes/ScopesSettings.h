#pragma once

#include <DalvAnalysis/Image.h>

#include <array>
#include <optional>

// What the Scopes dock shows and measures: a value, copied to the worker.
enum class ScopeKind : int { Waveform = 0, Parade = 1, Histogram = 2, Vectorscope = 3, None = 4 };
enum class ScopeSource : int { Display = 0, Log = 1 };
enum class ScopeScale : int { Codes = 0, Percent = 1 };

struct ScopesSettings {
    static constexpr int kPanes = 4;
    std::array<ScopeKind, kPanes> panes{ScopeKind::Waveform, ScopeKind::Parade, ScopeKind::Histogram,
        ScopeKind::Vectorscope};
    ScopeSource source = ScopeSource::Display;
    ScopeScale scale = ScopeScale::Codes;
    int intensity = 50;          // 1..100
    int vectorscopeZoom = 1;     // 1, 2 or 5
    bool histogramParade = false;
    bool histogramLogarithmic = false;
    std::optional<DalvAnalysis::Area> area; // in clip pixels; the whole picture without one
    int paneWidth = 360;
    int paneHeight = 240;

    bool operator==(const ScopesSettings&) const = default;
};
