#pragma once

#include <cstdint>

// The raw decoder's clip plane: which output pixels were made from a raw sample at the sensor's white level
// (before white balance and matrix). Made only for a frame whose input sample asks for it.
namespace UlvoImageSdk::Transform::UlvoRawDecoder::ClipPlane {

// Input sample property (any number kind; non-zero asks for the plane of this frame). Its value is the step: 1 for
// every output pixel; n (2 .. kMaxStep) for only the pixels a reader taking one pixel of each n x n block reads,
// byte (i, j) being output pixel (min(i * n + n / 2, width - 1), min(j * n + n / 2, height - 1)) of
// ((width - 1) / n + 1) x ((height - 1) / n + 1). Any other value asks for every pixel.
inline constexpr const char* kRequest = "clipPlaneRequest";
// Output sample property (u32): where the plane starts in the output block, in bytes from the block's start,
// rows packed, 1 for a clipped pixel, else 0. Absent: no plane.
inline constexpr const char* kOffset = "clipPlaneOffset";
// Output sample property (u32): the step the plane was made at. Absent: 1.
inline constexpr const char* kStep = "clipPlaneStep";

inline constexpr std::uint32_t kMaxStep = 64;

// The step a request's value asks for.
inline std::uint32_t stepOf(double request)
{
    return request >= 1.0 && request <= double(kMaxStep) && double(std::uint32_t(request)) == request
               ? std::uint32_t(request)
               : 1u;
}

// The index along a side of n pixels of the pixel a stepped plane's index i stands for.
inline std::uint32_t sampledIndex(std::uint32_t i, std::uint32_t step, std::uint32_t n)
{
    const std::uint64_t at = std::uint64_t(i) * step + step / 2;
    return at < n ? std::uint32_t(at) : n - 1;
}

// A side of n pixels at a step.
inline std::uint32_t steppedSize(std::uint32_t n, std::uint32_t step)
{
    return n == 0 ? 0 : (n - 1) / step + 1;
}

} // namespace UlvoImageSdk::Transform::UlvoRawDecoder::ClipPlane
