#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Synthetic scenes for tests and tools: scene-linear Rec.709 (D65) light, interleaved RGB.
namespace SdkKit {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> rgb; // width * height * 3

    float* at(std::uint32_t x, std::uint32_t y) { return rgb.data() + (std::size_t(y) * width + x) * 3; }
    const float* at(std::uint32_t x, std::uint32_t y) const { return rgb.data() + (std::size_t(y) * width + x) * 3; }
};

// A uniform area of a scene.
struct Patch {
    std::uint32_t x, y, width, height;
    std::array<float, 3> rgb;
    bool grey;
};

class Scene {
public:
    // Six by four patches: a row of greys (2 % .. 90 %) and three rows of colours.
    static Scene chart(std::uint32_t width, std::uint32_t height);
    // A horizontal grey ramp from 0 to 1 with coloured bands in the lower half.
    static Scene ramp(std::uint32_t width, std::uint32_t height);
    // A zone plate (circular chirp) around 18 % grey, reaching near Nyquist at the corners.
    static Scene zonePlate(std::uint32_t width, std::uint32_t height);

    const Image& image() const { return mImage; }
    const std::vector<Patch>& patches() const { return mPatches; }

private:
    Image mImage;
    std::vector<Patch> mPatches;
};

} // namespace SdkKit
