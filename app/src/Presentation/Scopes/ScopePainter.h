#pragma once

#include "Presentation/Scopes/ScopeFrame.h"
#include "Presentation/Scopes/ScopesSettings.h"

#include <DalvAnalysis/DensityGrid.h>
#include <DalvAnalysis/Measurement.h>

#include <QImage>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

// Draws one scope pane into an image of its own (any thread): the trace from the figures, the graticule in the
// dock's scale, and the pane's title naming the scope, the source and the colour space.
class ScopePainter {
public:
    ScopePainter(const ScopesSettings& settings, const ScopeFrame& frame);

    // The plot area within a pane of the settings' size.
    QRect plotRect() const;
    // A grid row (0 the bottom) of a grid of levels rows, as a pane row within the plot.
    int rowOfLevel(double level, int levels) const;

    QImage waveform(const std::vector<DalvAnalysis::DensityGrid>& grids, bool parade) const;
    QImage histogram(const DalvAnalysis::Histogram& histogram) const;
    QImage vectorscope(const DalvAnalysis::DensityGrid& grid) const;

    // What a pane of a kind shows besides its trace: the graticule, the scale and marks, the title. The trace never
    // reaches the title's rows, so a pane is its background with the trace added, whenever it was drawn.
    QImage background(ScopeKind kind) const;
    // What the background of a kind depends on; equal looks have the same background.
    struct Look {
        ScopesSettings settings;
        ScopeKind kind = ScopeKind::None;
        ScopeSource source = ScopeSource::Display;
        QString colourSpace;
        QString lumaName;
        std::optional<DalvAnalysis::LogCurve> curve;
        DalvAnalysis::LumaWeights weights;
        bool operator==(const Look& other) const;
    };
    Look look(ScopeKind kind) const;
    // The panes drawn onto a copy of background(kind) made earlier.
    QImage waveform(const std::vector<DalvAnalysis::DensityGrid>& grids, bool parade, const QImage& background) const;
    QImage histogram(const DalvAnalysis::Histogram& histogram, const QImage& background) const;
    QImage vectorscope(const DalvAnalysis::DensityGrid& grid, const QImage& background) const;
    // A pane with one line saying why it is empty.
    QImage message(const QString& text) const;

    static QString kindName(ScopeKind kind);

private:
    QImage blank() const;
    void drawTitle(QImage& image, const QString& text) const;
    void drawLevelScale(QImage& image, const QRect& plot) const;
    void drawVectorscopeGraticule(QImage& image) const;
    double gain() const;

    ScopesSettings mSettings;
    const ScopeFrame& mFrame;
};
