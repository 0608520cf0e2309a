#pragma once

#include "Presentation/Recovery/RecoveryEnums.h"

#include <QString>

#include <cstdint>

// One row of the recovery progress model: a job's source, output (the key), state and progress.
struct ClipProgress {
    QString sourcePath;
    QString outputPath;
    RecoveryEnums::ProgressState state = RecoveryEnums::NOTSTARTED;
    int fps = 0;
    int currentFrame = 0;
    std::uint64_t frameCount = 0;
};
