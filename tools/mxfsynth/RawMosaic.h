#pragma once

#include <cstdint>
#include <vector>

// Raw sensor frames of the synthetic scene: an RGGB Bayer mosaic of 12-bit samples (black level 64,
// linear light), and its packed form with samples LSB first in a little-endian bit stream, 1.5 bytes
// a sample, rows back to back.
namespace DalvTools {

std::vector<uint16_t> makeMosaic12(uint32_t width, uint32_t height, uint64_t frame);

// The exposure chart's columns as a raw mosaic (no black level): each grey patch's samples at its scene-linear
// value over kRawSceneLinearAtWhite, at most one code under the white level 4095 (so +6 stops, white at EI 800,
// sits just under clip), and the last patch at the white level on every sample.
constexpr float kRawSceneLinearAtWhite = 11.52f;
constexpr uint16_t kRawWhite = 4095;
// roll: the columns' patches moved by that many (column c shows patch (c + roll) mod 14).
std::vector<uint16_t> makeChartMosaic12(uint32_t width, uint32_t height, uint64_t roll = 0);

// width x height must be even; throws std::invalid_argument otherwise.
std::vector<uint8_t> pack12Reverse(const std::vector<uint16_t>& samples);

// Vrx frame (12-bit reverse input, RGGB order, one slice) of a packed image; throws std::runtime_error
// with the codec's text on failure.
std::vector<uint8_t> encodeVrx(const std::vector<uint8_t>& packed, uint32_t width, uint32_t height);

}  // namespace DalvTools
