/*
 * Builds synthetic test images, each generator starting from a black image made by blank and
 * writing every pixel it covers through Image::at. Only chart records patches, so ramp and
 * zonePlate return scenes whose patch list is empty.
 */
#include "Scene.h"

#include <cmath>

namespace SdkKit {

namespace {

Image blank(std::uint32_t width, std::uint32_t height)
{
    Image image;
    image.width = width;
    image.height = height;
    // Widening to size_t before multiplying keeps large sizes from wrapping in 32 bits.
    image.rgb.assign(std::size_t(width) * height * 3, 0.0f);
    return image;
}

constexpr float kGreys[6] = {0.02f, 0.05f, 0.18f, 0.35f, 0.60f, 0.90f};
constexpr std::array<float, 3> kColours[18] = {
    {0.40f, 0.20f, 0.15f}, {0.70f, 0.45f, 0.35f}, {0.20f, 0.30f, 0.50f}, {0.20f, 0.30f, 0.12f},
    {0.35f, 0.30f, 0.60f}, {0.20f, 0.60f, 0.55f}, {0.75f, 0.35f, 0.05f}, {0.12f, 0.15f, 0.45f},
    {0.65f, 0.18f, 0.20f}, {0.18f, 0.08f, 0.25f}, {0.45f, 0.65f, 0.10f}, {0.80f, 0.55f, 0.05f},
    {0.05f, 0.08f, 0.40f}, {0.10f, 0.45f, 0.12f}, {0.55f, 0.05f, 0.06f}, {0.85f, 0.75f, 0.05f},
    {0.60f, 0.15f, 0.45f}, {0.02f, 0.35f, 0.55f}};

} // namespace

Scene Scene::chart(std::uint32_t width, std::uint32_t height)
{
    Scene s;
    s.mImage = blank(width, height);
    // Integer division leaves any remainder black at the right and bottom, outside all patches: a
    // width of 100 gives 16-pixel patches and 4 black columns.
    const std::uint32_t cw = width / 6, ch = height / 4;
    for (std::uint32_t row = 0; row < 4; ++row) {
        for (std::uint32_t column = 0; column < 6; ++column) {
            const bool grey = row == 0;
            // Row 0 holds the greys, so colour rows count from 1: row 2, column 3 reads
            // kColours[9].
            const std::array<float, 3> c =
                grey ? std::array<float, 3>{kGreys[column], kGreys[column], kGreys[column]} : kColours[(row - 1) * 6 + column];
            const std::uint32_t x0 = column * cw, y0 = row * ch;
            for (std::uint32_t y = y0; y < y0 + ch; ++y) {
                for (std::uint32_t x = x0; x < x0 + cw; ++x) {
                    float* p = s.mImage.at(x, y);
                    p[0] = c[0];
                    p[1] = c[1];
                    p[2] = c[2];
                }
            }
            s.mPatches.push_back({x0, y0, cw, ch, c, grey});
        }
    }
    return s;
}

Scene Scene::ramp(std::uint32_t width, std::uint32_t height)
{
    Scene s;
    s.mImage = blank(width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Dividing by width - 1 makes the last column exactly 1; a single-column image stays
            // at 0 instead of dividing by zero.
            const float v = width > 1 ? float(x) / float(width - 1) : 0.0f;
            float* p = s.mImage.at(x, y);
            if (y < height / 2) {
                p[0] = p[1] = p[2] = v;
            } else {
                // Splits the lower half into red, green and blue bands from top to bottom. With
                // height 12, rows 6 to 11 give bands 0, 0, 1, 1, 2, 2.
                const std::uint32_t band = (y - height / 2) * 3 / std::max<std::uint32_t>(1, height - height / 2);
                p[0] = band == 0 ? v : 0.05f;
                p[1] = band == 1 ? v : 0.05f;
                p[2] = band == 2 ? v : 0.05f;
            }
        }
    }
    return s;
}

Scene Scene::zonePlate(std::uint32_t width, std::uint32_t height)
{
    Scene s;
    s.mImage = blank(width, height);
    const double cx = width / 2.0, cy = height / 2.0;
    const double rMax2 = cx * cx + cy * cy;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const double dx = x - cx, dy = y - cy;
            // Phase k r^2 with the local frequency reaching 0.4 cycles per pixel at the corners.
            const double phase = M_PI * 0.4 * (dx * dx + dy * dy) / std::sqrt(rMax2);
            // The cosine swings the value between 0.036 and 0.324, so it stays positive and below
            // 1.
            const float v = static_cast<float>(0.18 * (1.0 + 0.8 * std::cos(phase)));
            float* p = s.mImage.at(x, y);
            p[0] = p[1] = p[2] = v;
        }
    }
    return s;
}

} // namespace SdkKit
