#pragma once

#include <CoreMedia/CoreMedia.h>

namespace DalvVT {

// The six ProRes kinds: the platform's codec type (first letter most significant), libavcodec's
// codec tag of the same letters (first letter least significant) and the prores_ks profile.
struct ProResKind {
    CMVideoCodecType codecType;
    unsigned codecTag;
    int profile;
    bool fourFourFour;
};

// Null for any other codec type.
const ProResKind* proResKind(CMVideoCodecType codecType);

} // namespace DalvVT
