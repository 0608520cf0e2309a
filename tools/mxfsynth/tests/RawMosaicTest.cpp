// Raw frames of the synthetic scene: the packing agrees with the Vrx codec's 12-bit reverse layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "RawMosaic.h"
#include "tarsel_vrx.h"

namespace {

// The codec decodes the Vrx frame of our packed image to 16-bit samples equal to the mosaic.
TEST(RawMosaic, PackingMatchesTheCodecLayout) {
  for (const auto& size : {std::pair<uint32_t, uint32_t>{16, 4}, {34, 6}, {64, 32}}) {
    const auto [w, h] = size;
    const std::vector<uint16_t> mosaic = DalvTools::makeMosaic12(w, h, 3);
    const std::vector<uint8_t> vrx = DalvTools::encodeVrx(DalvTools::pack12Reverse(mosaic), w, h);
    tarsel_vrx_decode_ctx* ctx = nullptr;
    ASSERT_EQ(tarsel_vrx_decode_ctx_new(&ctx, vrx.data(), vrx.size(), TARSEL_VRX_IMAGE_16BIT, 1), 0) << w;
    uint32_t dw = 0, dh = 0;
    ASSERT_EQ(tarsel_vrx_decode_image_size(ctx, &dw, &dh), 0);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    std::vector<uint8_t> out(tarsel_vrx_decode_sizeof_output_buffer(TARSEL_VRX_IMAGE_16BIT, w, h));
    ASSERT_EQ(out.size(), size_t{w} * h * 2);
    ASSERT_EQ(tarsel_vrx_decode_do(ctx, out.data(), out.size(), 0), 0);
    tarsel_vrx_decode_destroy(ctx);
    for (size_t i = 0; i < mosaic.size(); ++i)
      ASSERT_EQ(out[2 * i] | out[2 * i + 1] << 8, mosaic[i]) << w << "x" << h << " sample " << i;
  }
}

TEST(RawMosaic, PackedBytesOfKnownSamples) {
  EXPECT_EQ(DalvTools::pack12Reverse({0xABC, 0x123}), (std::vector<uint8_t>{0xBC, 0x3A, 0x12}));
  EXPECT_THROW(DalvTools::pack12Reverse({1, 2, 3}), std::invalid_argument);
}

TEST(RawMosaic, BayerSitesFollowTheScene) {
  // Top-left is inside the white bar: every site at 75% white, black level 64 below the darkest ramp.
  const std::vector<uint16_t> m = DalvTools::makeMosaic12(64, 30, 0);
  EXPECT_EQ(m[0], m[1]);
  EXPECT_EQ(m[0], m[65]);
  EXPECT_GT(m[0], 64);
  EXPECT_LE(*std::max_element(m.begin(), m.end()), 4095);
  // Yellow bar (second of seven): red and green sites lit, blue sites at black.
  EXPECT_GT(m[12], 1000u);       // R at column 12, row 0
  EXPECT_EQ(m[12], m[13]);        // G beside it
  EXPECT_EQ(m[64 + 13], 64u);     // B below
}

}  // namespace

// The raw chart: 14 columns of 40 samples; grey patch p at round(4095 x 0.18 x 2^(p - 6) / 11.52), +6 stops one
// code under white, the last column at white.
TEST(RawMosaic, ChartColumnsAtTheirRawLevels) {
  const uint32_t w = 560, h = 6;
  const std::vector<uint16_t> m = DalvTools::makeChartMosaic12(w, h);
  ASSERT_EQ(m.size(), size_t{w} * h);
  for (uint32_t patch = 0; patch < 14; ++patch) {
    const double level = 4095.0 * 0.18 * std::pow(2.0, int(patch) - 6) / 11.52;
    const uint16_t want = patch == 13 ? 4095 : static_cast<uint16_t>(std::min(4094.0, std::round(level)));
    for (uint32_t x : {patch * 40u, patch * 40u + 39u})
      for (uint32_t y : {0u, h - 1})
        EXPECT_EQ(m[size_t{y} * w + x], want) << "patch " << patch << " at " << x << "," << y;
  }
  EXPECT_EQ(m[12 * 40], 4094);
}

// Rolled by k (frame k of --chart-roll): column c holds what column (c + k) mod 14 holds unrolled, 14 rolls round.
TEST(RawMosaic, ARolledChartMovesItsPatchesByTheRoll) {
  const uint32_t w = 560, h = 2;
  const std::vector<uint16_t> plain = DalvTools::makeChartMosaic12(w, h);
  for (uint64_t roll : {1u, 5u, 13u, 14u, 15u}) {
    const std::vector<uint16_t> m = DalvTools::makeChartMosaic12(w, h, roll);
    for (uint32_t column = 0; column < 14; ++column) {
      const uint32_t from = static_cast<uint32_t>((column + roll) % 14);
      EXPECT_EQ(m[column * 40 + 7], plain[from * 40 + 7]) << "roll " << roll << ", column " << column;
      EXPECT_EQ(m[w + column * 40 + 39], plain[from * 40]) << "roll " << roll << ", column " << column;
    }
  }
}
