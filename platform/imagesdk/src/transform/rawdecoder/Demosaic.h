#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Demosaicing of one row of a Bayer mosaic of floats. Mosaic rows are read at columns -2 ..
// width + 1 (the caller mirrors two columns at each side), output is interleaved RGB.
namespace UlvoImageSdk::Transform::detail {

// Colours 0 red, 1 green, 2 blue, at [y & 1][x & 1] of the mosaic.
struct CfaPhase {
    std::uint8_t colour[2][2];

    // The phase of the mosaic that starts at column x, row y of this one.
    CfaPhase shifted(std::uint32_t x, std::uint32_t y) const;
};

// "rggb", "grbg", "gbrg", "bggr"; empty for others (also "none", which has no phase).
std::optional<CfaPhase> cfaPhaseOf(const std::string& layout);

// Malvar-He-Cutler gradient gains (defaults are the published ones).
struct MhcGains {
    float alpha = 0.5f;  // green at red and blue
    float beta = 0.625f; // red and blue at green
    float gamma = 0.75f; // red at blue, blue at red
};

// rows[0..4]: mosaic rows y - 2 .. y + 2; rowColours: the phase's colours of row y.
void demosaicBilinearRow(const float* const* rows, std::uint32_t width, const std::uint8_t* rowColours, float* rgb);
void demosaicMhcRow(const float* const* rows, std::uint32_t width, const std::uint8_t* rowColours,
                    const MhcGains& gains, float* rgb);

// Sets columns -2, -1, width, width + 1 from the columns inside with the same colour.
inline void mirrorMargins(float* row, std::uint32_t width)
{
    row[-1] = row[1];
    row[-2] = row[2];
    row[width] = row[width - 2];
    row[width + 1] = row[width - 3];
}

} // namespace UlvoImageSdk::Transform::detail
