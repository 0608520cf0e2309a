/*
 * Turns an overlay scene into pixels. Guide geometry is worked out in shown-image coordinates
 * (frame lines pass through clipToImage first), then carried to the target by the mapping and
 * snapped to whole pixels by edgePixels or roundedRect. Lines are therefore one target pixel thick
 * at any zoom, while text, padding and the cross arms follow textScale instead. paintGuides draws
 * the mask first and the other guides over it; the info box is separate, with infoLines making the
 * text and paintInfo rendering it to its own image. Nothing here keeps state between calls.
 */
#include "Presentation/Overlays/OverlayPainter.h"

#include "DalvAnalysis/FalseColour.h"
#include "Presentation/Overlays/GuideTable.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace OverlayPainter {

namespace {

// One colour per frame line, in the clip's order, repeating.
const QColor kFrameLineColours[] = {QColor(255, 214, 0), QColor(0, 220, 255), QColor(255, 64, 255), QColor(64, 255, 96)};
const QColor kSafeColour(200, 200, 200);
const QColor kCrossColour(255, 255, 255);
const QColor kProbeColour(255, 48, 48);
const QColor kScopesAreaColour(255, 150, 0);
constexpr double kCrossArm = 12.0; // target pixels per text scale

// Takes edges as inclusive pixel positions, as edgePixels returns them, and fills four one-pixel
// strips instead of stroking a pen. The corners are filled twice, which does not show because the
// colours passed in are opaque.
void thinRectangle(QPainter& painter, const QRect& edges, const QColor& colour)
{
    if (edges.width() <= 0 || edges.height() <= 0) {
        return;
    }
    painter.fillRect(QRect(edges.left(), edges.top(), edges.width(), 1), colour);
    painter.fillRect(QRect(edges.left(), edges.bottom(), edges.width(), 1), colour);
    painter.fillRect(QRect(edges.left(), edges.top(), 1, edges.height()), colour);
    painter.fillRect(QRect(edges.right(), edges.top(), 1, edges.height()), colour);
}

// Sizes the font in pixels, not points, so labels do not depend on the target's DPI. The floor of
// 6 keeps tiny scales from giving a zero size; a scale of 1.5 gives 16.5, rounded to 17.
QFont labelFont(double textScale)
{
    QFont font;
    font.setPixelSize(std::max(6, static_cast<int>(std::lround(11.0 * textScale))));
    return font;
}

QRectF mapped(const QRectF& imageRect, const Mapping& m)
{
    return QRectF(m.offsetX + imageRect.left() * m.scaleX, m.offsetY + imageRect.top() * m.scaleY,
        imageRect.width() * m.scaleX, imageRect.height() * m.scaleY);
}

QRect roundedRect(const QRectF& r)
{
    const int left = static_cast<int>(std::lround(r.left()));
    const int top = static_cast<int>(std::lround(r.top()));
    const int right = static_cast<int>(std::lround(r.right()));
    const int bottom = static_cast<int>(std::lround(r.bottom()));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Shades what lies outside the opening. Picture and opening go through the same mapping and
// rounding, so the strips end exactly where the opening starts. For a 1920 by 1080 image at scale
// 1 with a ratio of 2.4, the opening covers rows 140 to 939, the strips cover rows 0 to 139 and
// 940 to 1079, and the side strips have no width.
void paintMask(QPainter& painter, const OverlayScene& scene, QSize imageSize, const Mapping& mapping)
{
    const GuideTable::AspectMask* mask = GuideTable::findAspectMask(scene.guides.aspectMask);
    if (mask == nullptr || scene.guides.maskOpacity <= 0.0) {
        return;
    }
    const QRect picture = roundedRect(mapped(QRectF(QPointF(0, 0), QSizeF(imageSize)), mapping));
    const QRect open = roundedRect(mapped(maskOpening(scene.guides.aspectMask, QSizeF(imageSize)), mapping));
    const QColor shade(0, 0, 0, static_cast<int>(std::lround(std::clamp(scene.guides.maskOpacity, 0.0, 1.0) * 255.0)));
    // Above, below, left and right of the opening, within the picture.
    painter.fillRect(QRect(QPoint(picture.left(), picture.top()), QPoint(picture.right(), open.top() - 1)), shade);
    painter.fillRect(QRect(QPoint(picture.left(), open.bottom() + 1), QPoint(picture.right(), picture.bottom())), shade);
    // The side strips span only the opening's rows. The shade is translucent, so running them the
    // full height would darken the corners twice.
    painter.fillRect(QRect(QPoint(picture.left(), open.top()), QPoint(open.left() - 1, open.bottom())), shade);
    painter.fillRect(QRect(QPoint(open.right() + 1, open.top()), QPoint(picture.right(), open.bottom())), shade);
}

// The false-colour bands with their colours, at the bottom left of the picture.
void paintLegend(QPainter& painter, DalvAnalysis::FalseColourScale scale, double textScale)
{
    // The title and the bands are measured before anything is drawn, because the box must be as
    // wide as its longest row. Its place comes from the painter's viewport, not from the image
    // mapping, so zooming or panning the picture does not move it.
    const auto bands = DalvAnalysis::falseColourBands(scale);
    const QString title = scale == DalvAnalysis::FalseColourScale::DisplayIre
        ? QStringLiteral("False colour: IRE of display code (no log signal)")
        : QStringLiteral("False colour: stops from middle grey (log signal)");
    QFont font = labelFont(textScale);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const int line = metrics.height();
    // Two pixels less than the row, drawn from y + 1, leaves a one-pixel gap above and below so
    // neighbouring swatches do not touch.
    const int swatch = line - 2;
    const int pad = static_cast<int>(std::lround(6 * textScale));
    int width = metrics.horizontalAdvance(title);
    for (const auto& band : bands)
        width = std::max(width, swatch + pad + metrics.horizontalAdvance(QString::fromUtf8(band.name)));
    // One row more than there are bands, for the title.
    const int height = line * static_cast<int>(bands.size() + 1) + 2 * pad;
    const QRect viewport = painter.viewport();
    const QRect box(pad, viewport.height() - height - pad, width + 2 * pad, height);
    painter.fillRect(box, QColor(0, 0, 0, 170));
    painter.setPen(QColor(235, 235, 235));
    int y = box.top() + pad;
    painter.drawText(QPoint(box.left() + pad, y + metrics.ascent()), title);
    for (const auto& band : bands) {
        y += line;
        painter.fillRect(QRect(box.left() + pad, y + 1, swatch, swatch),
            QColor(band.colour[0], band.colour[1], band.colour[2]));
        painter.drawText(QPoint(box.left() + 2 * pad + swatch, y + metrics.ascent()), QString::fromUtf8(band.name));
    }
}

} // namespace

// Moves the rectangle to the crop's origin, then scales by output over crop, separately for each
// axis. With a crop of 2000 by 1000 at (100, 50) shown at 1000 by 500, a clip rectangle of 400 by
// 200 at (300, 250) becomes 200 by 100 at (100, 100). The result is not cut to the image, so a
// rectangle reaching beyond the crop gives negative or too large coordinates.
QRectF clipToImage(const OverlayScene& scene, const QRect& clipRect)
{
    const QRectF rect(clipRect);
    if (scene.cropSize.width() <= 0 || scene.cropSize.height() <= 0 || scene.outputSize.width() <= 0
        || scene.outputSize.height() <= 0) {
        return rect;
    }
    const double sx = static_cast<double>(scene.outputSize.width()) / scene.cropSize.width();
    const double sy = static_cast<double>(scene.outputSize.height()) / scene.cropSize.height();
    return QRectF((rect.left() - scene.cropOffset.x()) * sx, (rect.top() - scene.cropOffset.y()) * sy,
        rect.width() * sx, rect.height() * sy);
}

// A mask wider than the image keeps the full width and loses height; a narrower one keeps the full
// height and loses width. For 1920 by 1080, a ratio of 2.4 leaves 800 rows from 140, and a ratio
// of 4/3 leaves 1440 columns from 240. An equal ratio leaves the whole image.
QRectF maskOpening(const QString& maskKey, QSizeF imageSize)
{
    const GuideTable::AspectMask* mask = GuideTable::findAspectMask(maskKey);
    const QRectF whole(QPointF(0, 0), imageSize);
    if (mask == nullptr || imageSize.width() <= 0 || imageSize.height() <= 0) {
        return whole;
    }
    const double aspect = imageSize.width() / imageSize.height();
    if (mask->ratio >= aspect) {
        const double height = imageSize.width() / mask->ratio;
        return QRectF(0, (imageSize.height() - height) / 2.0, imageSize.width(), height);
    }
    const double width = imageSize.height() * mask->ratio;
    return QRectF((imageSize.width() - width) / 2.0, 0, width, imageSize.height());
}

// Rounds outwards so that each target pixel the rectangle touches is inside: 10.3 to 20.2 gives
// columns 10 to 20. An empty rectangle on a whole position, say 960, would end at 959, before its
// start; the max keeps it one pixel wide, which the centre cross relies on.
QRect edgePixels(const QRectF& imageRect, const Mapping& mapping)
{
    const QRectF r = mapped(imageRect, mapping);
    const int left = static_cast<int>(std::floor(r.left()));
    const int top = static_cast<int>(std::floor(r.top()));
    const int right = static_cast<int>(std::ceil(r.right())) - 1;
    const int bottom = static_cast<int>(std::ceil(r.bottom())) - 1;
    return QRect(QPoint(left, top), QPoint(std::max(left, right), std::max(top, bottom)));
}

// Repeats the conditions under which paintGuides draws, so a guide added there needs its condition
// here too. The info box does not count. A frame line without a valid size still counts, although
// paintGuides skips it.
bool hasGuides(const OverlayScene& scene)
{
    const OverlaySettings& g = scene.guides;
    return (scene.showFrameLines && !scene.frameLines.isEmpty()) || g.actionSafe || g.titleSafe || g.centreCross
        || (GuideTable::findAspectMask(g.aspectMask) != nullptr && g.maskOpacity > 0.0) || !scene.probeMark.isEmpty()
        || !scene.scopesArea.isEmpty() || g.falseColour;
}

void paintGuides(QPainter& painter, const OverlayScene& scene, QSize imageSize, const Mapping& mapping,
    double textScale)
{
    // The hint, font and pen change below; the matching restore hands the painter back as it came.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The mask goes first, so the lines and labels that follow are not darkened by it.
    paintMask(painter, scene, imageSize, mapping);

    const QSizeF image(imageSize);
    for (const GuideTable::SafeArea& area : GuideTable::safeAreas()) {
        // Any key other than "action" follows the titleSafe switch, so a third safe area in the
        // table would need its own case here.
        const bool on = QLatin1String(area.key) == QLatin1String("action") ? scene.guides.actionSafe : scene.guides.titleSafe;
        if (!on) {
            continue;
        }
        // The fraction applies to both width and height, and the rest is split evenly: 0.9 of 1920
        // by 1080 is 1728 by 972 at (96, 54).
        const QSizeF size = image * area.fraction;
        const QRectF rect(QPointF((image.width() - size.width()) / 2.0, (image.height() - size.height()) / 2.0), size);
        thinRectangle(painter, edgePixels(rect, mapping), kSafeColour);
    }
    if (scene.guides.centreCross) {
        // An empty rectangle at the middle of the image comes back from edgePixels as a single
        // pixel. The arms reach equally far on both sides of it, 25 pixels in all at a text scale
        // of 1.
        const QRect centre = edgePixels(QRectF(image.width() / 2.0, image.height() / 2.0, 0, 0), mapping);
        const int arm = static_cast<int>(std::lround(kCrossArm * textScale));
        painter.fillRect(QRect(centre.left() - arm, centre.top(), 2 * arm + 1, 1), kCrossColour);
        painter.fillRect(QRect(centre.left(), centre.top() - arm, 1, 2 * arm + 1), kCrossColour);
    }
    if (!scene.probeMark.isEmpty()) {
        // One pixel out from the probed pixels, so the mark hides none of them.
        const QRect edges = edgePixels(QRectF(scene.probeMark), mapping).adjusted(-1, -1, 1, 1);
        thinRectangle(painter, edges, kProbeColour);
    }
    if (!scene.scopesArea.isEmpty()) {
        thinRectangle(painter, edgePixels(QRectF(scene.scopesArea), mapping).adjusted(-1, -1, 1, 1), kScopesAreaColour);
    }
    if (scene.guides.falseColour) {
        paintLegend(painter, scene.falseColourScale, textScale);
    }
    if (scene.showFrameLines) {
        const QFont font = labelFont(textScale);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        int index = 0;
        for (const CropModel& line : scene.frameLines) {
            // The index moves on before the size check, so a skipped line still uses up its colour
            // and the others keep theirs. The fifth line takes the first colour again.
            const QColor& colour = kFrameLineColours[index++ % std::size(kFrameLineColours)];
            if (line.size.width() <= 0 || line.size.height() <= 0) {
                continue;
            }
            const QRect edges = edgePixels(clipToImage(scene, QRect(line.offset, line.size)), mapping);
            thinRectangle(painter, edges, colour);
            if (!line.name.isEmpty()) {
                painter.setPen(colour);
                const int pad = std::max(2, static_cast<int>(std::lround(3.0 * textScale)));
                // drawText takes the baseline, so adding the ascent puts the top of the name just
                // inside the rectangle's top left corner.
                painter.drawText(QPoint(edges.left() + pad, edges.top() + pad + metrics.ascent()), line.name);
            }
        }
    }
    painter.restore();
}

// The text line is always there, even when empty; the others appear only when their value is
// known. An image size of -1 by -1, the scene's default, gives no size line. Timecode fields are
// padded to two digits, as in 01:02:03:04.
QStringList infoLines(const ViewerInfo& info, const std::optional<DalvLib::Timecode>& timecode,
    std::optional<std::uint64_t> frameNumber)
{
    QStringList lines{info.text};
    if (info.imageSize.width() > 0 && info.imageSize.height() > 0) {
        lines << QStringLiteral("%1 \u00D7 %2").arg(info.imageSize.width()).arg(info.imageSize.height());
    }
    if (timecode) {
        lines << QStringLiteral("TC %1:%2:%3:%4")
                     .arg(timecode->hours(), 2, 10, QLatin1Char('0'))
                     .arg(timecode->minutes(), 2, 10, QLatin1Char('0'))
                     .arg(timecode->seconds(), 2, 10, QLatin1Char('0'))
                     .arg(timecode->frames(), 2, 10, QLatin1Char('0'));
    }
    if (frameNumber) {
        lines << QStringLiteral("Frame %1").arg(*frameNumber);
    }
    return lines;
}

QImage paintInfo(const QStringList& lines, double textScale)
{
    QFont font;
    font.setPixelSize(std::max(8, static_cast<int>(std::lround(12.0 * textScale))));
    const QFontMetrics metrics(font);
    const int pad = std::max(3, static_cast<int>(std::lround(6.0 * textScale)));
    int width = 0;
    for (const QString& line : lines) {
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    const int lineHeight = metrics.height();
    // The cap bounds the memory a very long name can take; text beyond it is cut off at the
    // image's edge. With no lines the box is just the padding, 12 by 12 at a scale of 1.
    const QSize size(std::min(width + 2 * pad, 4096), lineHeight * static_cast<int>(lines.size()) + 2 * pad);
    // The bytes lie in the order R, G, B, A whatever the machine's byte order, with colour already
    // multiplied by alpha.
    QImage box(size, QImage::Format_RGBA8888_Premultiplied);
    box.fill(QColor(0, 0, 0, 160));
    QPainter painter(&box);
    painter.setFont(font);
    painter.setPen(QColor(235, 235, 235));
    int y = pad + metrics.ascent();
    for (const QString& line : lines) {
        painter.drawText(QPoint(pad, y), line);
        y += lineHeight;
    }
    return box;
}

} // namespace OverlayPainter
