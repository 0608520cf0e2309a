/*
 * Builds 'y416' test pictures and measures how far two of them differ. The scene's RGB colours
 * become 10-bit video range codes in the upper bits of 16-bit samples, and the PSNR goes back to
 * those 10-bit codes before comparing.
 */
#include "Y416Scene.h"

#include "SyntheticScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace DalvTest {

std::vector<std::uint8_t> y416Scene(std::uint32_t width, std::uint32_t height, std::uint64_t frame,
                                    std::uint32_t bytesPerRow, bool zonePlate)
{
    if (bytesPerRow == 0)
        bytesPerRow = width * 8;
    std::vector<std::uint8_t> out(std::size_t{bytesPerRow} * height);
    auto code = [](double v, double lo, double range) {
        // Luma 1.0 gives 64 + 876 = 940, stored as 940 x 64 = 60160.
        return static_cast<std::uint16_t>(std::lround(std::clamp(lo + range * v, 0.0, 1023.0)) * 64);
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        auto* row = out.data() + std::size_t{y} * bytesPerRow;
        for (std::uint32_t x = 0; x < width; ++x) {
            DalvTools::SceneColour c = DalvTools::sceneColour(x, y, width, height, frame);
            double luma = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
            if (zonePlate) {
                const double dx = x - width / 2.0, dy = y - height / 2.0;
                // Detail grows finer outwards: half a width from the centre a wave spans about 4
                // pixels.
                const double wave = std::sin(3.14159265 * (dx * dx + dy * dy) / (2.0 * width));
                luma = 0.15 + 0.7 * luma + 0.15 * wave;
                // Red changes after luma was computed, so the wave reaches Cr as well.
                c.r = std::clamp(c.r + 0.1f * static_cast<float>(wave), 0.0f, 1.0f);
            }
            const std::uint16_t px[4] = {0xFFFF, code(luma, 64, 876), code((c.b - luma) / 1.8556, 512, 896),
                                         code((c.r - luma) / 1.5748, 512, 896)};
            std::memcpy(row + 8 * x, px, sizeof px);
        }
    }
    return out;
}

double y416Psnr(const std::uint8_t* a, std::uint32_t pitchA, const std::uint8_t* b, std::uint32_t pitchB,
                std::uint32_t width, std::uint32_t height, bool halfChroma)
{
    double squares = 0;
    std::uint64_t count = 0;
    auto sample = [](const std::uint8_t* p) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        // Rounds to the nearest 10-bit code; the sum is an int and cannot wrap.
        return ((v + 32) >> 6);
    };
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 1; c < 4; ++c) {
                // Alpha is left out by starting at component 1.
                if (c > 1 && halfChroma && (x & 1))
                    continue;
                const double d = sample(a + std::size_t{y} * pitchA + 8 * x + 2 * c) -
                                 sample(b + std::size_t{y} * pitchB + 8 * x + 2 * c);
                squares += d * d;
                ++count;
            }
    // Equal images would divide by zero, so they get a fixed high value.
    if (squares == 0)
        return 99.0;
    return 10.0 * std::log10(1023.0 * 1023.0 * static_cast<double>(count) / squares);
}

} // namespace DalvTest
