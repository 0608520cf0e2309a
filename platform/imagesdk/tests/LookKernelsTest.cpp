/*
 * Checks that each row runner this processor can execute turns the same pixels into the same
 * floats. A test fills a LookProgram with tables, lists stages that pick a table by index, draws
 * pixels from testPixels and hands them to the runners as one row, in some tests in place as well.
 * The results are held against a scalar lookup written out here, a numpy script in double
 * precision, or the baseline runner. The random generators have fixed seeds and go through the
 * helpers by reference, so the order of the calls decides which tables and pixels a test sees.
 */
#include "BuildPaths.h"
#include "transform/look/LookProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace UlvoImageSdk::Transform::detail;
namespace C = UlvoImageSdk::Colour;
using Kind = LookProgram::Kind;

// The argument order matters for NaN: std::max(0.0f, v) keeps its first argument when the
// comparison is false, so NaN becomes 0. It also turns -0.0 into +0.0, while infinity ends at 1.
// Swapping the arguments would change the reference bits for those inputs.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// The tetrahedral lookup written as branches, one pixel at a time.
void tetrahedralByBranches(const LookProgram::Lut3d& lut, float rgb[3])
{
    const std::uint32_t n = lut.n;
    const float last = float(n - 1);
    const float* t = lut.rgb.data();
    // Distances in floats between neighbouring grid points, with red fastest. For n = 5 a step in
    // red is 3 floats, in green 15 and in blue 75.
    const std::int32_t dr = 3, dg = std::int32_t(3 * n), db = std::int32_t(3 * n * n);
    const float r = clamp01(rgb[0]), g = clamp01(rgb[1]), b = clamp01(rgb[2]);
    const float xr = r * last, xg = g * last, xb = b * last;
    // The last cell starts at n - 2, so the corner one step further always exists. With n = 5 an
    // input of 1.0 gives xr = 4, ir = min(4, 3) = 3 and fr = 1, which lands on the last grid point
    // without reading past the table.
    const std::int32_t top = std::int32_t(n - 2);
    const std::int32_t ir = std::min(static_cast<std::int32_t>(xr), top);
    const std::int32_t ig = std::min(static_cast<std::int32_t>(xg), top);
    const std::int32_t ib = std::min(static_cast<std::int32_t>(xb), top);
    const float fr = xr - float(ir), fg = xg - float(ig), fb = xb - float(ib);
    const float* c000 = t + ib * db + ig * dg + ir * dr;
    const float* c111 = c000 + db + dg + dr;
    const float* p1;
    const float* p2;
    float f1, f2, f3;
    // The six branches sort the fractions from largest to smallest and walk from c000 to c111
    // along the axes in that order. On a tie two paths give the same value on paper but can round
    // differently, so which comparisons are strict is part of the result that the kernels have to
    // match.
    if (fr > fg) {
        if (fg > fb) {
            p1 = c000 + dr, p2 = c000 + dr + dg, f1 = fr, f2 = fg, f3 = fb;
        } else if (fr > fb) {
            p1 = c000 + dr, p2 = c000 + dr + db, f1 = fr, f2 = fb, f3 = fg;
        } else {
            p1 = c000 + db, p2 = c000 + db + dr, f1 = fb, f2 = fr, f3 = fg;
        }
    } else {
        if (fb > fg) {
            p1 = c000 + db, p2 = c000 + db + dg, f1 = fb, f2 = fg, f3 = fr;
        } else if (fb > fr) {
            p1 = c000 + dg, p2 = c000 + dg + db, f1 = fg, f2 = fb, f3 = fr;
        } else {
            p1 = c000 + dg, p2 = c000 + dg + dr, f1 = fg, f2 = fr, f3 = fb;
        }
    }
    const float in[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        // The sum goes edge by edge along the path. With fractions 0.5, 0.25 and 0 it weighs c000
        // by 0.5, p1 by 0.25, p2 by 0.25 and c111 by 0. Regrouping the terms would change the
        // rounding and break the bitwise comparison.
        const float v = c000[c] + f1 * (p1[c] - c000[c]) + f2 * (p2[c] - p1[c]) + f3 * (c111[c] - p2[c]);
        // The blend starts from the clamped input, so a pixel outside 0..1 is pulled to the edge
        // even when the intensity is below 1.
        rgb[c] = in[c] + lut.intensity * (v - in[c]);
    }
}

