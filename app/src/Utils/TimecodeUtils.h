#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Frame indices, timecodes packed into 32 bits (hours << 24 | minutes << 16 | seconds << 8 | frames,
// binary) and their texts "hh:mm:ss:ff", with ';' before the frames for drop-frame timecode.
// Rates are rounded to the nearest integer, halves away from zero (29.97 counts as 30); drop-frame
// counting applies only when asked for and the rounded rate is a multiple of 30. A rate that is not
// above 0, rounds below 1 or above 2^31 - 1 is unusable and gives 0. Pure functions; any thread.
namespace TimecodeUtils {

// 0 for a negative index or an unusable rate. A time of day: the hours wrap at 24.
std::uint32_t fromFrameIndex(int frameIndex, bool dropFrame, double frameRate);
// 0 for an unusable rate; an index beyond the int range gives the largest int.
int toFrameIndex(std::uint32_t timecode, bool dropFrame, double frameRate);
std::string toString(std::uint32_t timecode, bool dropFrame);
// The non-drop text of the index at the integer rate, "??:??:??:??" for a rate below 1; an index with
// its top bit set counts as 0.
void frameIndexToString(std::string& output, std::uint32_t frameIndex, int frameRate);
// Exactly "hh:mm:ss:ff" (':', ';' or '.' before the frames) with hh < 24, mm < 60, ss < 60, ff < rate.
bool isValid(const std::string& text, int frameRate);
// The fields of an 11-character text that passes isValid; 0 for other lengths or non-digit fields.
std::uint32_t fromString(const std::string& text);
// Combines the fields without masking them; does nothing for a null destination.
void pack(int hours, int minutes, int seconds, int frames, int* destination);
// Writes the four fields only when all four destinations are non-null.
void unpack(std::uint32_t timecode, int* hours, int* minutes, int* seconds, int* frames);
// Writes the value zero-padded to the width, cut to capacity - 1 characters, and a terminating zero;
// returns the characters written. Nothing for a null buffer, a capacity below 1 or a width below 1.
long formatPadded(char* buffer, std::size_t capacity, std::uint32_t value, int width);

} // namespace TimecodeUtils
