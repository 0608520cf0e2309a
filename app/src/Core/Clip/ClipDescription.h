#pragma once

#include "Core/Look/Types.h"
#include "DalvLib/StaticMetadata.h"
#include "Presentation/ClipSettings/CropModel.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// What a clip info is built from; the clip info factory fills it, the clip info objects copy it.
struct ClipDescription {
    QString name;
    QString path;
    std::uint64_t frameCount = 0;
    std::uint64_t startFrameNumber = 0;
    bool frameSequence = false;
    bool ignoresCameraSettings = false;
    // Present and true for ULVORAW clips with Vrx pictures.
    std::optional<bool> codecFlagA;
    // Present and true for UlvoCore clips.
    std::optional<bool> codecFlagB;
    DalvQt::Types::ColorSpace tonraEncoding = DalvQt::Types::CS_Undefined;
    DalvQt::Types::ColorSpace defaultViewerColorSpace = DalvQt::Types::CS_Undefined;
    QSize storedSize{0, 0};
    QSize displaySize{0, 0};
    // Frames per second; 0 when unknown.
    double frameRate = 0.0;
    QList<CropModel> frameLines;
    // A name per sound channel where the clip's metadata names it (empty where it does not; none at all
    // for a clip whose metadata names no channel).
    QStringList soundChannelNames;
    DalvLib::StaticMetadata staticMetadata;
};