LookProgram::Lut3d randomCube(std::uint32_t n, float intensity, std::mt19937& random)
{
    // Table values reach outside 0..1 on purpose: the lookup clamps its input but not what it
    // reads from the table.
    std::uniform_real_distribution<float> value(-0.1f, 1.2f);
    // The size_t factor comes first so that the whole product is computed in size_t and not in 32
    // bits.
    LookProgram::Lut3d lut{n, std::vector<float>(std::size_t(3) * n * n * n), intensity};
    for (float& v : lut.rgb)
        v = value(random);
    return lut;
}

// Random pixels, then every kind of tie between the fractions, grid points, the edges and values outside.
std::vector<float> testPixels(std::uint32_t n, std::mt19937& random)
{
    std::uniform_real_distribution<float> any(-0.2f, 1.2f);
    std::vector<float> px;
    for (int i = 0; i < 3000; ++i)
        px.push_back(any(random));
    // One grid step in input units. Adding it to a channel moves that channel into the next cell
    // with nearly the same fraction, which the a + step entry below uses to tie two channels that
    // sit in different cells.
    const float step = 1.0f / float(n - 1);
    for (int i = 0; i < 400; ++i) {
        const float a = any(random), b = any(random);
        const float onGrid = step * float(std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random));
        const float ties[][3] = {{a, a, b}, {a, b, a}, {b, a, a}, {a, a, a}, {onGrid, a, b}, {a, onGrid, onGrid},
            {a + step, a, b}, {0.0f, 1.0f, a}, {1.0f, 1.0f, 1.0f}, {-1.0f, 2.0f, 0.5f}};
        for (const auto& t : ties)
            px.insert(px.end(), std::begin(t), std::end(t));
    }
    // The shapers' edges: zeros of both signs, below and at the first table step, past the end, not numbers.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // These values go into red and blue with 0.5 in green, so an odd value in one channel is also
    // seen next to an ordinary one.
    for (const float v : {0.0f, -0.0f, 1e-30f, 1e-45f, 1.0f / 8388608.0f, 0.99f / 8388608.0f, 511.9f, 512.0f, 600.0f,
             inf, -inf, nan, -nan, -1e-30f, 1.0f + 1e-7f, 4096.0f}) {
        px.insert(px.end(), {v, 0.5f, v});
    }
    // An odd number of pixels, so the last chunk of a row is a partial one.
    px.resize(px.size() - px.size() % 3);
    // With the counts above there are 1000 random pixels, 4000 from the ties and 16 from the edge
    // values. That makes 5016, which is even, so one more pixel is added and the row is 5017 wide.
    if ((px.size() / 3) % 2 == 0)
        px.insert(px.end(), {0.25f, 0.5f, 0.75f});
    return px;
}

std::vector<LookRowRunner> runners()
{
    // The chosen runner is the same function as one of the other entries, so one kernel runs
    // twice. That costs time but keeps the dispatching entry point itself under test.
    std::vector<LookRowRunner> all{lookRowRunner(), lookRowRunnerBaseline()};
#if defined(__x86_64__)
    // The AVX2 runner may be called only after this check, since its instructions would fault on a
    // processor without them.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        all.push_back(lookRowRunnerAvx2());
#endif
    return all;
}

// The AVX2 kernels where the processor has them (AVX-512 processors too: eight lanes pay there).
TEST(LookKernels, TheAvx2KernelsAreChosenWhereTheProcessorHasThem)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        EXPECT_EQ(lookRowRunner(), lookRowRunnerAvx2());
    else
        EXPECT_EQ(lookRowRunner(), lookRowRunnerBaseline());
    // This has to hold on processors without AVX2 too. If both names gave one function, comparing
    // the runners with each other would prove nothing.
    EXPECT_NE(lookRowRunnerAvx2(), lookRowRunnerBaseline());
#else
    EXPECT_EQ(lookRowRunner(), lookRowRunnerBaseline());
#endif
}

