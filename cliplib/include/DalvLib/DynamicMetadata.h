#pragma once

#include "DalvLib/JsonFwd.h"
#include "DalvLib/Metadata/FrameBasedSets.h"
#include "DalvLib/Timecode.h"

#include <cstdint>
#include <optional>

namespace DalvLib {

// One frame's dynamic metadata: a plain value, every member inline.
struct DynamicMetadata {
    Metadata::Filter filter;
    Metadata::Positional positional;
    Metadata::WhiteBalanceDynamic whiteBalance;
    std::optional<Metadata::ChecksumDynamic> checksumDynamic;
    std::optional<Metadata::PtpTimestamp> ptpTimestamp;
    Metadata::LensState lensState;
    Metadata::SensorStateDynamic sensorState;
    std::uint64_t frameNo = 0;
    std::uint64_t pitch = 0;
    std::optional<Timecode> timecode;
    // The tag of the render request the frame was made for (0: none), set by the render chain; not part
    // of the frame's record (to_json, ==).
    std::uint64_t renderRequest = 0;
};

// Whole-record form: sets by name, "frameNo", "pitch", "timecode" when present.
void to_json(json& j, const DynamicMetadata& value);
bool operator==(const DynamicMetadata& a, const DynamicMetadata& b);

} // namespace DalvLib
