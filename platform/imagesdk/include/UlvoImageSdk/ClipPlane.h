#pragma once

// The raw decoder's clip plane: which output pixels were made from a raw sample at the sensor's white level
// (before white balance and matrix). Made only for a frame whose input sample asks for it.
namespace UlvoImageSdk::Transform::UlvoRawDecoder::ClipPlane {

// Input sample property (any number kind; non-zero asks for the plane of this frame).
inline constexpr const char* kRequest = "clipPlaneRequest";
// Output sample property (u32): where the plane starts in the output block, in bytes from the block's start:
// outputWidth x outputHeight bytes, rows packed, 1 for a clipped pixel, else 0. Absent: no plane.
inline constexpr const char* kOffset = "clipPlaneOffset";

} // namespace UlvoImageSdk::Transform::UlvoRawDecoder::ClipPlane
