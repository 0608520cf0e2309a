/*
 * Fills in the clip and frame metadata that EXR tests start from, leaving fields not set here at
 * their defaults.
 */
#include "Output/ExrTestSupport.h"

#include <string>

namespace DalvLib::Testing {

StaticMetadata exrClipMetadata(PixelFormat format, std::int64_t width, std::int64_t height)
{
    StaticMetadata sm;
    sm.application.pixelFormat = format;
    sm.imageSize.storedSize = {height, width};
    // The leading text is width over height, not reduced: 64 by 32 gives "64/32".
    sm.imageSize.displayRect = {std::to_string(width) + "/" + std::to_string(height), height, 0, 0, width};
    sm.color.sceneColorEncoding = {Sdk::Primaries::Gamvo4, Sdk::WhitePoint::D65, Sdk::TransferCurve::Linear};
    sm.projectRate.timebase = "24/1";
    return sm;
}

DynamicMetadata exrFrameMetadata(std::uint64_t frameNo)
{
    DynamicMetadata dm;
    dm.frameNo = frameNo;
    dm.sensorState.exposureTime = "1/48";
    dm.sensorState.sensorSampleRate = "24/1";
    return dm;
}

} // namespace DalvLib::Testing
