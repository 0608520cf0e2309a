#pragma once

#include "DalvLib/Timecode.h"
#include "Presentation/Overlays/OverlayScene.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QStringList>

#include <cstdint>
#include <optional>

class QPainter;

// Draws the overlay scene: the guides (frame lines with names, safe areas, centre cross, aspect mask) over an
// image placed on a target by a mapping, and the info box. Pure painting on QImage: any thread.
namespace OverlayPainter {

// An image position (x, y) lands on target pixel (offsetX + x * scaleX, offsetY + y * scaleY).
struct Mapping {
    double scaleX = 1.0;
    double scaleY = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
};

// The clip rectangle in shown-image pixels (through the scene's crop and output size).
QRectF clipToImage(const OverlayScene& scene, const QRect& clipRect);
// The part of the image an aspect mask leaves clear, centred; the whole image for an unknown key.
QRectF maskOpening(const QString& maskKey, QSizeF imageSize);
// The target columns (or rows) a thin line on each edge of the mapped rectangle takes: first and last.
QRect edgePixels(const QRectF& imageRect, const Mapping& mapping);
// Whether the scene draws any guide.
bool hasGuides(const OverlayScene& scene);
// Paints the guides; lines are one target pixel wide whatever the mapping's scale. textScale sizes the names.
void paintGuides(QPainter& painter, const OverlayScene& scene, QSize imageSize, const Mapping& mapping,
    double textScale);
// The info box's lines: the name, the image size, the frame's timecode and number.
QStringList infoLines(const ViewerInfo& info, const std::optional<DalvLib::Timecode>& timecode,
    std::optional<std::uint64_t> frameNumber);
// A premultiplied ARGB box holding the lines.
QImage paintInfo(const QStringList& lines, double textScale);

} // namespace OverlayPainter
