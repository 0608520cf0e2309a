/*
 * Draws the scope panes as images in two layers: a fixed one with scale, marks and title, then
 * sample counts added over it as light. background() builds the fixed layer for a kind;
 * waveform(), histogram() and vectorscope() copy such a layer, built on the spot or passed in, and
 * write their traces straight into its scan lines. look() gathers what background() depends on, so
 * a layer can be kept and reused while two looks compare equal. Both layers take their geometry
 * from plotRect(), which is what keeps traces and graticules aligned.
 */
#include "Presentation/Scopes/ScopePainter.h"

#include <DalvAnalysis/Vectorscope.h>

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kTitleHeight = 16;
constexpr int kScaleWidth = 34;
constexpr int kMargin = 4;
const QColor kBackground(16, 16, 16);
const QColor kGraticule(90, 90, 90);
const QColor kText(200, 200, 200);
const QColor kMark(230, 190, 60);

// Trace colours: red, green, blue, luma.
const std::array<QColor, 4> kTraceColours{QColor(255, 70, 70), QColor(70, 255, 70), QColor(90, 130, 255),
    QColor(235, 235, 235)};

// Adds a trace colour scaled by density (0..1) to a pixel.
void addTrace(QRgb& pixel, const QColor& colour, double density)
{
    // The sum saturates at 255 per channel, so overlapping traces brighten towards white instead
    // of wrapping round. At density 0.5 a red of 255 adds 127 to the background's 16, giving 143.
    // Density must not be negative, since there is no lower clamp.
    const auto add = [density](int base, int c) { return std::min(255, base + static_cast<int>(c * density)); };
    pixel = qRgb(add(qRed(pixel), colour.red()), add(qGreen(pixel), colour.green()), add(qBlue(pixel), colour.blue()));
}

} // namespace

ScopePainter::ScopePainter(const ScopesSettings& settings, const ScopeFrame& frame)
    : mSettings(settings)
    , mFrame(frame)
{
    // The lower limits keep the plot from vanishing once title, scale and margins are taken off: a
    // 120 x 80 pane still leaves 82 x 56 pixels. The later divisions and row arithmetic rely on a
    // plot of positive size.
    mSettings.paneWidth = std::clamp(mSettings.paneWidth, 120, 2048);
    mSettings.paneHeight = std::clamp(mSettings.paneHeight, 80, 2048);
}

QString ScopePainter::kindName(ScopeKind kind)
{
    switch (kind) {
    case ScopeKind::Waveform:
        return QStringLiteral("Waveform");
    case ScopeKind::Parade:
        return QStringLiteral("RGB Parade");
    case ScopeKind::Histogram:
        return QStringLiteral("Histogram");
    case ScopeKind::Vectorscope:
        return QStringLiteral("Vectorscope");
    case ScopeKind::None:
        // None and a value outside the enum both end at the return below the switch.
        break;
    }
    return QStringLiteral("None");
}

QRect ScopePainter::plotRect() const
{
    // The scale column lies to the left, the title band and a margin above, and one margin remains
    // at the right and at the bottom. The traces are written without a clip, so their bounds rest
    // on this rectangle.
    return QRect(kScaleWidth, kTitleHeight + kMargin, mSettings.paneWidth - kScaleWidth - kMargin,
        mSettings.paneHeight - kTitleHeight - 2 * kMargin);
}

int ScopePainter::rowOfLevel(double level, int levels) const
{
    const QRect plot = plotRect();
    // Level 0 at the plot's bottom row, the top level at its top row.
    const double t = levels > 1 ? level / (levels - 1) : 0.0;
    // QRect::bottom() is the last row inside the rectangle, so the span is height - 1. With 56
    // rows starting at 20, level 0 lands on row 75 and the top level on row 20. A level outside 0
    // to levels - 1 gives a row outside the plot.
    return plot.bottom() - static_cast<int>(std::lround(t * (plot.height() - 1)));
}

