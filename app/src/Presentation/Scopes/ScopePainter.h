#pragma once

#include "Presentation/Scopes/ScopeFrame.h"
#include "Presentation/Scopes/ScopesSettings.h"

#include <DalvAnalysis/DensityGrid.h>
#include <DalvAnalysis/Measurement.h>

#include <QImage>
#include <QRect>
#include <QString>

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
    // A pane with one line saying why it is empty.
    QImage message(const QString& text) const;

    static QString kindName(ScopeKind kind);

private:
    QImage blank() const;
    void drawTitle(QImage& image, const QString& text) const;
    void drawLevelScale(QImage& image, const QRect& plot) const;
    double gain() const;

    ScopesSettings mSettings;
    const ScopeFrame& mFrame;
};
