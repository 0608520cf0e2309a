#include "DalvLib/MetadataUtils.h"

#include "DalvLib/ErrorValue.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <regex>

namespace DalvLib::MetadataUtils {

namespace {

bool parseInt32(std::string_view text, std::int32_t& value)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    return ec == std::errc() && ptr == end;
}

// Nominal rate of a drop-frame rate n/1001: 30000/1001 gives 30.
std::int64_t nominalDropFrameRate(Rational rate)
{
    return (std::int64_t{rate.numerator()} * 1001 + 1001) / 1000000;
}

// Drop-frame counting is defined for nominal rates that are multiples of 30 (29.97, 59.94, 119.88);
// 23.976 and 47.952 count non-drop at 24 and 48, like the camera's time code.
bool countsDropFrame(std::int64_t nominal) { return nominal > 0 && nominal % 30 == 0; }

// Two frame numbers a minute at 30, four at 60.
std::int64_t droppedPerMinute(std::int64_t nominal) { return nominal / 30 * 2; }

std::uint64_t divOrZero(std::uint64_t a, std::uint64_t b)
{
    return b == 0 ? 0 : a / b;
}

std::uint64_t modOrDividend(std::uint64_t a, std::uint64_t b)
{
    return b == 0 ? a : a % b;
}

Timecode nonDropTimecode(std::uint64_t frameCount, std::uint64_t f)
{
    // Divisions by a zero rate give 0 and remainders the dividend.
    const std::uint64_t hours = divOrZero(frameCount, 3600 * f);
    const auto r1 = static_cast<std::uint32_t>(frameCount - hours * 3600 * f);
    const std::uint64_t minutes = divOrZero(r1, 60 * f);
    const std::uint64_t r2 = modOrDividend(r1, 60 * f);
    const std::uint64_t seconds = divOrZero(r2, f);
    const std::uint64_t frames = modOrDividend(r2, f);
    return Timecode::fromFields(static_cast<std::uint32_t>(hours), static_cast<std::uint32_t>(minutes),
                                static_cast<std::uint32_t>(seconds), static_cast<std::uint32_t>(frames));
}

std::uint32_t readTimecodeField(std::string_view text, std::size_t at)
{
    // Like the standard string-to-int conversion over two bytes: blanks, a sign, digits.
    std::size_t i = at;
    const std::size_t end = at + 2;
    while (i < end && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int value = 0;
    bool any = false;
    while (i < end && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        any = true;
        ++i;
    }
    if (!any)
        DALV_THROW(INVALID_ARGUMENT, "error converting timecode from string, no number in field \""
                                         << text.substr(at, 2) << "\" of \"" << text << "\"");
    if (negative)
        value = -value;
    if (value < 0 || value > 255)
        DALV_THROW(INVALID_ARGUMENT, "error converting timecode value from string for string, invalid value "
                                         << value << " must be in range " << "0" << " - " << "255");
    return static_cast<std::uint32_t>(value);
}

void checkSeparator(std::string_view text, std::size_t at)
{
    if (text[at] != ':')
        DALV_THROW(INVALID_VALUE, "error converting timecode from string - unexpected character: " << text[at]);
}

} // namespace

Rational rationalFromString(const std::string& text)
{
    const std::size_t slash = text.find('/');
    const std::string_view all(text);
    const std::string_view numText = slash == std::string::npos ? all : all.substr(0, slash);
    std::int32_t numerator = 0;
    std::int32_t denominator = 1;
    bool valid = parseInt32(numText, numerator);
    if (slash != std::string::npos)
        valid = valid && parseInt32(all.substr(slash + 1), denominator);
    if (!valid || denominator <= 0)
        DALV_THROW(INVALID_ARGUMENT,
                   "Error in conversion from string to rational: invalid rational string " << '"' << text << '"');
    return Rational(numerator, static_cast<std::uint32_t>(denominator));
}

Rational rationalFromSqueeze(float squeeze)
{
    if (!(squeeze >= 0.5f && squeeze <= 2.0f))
        DALV_THROW(INVALID_VALUE, "Squeeze value out of range (0.5 - 2.0).");
    static const std::array<Rational, 11> table = {
        Rational(10, 13), Rational(3, 4), Rational(2, 3),  Rational(1, 1),   Rational(5, 4), Rational(6, 5),
        Rational(4, 3),   Rational(3, 2), Rational(33, 20), Rational(9, 5), Rational(2, 1),
    };
    float best = 1000.0f;
    const Rational* bestEntry = nullptr;
    for (const Rational& entry : table) {
        const float distance =
            std::fabs(squeeze - static_cast<float>(entry.numerator()) / static_cast<float>(entry.denominator()));
        if (distance < best) {
            best = distance;
            bestEntry = &entry;
        }
    }
    if (bestEntry != nullptr && best < 0.01f)
        return *bestEntry;
    return Rational(static_cast<std::int32_t>(squeeze * 1000.0f), 1000);
}

Timecode frameToTimecode(std::uint64_t frameCount, Rational frameRate)
{
    if (frameRate.denominator() != 1001)
        return nonDropTimecode(frameCount, static_cast<std::uint32_t>(frameRate.numerator()) / frameRate.denominator());
    const std::int64_t c = nominalDropFrameRate(frameRate);
    if (c <= 0) // below one frame per second: counted like a zero non-drop rate
        return nonDropTimecode(frameCount, 0);
    const auto nominal = static_cast<std::uint64_t>(c);
    if (!countsDropFrame(c))
        return nonDropTimecode(frameCount, nominal);
    // Every minute but each tenth skips `dropped` frame numbers.
    const std::uint64_t dropped = droppedPerMinute(c);
    const std::uint64_t tenMinutes = 600 * nominal - 9 * dropped;
    const std::uint64_t minute = 60 * nominal - dropped;
    const std::uint64_t d = frameCount / tenMinutes;
    const std::uint64_t r = frameCount % tenMinutes;
    const std::uint64_t n = frameCount + 9 * dropped * d + (r >= dropped ? dropped * ((r - dropped) / minute) : 0);
    return Timecode::fromFields(static_cast<std::uint32_t>(n / (3600 * nominal)),
                                static_cast<std::uint32_t>(n / (60 * nominal) % 60),
                                static_cast<std::uint32_t>(n / nominal % 60), static_cast<std::uint32_t>(n % nominal));
}

std::uint64_t timecodeToFrame(Timecode timecode, Rational frameRate)
{
    const std::int64_t seconds =
        std::int64_t{timecode.hours()} * 3600 + std::int64_t{timecode.minutes()} * 60 + timecode.seconds();
    const std::int64_t minutes = std::int64_t{timecode.hours()} * 60 + timecode.minutes();
    if (frameRate.denominator() == 1001) {
        const std::int64_t c = nominalDropFrameRate(frameRate);
        if (c <= 0)
            return timecode.frames();
        const std::int64_t dropped = countsDropFrame(c) ? droppedPerMinute(c) : 0;
        return static_cast<std::uint64_t>(seconds * c + timecode.frames() - dropped * (minutes - minutes / 10));
    }
    const std::uint64_t f =
        static_cast<std::uint32_t>(frameRate.numerator()) / std::uint64_t{frameRate.denominator()};
    return static_cast<std::uint64_t>(seconds) * f + timecode.frames();
}

std::string timecodeToString(const Timecode& timecode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", timecode.hours(), timecode.minutes(), timecode.seconds(),
                  timecode.frames());
    return text;
}

