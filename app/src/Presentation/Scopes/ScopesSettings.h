#pragma once

#include <DalvAnalysis/Image.h>

#include <array>
#include <cstdint>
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
    // The area measured, in the shown picture's pixels (the Display source's); the whole picture without one.
    std::optional<DalvAnalysis::Area> area;
    // The same area in clip pixels of a clip of clipWidth x clipHeight, carried onto the log signal (which covers
    // the clip) in proportion; without it the Log source measures area as it is.
    std::optional<DalvAnalysis::Area> clipArea;
    std::uint32_t clipWidth = 0;
    std::uint32_t clipHeight = 0;
    int paneWidth = 360;
    int paneHeight = 240;

    bool operator==(const ScopesSettings&) const = default;
};