TEST(LookKernels, TetrahedralLookupGivesTheBranchingFormsBitsOnEveryInstructionSet)
{
    std::mt19937 random(7);
    // A size of 2 is the smallest cube, with a single cell, so each pixel uses base index 0 and
    // the upper edge is reached only through a fraction of 1.
    for (const std::uint32_t n : {2u, 5u, 17u, 33u}) {
        for (const float intensity : {1.0f, 0.6f}) {
            LookProgram program;
            program.lut3ds.push_back(randomCube(n, intensity, random));
            program.stages.push_back({Kind::Lut3d, 0});
            const std::vector<float> src = testPixels(n, random);
            std::vector<float> expected = src;
            for (std::size_t i = 0; i < expected.size(); i += 3)
                tetrahedralByBranches(program.lut3ds[0], &expected[i]);
            const auto width = std::uint32_t(src.size() / 3);
            for (const LookRowRunner run : runners()) {
                std::vector<float> out(src.size());
                run(program, src.data(), out.data(), width, 3);
                // Comparing bytes is stricter than comparing floats: it tells -0.0 from 0.0 and
                // would also accept equal NaN patterns, which == never does.
                ASSERT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0)
                    << "n " << n << ", intensity " << intensity;
                // In place, as the transform runs it.
                std::vector<float> inPlace = src;
                run(program, inPlace.data(), inPlace.data(), width, 3);
                ASSERT_EQ(std::memcmp(inPlace.data(), expected.data(), out.size() * sizeof(float)), 0);
            }
        }
    }
}

// A Python with numpy: the one on the path, else the system's; empty when neither has it.
std::string numpyPython()
{
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        // The probe imports numpy instead of only starting Python, so an interpreter without the
        // module is passed over and the next one is tried.
        const std::string probe = std::string(python) + " -c 'import numpy' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            return python;
    }
    return {};
}

template <typename T>
void writeFloats(const std::filesystem::path& file, const std::vector<T>& values)
{
    std::ofstream out(file, std::ios::binary);
    // The values are written raw in the machine's byte order with no header, which is why the cube
    // size travels on the command line.
    out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(T)));
}

// The lookup against numpy's in double precision (the corners ordered by sorting the fractions, the
// weights as differences of the sorted fractions): within float rounding, far below a 16-bit code.
TEST(LookKernels, TetrahedralLookupAgreesWithNumpyOnEveryInstructionSet)
{
    const std::string python = numpyPython();
    if (python.empty())
        GTEST_SKIP() << "python3-numpy is needed (scripts/install-deps.sh installs it)";
    const char* tmp = std::getenv("TEST_TMPDIR");
    const std::filesystem::path dir
        = std::filesystem::path(tmp ? tmp : std::filesystem::temp_directory_path().string()) / "look_kernels_numpy";
    std::filesystem::create_directories(dir);
    std::mt19937 random(17);
    for (const std::uint32_t n : {2u, 17u, 33u, 65u}) {
        for (const float intensity : {1.0f, 0.35f}) {
            LookProgram program;
            program.lut3ds.push_back(randomCube(n, intensity, random));
            program.stages.push_back({Kind::Lut3d, 0});
            std::vector<float> src = testPixels(n, random);
            // The oracle works on numbers; the kernels' handling of infinities and NaN is held above.
            std::vector<float> finite;
            // Pixels are dropped whole. Leaving out single values would shift the channels of all
            // the pixels behind them.
            for (std::size_t i = 0; i < src.size(); i += 3) {
                if (std::isfinite(src[i]) && std::isfinite(src[i + 1]) && std::isfinite(src[i + 2]))
                    finite.insert(finite.end(), src.begin() + std::ptrdiff_t(i), src.begin() + std::ptrdiff_t(i + 3));
            }
            writeFloats(dir / "table.f32", program.lut3ds[0].rgb);
            writeFloats(dir / "points.f32", finite);
            // The file names are reused in each round, so the old output is removed first.
            // Otherwise a script that wrote nothing could pass with the numbers of the round
            // before.
            std::filesystem::remove(dir / "out.f64");
            const std::string command = python + " '" + BuildPaths::tetrahedralOracle() + "' " + std::to_string(n) + " "
                + std::to_string(intensity) + " '" + (dir / "table.f32").string() + "' '"
                + (dir / "points.f32").string() + "' '" + (dir / "out.f64").string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            std::vector<double> expected(finite.size());
            std::ifstream in(dir / "out.f64", std::ios::binary);
            in.read(reinterpret_cast<char*>(expected.data()), std::streamsize(expected.size() * sizeof(double)));
            // A short file ends the test here, before its missing tail could be compared as the
            // zeros the vector was filled with.
            ASSERT_EQ(in.gcount(), std::streamsize(expected.size() * sizeof(double)));
            const auto width = std::uint32_t(finite.size() / 3);
            for (const LookRowRunner run : runners()) {
                std::vector<float> out(finite.size());
                run(program, finite.data(), out.data(), width, 3);
                for (std::size_t i = 0; i < out.size(); ++i) {
                    // The limit of 2e-6 is about a seventh of a 16-bit step, which is 1/65535 or
                    // roughly 1.5e-5.
                    ASSERT_NEAR(double(out[i]), expected[i], 2e-6)
                        << "n " << n << ", intensity " << intensity << ", value " << i << " of " << finite[i - i % 3]
                        << " " << finite[i - i % 3 + 1] << " " << finite[i - i % 3 + 2];
                }
            }
        }
    }
}