Timecode timecodeFromString(std::string_view text)
{
    if (text.size() != 11)
        DALV_THROW(INVALID_ARGUMENT, "error converting timecode from string, unexpected string size "
                                         << text.size() << " for string " << '"' << text << '"');
    const std::uint32_t hours = readTimecodeField(text, 0);
    checkSeparator(text, 2);
    const std::uint32_t minutes = readTimecodeField(text, 3);
    checkSeparator(text, 5);
    const std::uint32_t seconds = readTimecodeField(text, 6);
    checkSeparator(text, 8);
    const std::uint32_t frames = readTimecodeField(text, 9);
    return Timecode::fromFields(hours, minutes, seconds, frames);
}

CodecFamily codecOf(Metadata::VideoCodec codec)
{
    switch (static_cast<unsigned>(codec)) {
    case 0: case 1: case 2: case 3: case 4: case 5: return CodecFamily::ProRes;
    case 6: return CodecFamily::UlvocoreCbe;
    case 7: return CodecFamily::UlvocoreVbe;
    case 8: return CodecFamily::UlvorawVrx;
    case 9: return CodecFamily::UlvorawUncompressed;
    default: return CodecFamily::Unknown;
    }
}

bool isVariableBitRate(Metadata::VideoCodec codec)
{
    const auto value = static_cast<unsigned>(codec);
    return value <= 5 || value == 7 || value == 8;
}

namespace {

struct PixelFormatFacts {
    unsigned channels;
    unsigned bytes;
    bool isFloat;
};

PixelFormatFacts factsOf(PixelFormat format)
{
    static constexpr std::array<PixelFormatFacts, 12> table = {{
        {0, 0, false}, {1, 2, false}, {1, 4, true}, {1, 2, false}, {1, 2, false}, {1, 2, false},
        {1, 2, false}, {4, 2, false}, {4, 4, true}, {3, 2, false}, {3, 4, true}, {4, 2, false},
    }};
    const auto index = static_cast<std::size_t>(format);
    return index < table.size() ? table[index] : PixelFormatFacts{0, 0, false};
}

} // namespace

unsigned channelsPerPixel(PixelFormat format)
{
    return factsOf(format).channels;
}

unsigned bytesPerSample(PixelFormat format)
{
    return factsOf(format).bytes;
}

bool isFloatPixelFormat(PixelFormat format)
{
    return factsOf(format).isFloat;
}

std::string adaptClipNameToCodec(const std::string& clipName, CodecFamily codec)
{
    static const std::regex cameraName("[A-Z][A-Z_][0-9]{4}C[0-9]{3}_[0-9]{6}_[0-9]{6}_[ahcp][0-9A-Z]{4}");
    const char* letter = nullptr;
    switch (codec) {
    case CodecFamily::UlvorawUncompressed: letter = "_a"; break;
    case CodecFamily::UlvorawVrx: letter = "_h"; break;
    case CodecFamily::ProRes: letter = "_p"; break;
    case CodecFamily::UlvocoreCbe:
    case CodecFamily::UlvocoreVbe: letter = "_c"; break;
    default: return clipName;
    }
    if (!std::regex_match(clipName, cameraName))
        return clipName;
    static const std::regex codecLetter("_[ahcp]");
    return std::regex_replace(clipName, codecLetter, letter);
}

} // namespace DalvLib::MetadataUtils
