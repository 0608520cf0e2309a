#pragma once

namespace UlvoVulkanLib::Renderer {

// Zebra stripes drawn over the image where the Rec.709 luma of the shown display code (0 to 1) is at or above
// high (black stripes), or within [bandLow, bandHigh] (white stripes). high <= 0 turns the first off, and
// bandLow >= bandHigh the second. period is the stripes' period in drawable pixels.
struct ZebraLevels {
    float high = 0.0f;
    float bandLow = 0.0f;
    float bandHigh = 0.0f;
    float period = 8.0f;

    friend bool operator==(const ZebraLevels&, const ZebraLevels&) = default;
};

} // namespace UlvoVulkanLib::Renderer