TEST(LookKernels, EveryStageGivesTheSameBitsOnEveryInstructionSet)
{
    std::mt19937 random(11);
    LookProgram p;
    p.octaves.emplace_back([](double x) { return std::pow(x, 1.0 / 2.4); }, 1.0);
    p.octaves.emplace_back([](double x) { return std::log2(x + 0.01) / 10.0 + 0.6; }, 2.0);
    p.octaves.emplace_back([](double y) { return 10.0 * std::pow(y, 0.2); }, 0.0);
    p.octaves.emplace_back([](double y) { return std::pow(y / 10.0, 1.0 / 1.2); }, 0.0);
    p.uniforms.emplace_back([](double x) { return x * x * 0.9 + 0.05; }, -0.1, 1.1);
    p.cdls.push_back({{1.1f, 0.9f, 1.2f}, {0.01f, -0.02f, 0.0f}, {0, -1, 1}, 1.3f});
    p.cdls.push_back({{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {-1, -1, -1}, 0.7f});
    // Each row sums to 1, so the matrix leaves neutral pixels neutral.
    p.matrices.push_back({{0.8f, 0.15f, 0.05f, 0.1f, 0.85f, 0.05f, 0.02f, 0.08f, 0.9f}});
    LookProgram::Lut1d lut1d{1024, std::vector<float>(3 * 1024)};
    for (float& v : lut1d.rgb)
        v = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
    // Sorting the interleaved array makes all three curves rise, since entry i of a channel is 3
    // places before entry i + 1.
    std::sort(lut1d.rgb.begin(), lut1d.rgb.end());
    p.lut1ds.push_back(std::move(lut1d));
    p.lut3ds.push_back(randomCube(33, 0.8f, random));
    // The number in a stage is an index into a table vector. The 2 and 3 of the HLG stages fit
    // only octaves, the one vector here with more than two entries.
    p.stages = {{Kind::Octave, 0}, {Kind::Cdl, 0}, {Kind::Matrix, 0}, {Kind::HlgOotf, 2}, {Kind::HlgInverseOotf, 3},
        {Kind::Uniform, 0}, {Kind::Lut1d, 0}, {Kind::Cdl, 1}, {Kind::Octave, 1}, {Kind::Lut3d, 0}};
    const std::vector<float> src = testPixels(33, random);
    // The one-channel pass reads the same floats as a row three times as wide, 15051 instead of
    // 5017 pixels. Both widths are odd, so a partial group is left at the end.
    for (const std::uint32_t channels : {3u, 1u}) {
        const auto width = std::uint32_t(src.size() / channels);
        std::vector<float> expected(src.size());
        // The baseline is the yardstick here, so a pass shows that the kernels agree with each
        // other, not that a stage computes the right curve.
        lookRowRunnerBaseline()(p, src.data(), expected.data(), width, channels);
        for (const LookRowRunner run : runners()) {
            std::vector<float> out(src.size());
            run(p, src.data(), out.data(), width, channels);
            ASSERT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0)
                << channels << " channels";
        }
    }
}

