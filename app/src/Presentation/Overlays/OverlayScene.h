#pragma once

#include "DalvAnalysis/FalseColour.h"
#include "Presentation/ClipSettings/CropModel.h"
#include "Presentation/Overlays/OverlaySettings.h"
#include "Presentation/Viewer/ViewerInfo.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

// Everything the viewer draws over its picture, as the GUI thread last set it.
struct OverlayScene {
    QList<CropModel> frameLines; // in clip pixels
    bool showFrameLines = false;
    ViewerInfo info{QStringLiteral("no clip selected"), QSize(-1, -1)};
    bool showInfo = false;
    // For a folder of frame files: the path pattern holding "%07d" and the first frame's number; the info
    // box then names each frame's file. Empty otherwise.
    QString sequencePattern;
    std::uint64_t sequenceStart = 0;
    // How clip pixels reach the shown image: the crop, scaled to the output size. Without a valid crop and
    // output, clip pixels are image pixels.
    QPoint cropOffset;
    QSize cropSize{-1, -1};
    QSize outputSize{-1, -1};
    OverlaySettings guides;
    // The pinned probe's pixel or rectangle, in shown-image pixels; empty when none.
    QRect probeMark;
    // The rectangle the scopes measure, in shown-image pixels; empty when they measure the whole picture.
    QRect scopesArea;
    // What the false colour shown measures, for its legend: stops of the log signal, or IRE of display code.
    DalvAnalysis::FalseColourScale falseColourScale = DalvAnalysis::FalseColourScale::LogStops;

    friend bool operator==(const OverlayScene&, const OverlayScene&) = default;
};
