#pragma once

#include "Utils/AppPaths.h"

// What the file browser shows of a clip's state.
struct ClipRowInfo {
    // Chooses the row icon.
    ClipFormat format = ClipFormat::Unknown;
    // The clip's metadata is damaged but can be repaired.
    bool needsRecovery = false;
    // No picture can be read from the clip.
    bool broken = false;
};