// Looks whose every stage runs on whole groups of pixels at once (the viewer's colour space
// transforms, SDR and HLG, with a CDL before or after): the same bits as the plain loops, on rows of every
// length around a group's and around the blocks that programs of several table stages run in (256 pixels),
// out of place and in place.
TEST(LookKernels, LooksOfShapersMatricesAndCdlsGiveTheSameBitsOnEveryInstructionSet)
{
    std::mt19937 random(13);
    LookProgram p;
    p.uniforms.emplace_back([](double v) { return std::exp2((v - 0.5) / 0.056) - 0.0045; }, -0.25, 1.25);
    p.octaves.emplace_back([](double x) { return std::pow(x / (1.0 + x), 1.0 / 2.4); }, 0.0);
    p.octaves.emplace_back([](double x) { return std::pow(x, 0.8); }, 0.0);
    p.octaves.emplace_back([](double y) { return 10.0 * std::pow(y, 0.2); }, 0.0);
    p.octaves.emplace_back([](double y) { return std::pow(y / 10.0, 1.0 / 1.2); }, 0.0);
    // The rows sum to 1, but the negative coefficients send saturated pixels below zero, so the
    // stage after the matrix gets negative input as well.
    p.matrices.push_back({{1.6f, -0.5f, -0.1f, -0.15f, 1.2f, -0.05f, 0.02f, -0.2f, 1.18f}});
    p.cdls.push_back({{1.1f, 0.9f, 1.2f}, {0.01f, -0.02f, 0.0f}, {1, -1, 1}, 1.3f});
    p.cdls.push_back({{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {-1, -1, -1}, 1.0f});
    // The tables stay the same for all programs and only the stage list changes. The last list is
    // empty, which holds the runners to one result for a look without stages too.
    const std::vector<std::vector<LookProgram::Stage>> programs = {
        {{Kind::Uniform, 0}, {Kind::Matrix, 0}, {Kind::Octave, 0}},
        {{Kind::Cdl, 0}, {Kind::Uniform, 0}, {Kind::Matrix, 0}, {Kind::Octave, 0}},
        {{Kind::Uniform, 0}, {Kind::Matrix, 0}, {Kind::Octave, 0}, {Kind::Cdl, 1}, {Kind::Cdl, 0}},
        {{Kind::Octave, 1}, {Kind::Matrix, 0}, {Kind::Matrix, 0}, {Kind::Uniform, 0}},
        {{Kind::Uniform, 0}, {Kind::Matrix, 0}, {Kind::HlgInverseOotf, 3}, {Kind::Octave, 1}},
        {{Kind::Octave, 1}, {Kind::HlgOotf, 2}, {Kind::Matrix, 0}, {Kind::Cdl, 0}},
        {},
    };
    const std::vector<float> pixels = testPixels(17, random);
    for (std::size_t k = 0; k < programs.size(); ++k) {
        p.stages = programs[k];
        // The widths sit around multiples of 8 and 256. For example 23 is two groups of eight and
        // 7 left over, 263 is a block of 256 and 7 more, and 521 is two blocks and 9 more.
        for (const std::uint32_t width :
            {1u, 7u, 8u, 9u, 23u, 24u, 255u, 256u, 257u, 263u, 264u, 521u, std::uint32_t(pixels.size() / 3)}) {
            const std::vector<float> src(pixels.begin(), pixels.begin() + 3 * std::size_t(width));
            std::vector<float> expected(src.size());
            // The reference is made anew for each width from the same leading pixels, so a kernel
            // that treats its leftover pixels differently shows up at the width where it happens.
            lookRowRunnerBaseline()(p, src.data(), expected.data(), width, 3);
            for (const LookRowRunner run : runners()) {
                std::vector<float> out(src.size());
                run(p, src.data(), out.data(), width, 3);
                ASSERT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0)
                    << "program " << k << ", width " << width;
                std::vector<float> inPlace = src;
                run(p, inPlace.data(), inPlace.data(), width, 3);
                ASSERT_EQ(std::memcmp(inPlace.data(), expected.data(), out.size() * sizeof(float)), 0)
                    << "in place, program " << k << ", width " << width;
            }
        }
    }
}

} // namespace
