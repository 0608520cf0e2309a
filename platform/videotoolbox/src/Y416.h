#pragma once

// Exact conversions between libavcodec's planar ProRes pictures and 'y416' rows (A, Y', Cb, Cr,
// little-endian 16-bit). Decoding: Y', Cb, Cr = code x 64 (10-bit) or x 16 (12-bit); alpha replicates
// its bits ((a << 6) | (a >> 4) for 10-bit), 0xFFFF without alpha; 4:2:2 chroma sits on the even
// columns and the odd ones take the mean of their neighbours. Encoding: (v + 32) >> 6 clamped to 1023;
// 4:2:2 takes the even columns' chroma; alpha is dropped.

extern "C" {
#include <libavutil/frame.h>
}

#include <cstddef>
#include <cstdint>

namespace DalvVT {

// True for the planar formats the decoder side reads.
bool isDecodedFormat(int pixelFormat);

// Rows [rowBegin, rowEnd) of the frame into dst (row 0 at dst), pitch bytes apart.
void planarToY416(const AVFrame& frame, std::uint8_t* dst, std::size_t pitch, int rowBegin, int rowEnd);

// Rows [rowBegin, rowEnd) of src (row 0 at src) into a yuv422p10 or yuv444p10 frame.
void y416ToPlanar(const std::uint8_t* src, std::size_t pitch, AVFrame& frame, int rowBegin, int rowEnd);

} // namespace DalvVT
