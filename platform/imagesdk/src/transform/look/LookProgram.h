#pragma once

#include "colour/OctaveShaper.h"
#include "colour/UniformShaper.h"

#include <cstdint>
#include <vector>

namespace UlvoImageSdk::Transform::detail {

// A compiled look: stages applied in order to planar rgb chunks. Built once per parameter
// change, then read by any number of threads.
struct LookProgram {
    enum class Kind : std::uint8_t {
        Cdl,             // slope, offset, clamp, power (shapers), saturation, clamp
        Matrix,          // 3 x 3, row-major
        Lut1d,           // per channel, input clamped to [0, 1]
        Lut3d,           // tetrahedral, input clamped to [0, 1], mixed by intensity
        Uniform,         // one shaper for the three channels (code inputs)
        Octave,          // one shaper for the three channels (light inputs)
        HlgOotf,         // normalised scene light to display light (shaper: 10 Y^0.2)
        HlgInverseOotf,  // display light to normalised scene light (shaper: (Y / 10)^(1 / 1.2))
    };
    struct Stage {
        Kind kind;
        std::uint32_t index; // into the vector of its kind (shapers: into the shaper vectors)
    };
    struct Cdl {
        float slope[3];
        float offset[3];
        std::int32_t power[3]; // octave shaper per channel, -1 for power 1
        float saturation;
    };
    struct Matrix {
        float m[9];
    };
    struct Lut1d {
        std::uint32_t entries;
        std::vector<float> rgb;
    };
    struct Lut3d {
        std::uint32_t n;
        std::vector<float> rgb;
        float intensity;
    };

    std::vector<Stage> stages;
    std::vector<Cdl> cdls;
    std::vector<Matrix> matrices;
    std::vector<Lut1d> lut1ds;
    std::vector<Lut3d> lut3ds;
    std::vector<Colour::UniformShaper> uniforms;
    std::vector<Colour::OctaveShaper> octaves;
};

// Applies the program to one row of width pixels of channels floats (3: rgb, 1: grey in,
// Rec.709 luma out). src and dst may be the same row.
using LookRowRunner = void (*)(const LookProgram& program, const float* src, float* dst, std::uint32_t width,
                               std::uint32_t channels);

// Picks the kernels for the processor's instruction set; all give the same values.
LookRowRunner lookRowRunner();
LookRowRunner lookRowRunnerAvx2();
// The kernels for any x86-64 (or the target's baseline), whatever the processor has.
LookRowRunner lookRowRunnerBaseline();

} // namespace UlvoImageSdk::Transform::detail