double ScopePainter::gain() const
{
    // Intensity 25 is the neutral setting with gain 1; the ends of the range give 0.04 and 4.
    return std::clamp(mSettings.intensity, 1, 100) / 25.0;
}

QImage ScopePainter::blank() const
{
    // The trace code casts scan lines to QRgb, so the format must stay one of 32 bits per pixel.
    QImage image(mSettings.paneWidth, mSettings.paneHeight, QImage::Format_RGB32);
    image.fill(kBackground);
    return image;
}

void ScopePainter::drawTitle(QImage& image, const QString& text) const
{
    QPainter p(&image);
    QFont font = p.font();
    // A size in pixels keeps the text within the fixed title band whatever the screen's DPI.
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(kText);
    p.drawText(QRect(kMargin, 1, image.width() - 2 * kMargin, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
        text + QStringLiteral("  \u00b7  ") +
            (mFrame.source == ScopeSource::Log ? QStringLiteral("Log") : QStringLiteral("Display")) +
            QStringLiteral("  \u00b7  ") + mFrame.colourSpace);
}

void ScopePainter::drawLevelScale(QImage& image, const QRect& plot) const
{
    QPainter p(&image);
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    const bool percent = mSettings.scale == ScopeScale::Percent;
    const std::array<double, 5> codes{0, 256, 512, 768, 1023};
    const std::array<double, 5> percents{0, 25, 50, 75, 100};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Percentages are turned into codes first, so both scales go through the same rowOfLevel()
        // mapping as the traces; 25 percent sits at a quarter of kTopCode.
        const double code = percent ? percents[i] * DalvAnalysis::kTopCode / 100.0 : codes[i];
        const int y = rowOfLevel(code, DalvAnalysis::kCodes);
        p.setPen(kGraticule);
        p.drawLine(plot.left(), y, plot.right(), y);
        p.setPen(kText);
        // The 14-pixel box starts 7 above the line, which centres the number on it, and ends 3
        // pixels short of the plot.
        p.drawText(QRect(0, y - 7, kScaleWidth - 3, 14), Qt::AlignRight | Qt::AlignVCenter,
            QString::number(percent ? percents[i] : codes[i]));
    }
    if (mFrame.logCurve) {
        // Middle grey and whole stops from the clip's own curve.
        for (const DalvAnalysis::ExposureMark& mark : DalvAnalysis::exposureMarks(*mFrame.logCurve, -8, 8)) {
            // The mark's code is a fraction of the top code, hence the scaling before the row is
            // looked up.
            const int y = rowOfLevel(mark.code * DalvAnalysis::kTopCode, DalvAnalysis::kCodes);
            QPen pen(kMark);
            pen.setStyle(mark.stop == 0 ? Qt::SolidLine : Qt::DotLine);
            p.setPen(pen);
            p.drawLine(plot.left(), y, plot.right(), y);
            p.drawText(QRect(plot.right() - 40, y - 12, 40, 12), Qt::AlignRight | Qt::AlignBottom,
                mark.stop == 0 ? QStringLiteral("18%") : QString::asprintf("%+d", mark.stop));
        }
    }
}

QImage ScopePainter::background(ScopeKind kind) const
{
    QImage image = blank();
    const QRect plot = plotRect();
    switch (kind) {
    case ScopeKind::Waveform:
    case ScopeKind::Parade:
        drawLevelScale(image, plot);
        drawTitle(image, kind == ScopeKind::Parade ? QStringLiteral("RGB Parade")
                                                   : QStringLiteral("Waveform (%1 luma)").arg(mFrame.lumaName));
        break;
    case ScopeKind::Histogram: {
        {
            // The inner block ends this painter before drawTitle() opens its own; Qt allows one
            // active painter on an image at a time.
            QPainter p(&image);
            p.setPen(kGraticule);
            for (int i = 0; i <= 4; ++i) {
                // Five lines at quarters of the width; using width - 1 puts the last one on the
                // plot's right column instead of just past it.
                const int x = plot.left() + (plot.width() - 1) * i / 4;
                p.drawLine(x, plot.top(), x, plot.bottom());
            }
        }
        drawTitle(image,
            QStringLiteral("Histogram") + (mSettings.histogramLogarithmic ? QStringLiteral(" (log)") : QString()));
        break;
    }
    case ScopeKind::Vectorscope:
        drawVectorscopeGraticule(image);
        drawTitle(image, QStringLiteral("Vectorscope x%1").arg(std::max(1, mSettings.vectorscopeZoom)));
        break;
    case ScopeKind::None:
        break;
    }
    return image;
}

