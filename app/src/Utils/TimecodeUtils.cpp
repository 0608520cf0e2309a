#include "Utils/TimecodeUtils.h"

#include "DalvLib/MetadataUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace TimecodeUtils {

namespace {

// The rounded rate, or 0 when the rate is unusable (not above 0, NaN, rounding below 1 or past int).
std::int64_t roundedRate(double frameRate)
{
    if (!(frameRate > 0.0) || !(frameRate < 2147483647.5))
        return 0;
    return std::llround(frameRate);
}

DalvLib::Rational clockRate(std::int64_t rounded)
{
    return {static_cast<std::int32_t>(rounded), 1};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int twoDigits(const std::string& text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

} // namespace

// The clip library's conversion at the rounded rate, so that the display, the metadata browser and the
// exported metadata count alike.
std::uint32_t fromFrameIndex(int frameIndex, bool dropFrame, double frameRate)
{
    const std::int64_t r = roundedRate(frameRate);
    if (frameIndex < 0 || r < 1)
        return 0;
    return DalvLib::MetadataUtils::frameToTimecode(static_cast<std::uint64_t>(frameIndex), clockRate(r), dropFrame)
        .value;
}

int toFrameIndex(std::uint32_t timecode, bool dropFrame, double frameRate)
{
    const std::int64_t r = roundedRate(frameRate);
    if (r < 1)
        return 0;
    const std::uint64_t n
        = DalvLib::MetadataUtils::timecodeToFrame(DalvLib::Timecode{timecode}, clockRate(r), dropFrame);
    return static_cast<int>(std::min<std::uint64_t>(n, std::numeric_limits<int>::max()));
}

std::string toString(std::uint32_t timecode, bool dropFrame)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", timecode >> 24 & 0xFFu, timecode >> 16 & 0xFFu,
                  timecode >> 8 & 0xFFu, dropFrame ? ';' : ':', timecode & 0xFFu);
    return text;
}

void frameIndexToString(std::string& output, std::uint32_t frameIndex, int frameRate)
{
    if (frameRate < 1) {
        output = "??:??:??:??";
        return;
    }
    const int index = frameIndex > static_cast<std::uint32_t>(std::numeric_limits<int>::max())
                          ? 0
                          : static_cast<int>(frameIndex);
    output = toString(fromFrameIndex(index, false, frameRate), false);
}

bool isValid(const std::string& text, int frameRate)
{
    if (frameRate < 1 || text.size() != 11)
        return false;
    if (text[2] != ':' || text[5] != ':' || (text[8] != ':' && text[8] != ';' && text[8] != '.'))
        return false;
    for (std::size_t at : {0, 1, 3, 4, 6, 7, 9, 10})
        if (!isDigit(text[at]))
            return false;
    return twoDigits(text, 0) < 24 && twoDigits(text, 3) < 60 && twoDigits(text, 6) < 60 &&
           twoDigits(text, 9) < frameRate;
}

std::uint32_t fromString(const std::string& text)
{
    if (text.size() != 11)
        return 0;
    for (std::size_t at : {0, 1, 3, 4, 6, 7, 9, 10})
        if (!isDigit(text[at]))
            return 0;
    int packed = 0;
    pack(twoDigits(text, 0), twoDigits(text, 3), twoDigits(text, 6), twoDigits(text, 9), &packed);
    return static_cast<std::uint32_t>(packed);
}

void pack(int hours, int minutes, int seconds, int frames, int* destination)
{
    if (destination == nullptr)
        return;
    // Unsigned shifts: the same bits as the signed form, without overflow.
    const std::uint32_t packed = static_cast<std::uint32_t>(hours) << 24 | static_cast<std::uint32_t>(minutes) << 16 |
                                 static_cast<std::uint32_t>(seconds) << 8 | static_cast<std::uint32_t>(frames);
    *destination = static_cast<int>(packed);
}

void unpack(std::uint32_t timecode, int* hours, int* minutes, int* seconds, int* frames)
{
    if (hours == nullptr || minutes == nullptr || seconds == nullptr || frames == nullptr)
        return;
    *hours = static_cast<int>(timecode >> 24 & 0xFF);
    *minutes = static_cast<int>(timecode >> 16 & 0xFF);
    *seconds = static_cast<int>(timecode >> 8 & 0xFF);
    *frames = static_cast<int>(timecode & 0xFF);
}

long formatPadded(char* buffer, std::size_t capacity, std::uint32_t value, int width)
{
    if (buffer == nullptr || capacity < 1 || width < 1)
        return 0;
    char digits[16];
    const int digitCount = std::snprintf(digits, sizeof digits, "%u", value);
    // Padding is written directly, so a huge width costs no allocation.
    const std::size_t padding = width > digitCount ? static_cast<std::size_t>(width - digitCount) : 0;
    const std::size_t total = padding + static_cast<std::size_t>(digitCount);
    const std::size_t written = std::min(total, capacity - 1);
    for (std::size_t i = 0; i < written; ++i)
        buffer[i] = i < padding ? '0' : digits[i - padding];
    buffer[written] = '\0';
    return static_cast<long>(written);
}

} // namespace TimecodeUtils
