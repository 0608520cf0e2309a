#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Demosaicing of one row of a Bayer mosaic of floats. Mosaic rows are split by column parity
// (even[i] = column 2i, odd[i] = column 2i + 1), so every neighbour of a pair of pixels is a
// unit-stride load; output goes to planes by colour and column parity.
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

// One mosaic row split by column parity, `pairs` entries each plus one of margin at both ends
// (even[-1], odd[-1], even[pairs], odd[pairs]; see mirrorSplitMargins).
struct SplitRow {
    const float* even;
    const float* odd;
};

// A demosaiced row: plane[colour][parity][i] is colour 0 red, 1 green, 2 blue of column 2i + parity.
struct PlanarRow {
    float* plane[3][2];
};

// rows[0..4]: mosaic rows y - 2 .. y + 2; rowColours: the phase's colours of row y.
void demosaicBilinearRow(const SplitRow* rows, std::uint32_t pairs, const std::uint8_t* rowColours, const PlanarRow& out);
void demosaicMhcRow(const SplitRow* rows, std::uint32_t pairs, const std::uint8_t* rowColours, const MhcGains& gains,
                    const PlanarRow& out);

// Splits width (even) columns into even and odd.
void splitColumns(const float* row, std::uint32_t width, float* even, float* odd);

// Sets columns -2, -1, width, width + 1 from the columns inside with the same colour.
inline void mirrorSplitMargins(float* even, float* odd, std::uint32_t pairs)
{
    even[-1] = even[1];          // column -2 = column 2
    odd[-1] = odd[0];            // column -1 = column 1
    even[pairs] = even[pairs - 1]; // column w = column w - 2
    odd[pairs] = odd[pairs - 2];   // column w + 1 = column w - 3
}

} // namespace UlvoImageSdk::Transform::detail