// Holds what background() reads from settings and frame. Anything new that background() comes to
// depend on must be added here and to the comparison, or a kept layer would be reused when it is
// out of date.
ScopePainter::Look ScopePainter::look(ScopeKind kind) const
{
    return Look{mSettings, kind, mFrame.source, mFrame.colourSpace, mFrame.lumaName, mFrame.logCurve, mFrame.weights};
}

bool ScopePainter::Look::operator==(const Look& other) const
{
    const auto sameCurve = [](const std::optional<DalvAnalysis::LogCurve>& x, const std::optional<DalvAnalysis::LogCurve>& y) {
        // Two absent curves match, an absent and a present one do not, and the curves are read
        // only when both are there.
        return x.has_value() == y.has_value() && (!x || (x->a == y->a && x->b == y->b && x->c == y->c));
    };
    return settings == other.settings && kind == other.kind && source == other.source
        && colourSpace == other.colourSpace && lumaName == other.lumaName && sameCurve(curve, other.curve)
        && weights.r == other.weights.r && weights.g == other.weights.g && weights.b == other.weights.b;
}

QImage ScopePainter::waveform(const std::vector<DalvAnalysis::DensityGrid>& grids, bool parade) const
{
    return waveform(grids, parade, background(parade ? ScopeKind::Parade : ScopeKind::Waveform));
}

// The background must have this painter's pane size and 32-bit pixels: positions come from
// plotRect(), not from the image, and the writes are not bounds-checked. No grids at all gives
// back the plain background.
QImage ScopePainter::waveform(
    const std::vector<DalvAnalysis::DensityGrid>& grids, bool parade, const QImage& background) const
{
    QImage image = background.copy();
    const QRect plot = plotRect();
    const int parts = static_cast<int>(grids.size());
    for (int k = 0; k < parts; ++k) {
        const DalvAnalysis::DensityGrid& grid = grids[k];
        // The size check guards the pointer walk below. A skipped grid still keeps its slot,
        // because the slot follows from k.
        if (grid.width == 0 || grid.height == 0 || grid.counts.size() != std::size_t(grid.width) * grid.height)
            continue;
        const int left = plot.left() + plot.width() * k / parts;
        const int width = plot.width() / parts;
        std::uint64_t samples = 0;
        for (std::uint32_t c : grid.counts)
            samples += c;
        // A column's samples spread over its rows: density 1 when a row holds a column's whole share.
        const double perColumn = samples > 0 ? static_cast<double>(samples) / grid.width : 1.0;
        // Brightness follows a cell's share of an average column, so it does not depend on the
        // picture's size. With 50,000 samples in 100 columns the average is 500; at gain 1 the
        // scale is 0.016, so a count of 10 gives 0.25 + 0.16 = 0.41, and 47 or more gives full
        // density.
        const double scale = gain() * 8.0 / perColumn;
        const QColor colour = parade ? kTraceColours[std::min(k, 2)] : kTraceColours[3];
        std::vector<int> xs(grid.width);
        for (std::uint32_t column = 0; column < grid.width; ++column)
            xs[column] = left + static_cast<int>(std::uint64_t(column) * width / grid.width);
        // Level by level, as the grid lies in memory; the traces' sums saturate, so their order does not matter.
        for (std::uint32_t level = 0; level < grid.height; ++level) {
            const std::uint32_t* counts = grid.counts.data() + std::size_t(level) * grid.width;
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(rowOfLevel(level, static_cast<int>(grid.height))));
            for (std::uint32_t column = 0; column < grid.width; ++column) {
                const std::uint32_t count = counts[column];
                if (count == 0)
                    continue;
                // The base of 0.25 keeps a cell with a single sample visible.
                const double density = std::min(1.0, 0.25 + count * scale);
                addTrace(line[xs[column]], colour, density);
            }
        }
    }
    return image;
}

QImage ScopePainter::histogram(const DalvAnalysis::Histogram& h) const
{
    return histogram(h, background(ScopeKind::Histogram));
}

QImage ScopePainter::histogram(const DalvAnalysis::Histogram& h, const QImage& background) const
{
    QImage image = background.copy();
    const QRect plot = plotRect();
    const bool parade = mSettings.histogramParade;
    const bool logarithmic = mSettings.histogramLogarithmic;
    // Starting at 1 avoids dividing by zero for an empty histogram. One peak serves all channels,
    // so their bar heights can be compared.
    std::uint64_t peak = 1;
    for (std::size_t c = 0; c < DalvAnalysis::kChannels; ++c) {
        for (std::uint64_t count : h.bins[c])
            peak = std::max(peak, count);
    }
    const auto heightOf = [&](std::uint64_t count) {
        // With a peak of 9999 and a plot 101 rows high, a count of 99 makes a bar of 1 pixel on
        // the linear scale and of 50 on the logarithmic one, as ln 100 is half of ln 10000.
        const double t = logarithmic ? std::log1p(static_cast<double>(count)) / std::log1p(static_cast<double>(peak))
                                     : static_cast<double>(count) / static_cast<double>(peak);
        return static_cast<int>(std::lround(t * (plot.height() - 1)));
    };
    const int parts = parade ? 4 : 1;
    for (std::size_t c = 0; c < DalvAnalysis::kChannels; ++c) {
        const int part = parade ? static_cast<int>(c) : 0;
        const int left = plot.left() + plot.width() * part / parts;
        const int width = plot.width() / parts;
        // The highest bin of each pane column.
        std::vector<std::uint64_t> columns(static_cast<std::size_t>(width), 0);
        for (std::size_t code = 0; code < DalvAnalysis::kCodes; ++code) {
            const std::size_t x = code * static_cast<std::size_t>(width) / DalvAnalysis::kCodes;
            // Taking the maximum keeps a lone spike at full height. A sum could exceed the peak
            // and push the bar out of the plot.
            columns[x] = std::max(columns[x], h.bins[c][code]);
        }
        // Partly transparent bars let overlaid channels mix; at neutral gain the density is 0.35,
        // and it reaches 1 from intensity 72.
        const double density = std::min(1.0, 0.35 * gain());
        for (int x = 0; x < width; ++x) {
            const int bar = heightOf(columns[static_cast<std::size_t>(x)]);
            for (int dy = 0; dy < bar; ++dy) {
                addTrace(reinterpret_cast<QRgb*>(image.scanLine(plot.bottom() - dy))[left + x], kTraceColours[c],
                    density);
            }
        }
    }
    return image;
}

void ScopePainter::drawVectorscopeGraticule(QImage& image) const
{
    const QRect plot = plotRect();
    const int side = std::min(plot.width(), plot.height());
    const QRect square(plot.left() + (plot.width() - side) / 2, plot.top() + (plot.height() - side) / 2, side, side);
    const double zoom = std::max(1, mSettings.vectorscopeZoom);
    // Cb, Cr (zoomed) to a pane point; +Cr up.
    const auto toPoint = [&](const DalvAnalysis::Chroma& c) {
        // At zoom 1 the square spans -0.5 to 0.5 on both axes. At zoom 2 a Cb of 0.25 already
        // reaches the right edge: 0.25 * 2 + 0.5 = 1.
        return QPointF(square.left() + (c.cb * zoom + 0.5) * side, square.top() + (0.5 - c.cr * zoom) * side);
    };
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(kGraticule);
        p.drawEllipse(square);
        p.drawLine(QPointF(square.left(), square.center().y()), QPointF(square.right(), square.center().y()));
        p.drawLine(QPointF(square.center().x(), square.top()), QPointF(square.center().x(), square.bottom()));
        // The skin-tone line.
        const double angle = DalvAnalysis::kSkinToneDegrees * M_PI / 180.0;
        p.setPen(QPen(kMark, 1, Qt::DashLine));
        // Dividing by the zoom cancels the one in toPoint(), so the line ends at the circle at
        // every zoom.
        p.drawLine(toPoint({0, 0}), toPoint({0.5 / zoom * std::cos(angle), 0.5 / zoom * std::sin(angle)}));
        QFont font = p.font();
        font.setPixelSize(10);
        p.setFont(font);
        for (double level : {0.75, 1.0}) {
            p.setPen(level < 1.0 ? kText : kGraticule);
            // The targets' places depend on the frame's luma weights, which is why look() carries
            // them. The 75 percent boxes are brighter and labelled, the 100 percent ones dim and
            // bare.
            for (const auto& target : DalvAnalysis::vectorscopeTargets(mFrame.weights, level)) {
                const QPointF at = toPoint(target.chroma);
                const double half = std::max(3.0, side * 0.02 * zoom);
                p.drawRect(QRectF(at.x() - half, at.y() - half, 2 * half, 2 * half));
                if (level < 1.0)
                    p.drawText(QPointF(at.x() + half + 1, at.y() - half), QString::fromLatin1(target.name.data(),
                                                                               int(target.name.size())));
            }
        }
    }
}

QImage ScopePainter::vectorscope(const DalvAnalysis::DensityGrid& grid) const
{
    return vectorscope(grid, background(ScopeKind::Vectorscope));
}

// No zoom is applied to the grid here: it fills the whole square, so it agrees with the graticule
// only if it was built for the same zoom.
QImage ScopePainter::vectorscope(const DalvAnalysis::DensityGrid& grid, const QImage& background) const
{
    QImage image = background.copy();
    const QRect plot = plotRect();
    const int side = std::min(plot.width(), plot.height());
    const QRect square(plot.left() + (plot.width() - side) / 2, plot.top() + (plot.height() - side) / 2, side, side);
    if (grid.width > 0) {
        std::uint64_t samples = 0;
        for (std::uint32_t c : grid.counts)
            samples += c;
        // Scaled by the share of all samples: with a million samples at gain 1 each adds 0.002, so
        // a count of 100 gives 0.3 + 0.2 = 0.5 and 350 gives full density.
        const double scale = samples > 0 ? gain() * 2000.0 / static_cast<double>(samples) : 0.0;
        for (std::uint32_t row = 0; row < grid.height; ++row) {
            for (std::uint32_t column = 0; column < grid.width; ++column) {
                const std::uint32_t count = grid.at(column, row);
                if (count == 0)
                    continue;
                const int x = square.left() + static_cast<int>((column + 0.5) * side / grid.width);
                // The half cell aims at the cell's centre. Row 0 lies at the bottom, matching the
                // graticule's upward Cr.
                const int y = square.bottom() - static_cast<int>((row + 0.5) * side / grid.height);
                if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
                    continue;
                addTrace(reinterpret_cast<QRgb*>(image.scanLine(y))[x], kTraceColours[1],
                    std::min(1.0, 0.3 + count * scale));
            }
        }
    }
    return image;
}

// Stands in for a whole pane, without title or graticule. Qt::TextSingleLine draws line breaks as
// spaces.
QImage ScopePainter::message(const QString& text) const
{
    QImage image = blank();
    QPainter p(&image);
    p.setPen(kText);
    p.drawText(image.rect().adjusted(kMargin, 0, -kMargin, 0), Qt::AlignCenter | Qt::TextSingleLine, text);
    return image;
}
