/*
 * Converts metadata values: rationals and timecodes from and to text, frame counts to timecodes
 * and back, enum values to codec and pixel-format properties, and clip names to another codec. The
 * functions keep no state beyond constant tables and regexes. Both timecode directions take their
 * rate from nominalTimecodeRate and their drop rule from countsDropFrame, so a change to either
 * affects both. Malformed text throws, while unknown enum values fall back to Unknown or zeros.
 */
#include "DalvLib/MetadataUtils.h"

#include "DalvLib/ErrorValue.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <regex>

namespace DalvLib::MetadataUtils {

namespace {

// Accepts only text that is a number from end to end: from_chars takes no leading blank or '+',
// reports overflow as an error, and stops early at a trailing character, which the pointer test
// catches.
bool parseInt32(std::string_view text, std::int32_t& value)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    return ec == std::errc() && ptr == end;
}

// Drop-frame counting is defined for rates that round to a multiple of 30 (29.97, 59.94, 119.88);
// 23.976 and 47.952 count non-drop at 24 and 48 even when a clip asks for drop frame.
bool countsDropFrame(bool dropFrame, std::uint64_t nominal)
{
    return dropFrame && nominal % 30 == 0;
}

// Two frame numbers a minute at 30, four at 60.
std::uint64_t droppedPerMinute(std::uint64_t nominal)
{
    return nominal / 15;
}

// Reads the two characters at `at`; the caller must have checked that they exist. " 7" and "7x"
// give 7, "-1" is refused by the range check.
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

// "24000/1001" gives that fraction and "25" gives 25/1. A negative numerator is accepted, a zero
// or negative denominator is not. "1/2/3" fails because "2/3" is no whole number.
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
    // The denominator is parsed as signed so that a negative one is caught here, before the cast
    // to unsigned.
    if (!valid || denominator <= 0)
        DALV_THROW(INVALID_ARGUMENT,
                   "Error in conversion from string to rational: invalid rational string " << '"' << text << '"');
    return Rational(numerator, static_cast<std::uint32_t>(denominator));
}

// Snaps a squeeze to the nearest listed ratio when it is closer than 0.01, otherwise keeps it in
// thousandths. 1.33 is 0.0033 from 4/3 and becomes 4/3; 1.1 is 0.1 from its nearest entry, 6/5,
// and becomes 1100/1000.
Rational rationalFromSqueeze(float squeeze)
{
    // Written as a negated range so that NaN is refused too.
    if (!(squeeze >= 0.5f && squeeze <= 2.0f))
        DALV_THROW(INVALID_VALUE, "Squeeze value out of range (0.5 - 2.0).");
    static const std::array<Rational, 11> table = {
        Rational(10, 13), Rational(3, 4), Rational(2, 3),  Rational(1, 1),   Rational(5, 4), Rational(6, 5),
        Rational(4, 3),   Rational(3, 2), Rational(33, 20), Rational(9, 5), Rational(2, 1),
    };
    float best = 1000.0f;
    const Rational* bestEntry = nullptr;
    // The whole table is searched, so its order matters only between equally distant entries.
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

// Gives 0 for a rate below one frame a second; both timecode conversions then use the frames field
// alone as the count.
std::uint32_t nominalTimecodeRate(Rational frameRate)
{
    const std::uint64_t d = frameRate.denominator();
    if (frameRate.numerator() <= 0 || static_cast<std::uint64_t>(frameRate.numerator()) < d)
        return 0;
    // Halves round up: 30000/1001 gives 30, 24000/1001 24, 2997/125 (23.976) 24.
    return static_cast<std::uint32_t>((2 * static_cast<std::uint64_t>(frameRate.numerator()) + d) / (2 * d));
}

// With drop frame the count is first raised by the skipped numbers, then split as if nothing were
// dropped. At 29.97, f is 30 and dropped 2: frame 1800 becomes 1802, which reads 00:01:00:02.
Timecode frameToTimecode(std::uint64_t frameCount, Rational frameRate, bool dropFrame)
{
    const std::uint64_t f = nominalTimecodeRate(frameRate);
    if (f == 0)
        return Timecode::fromFields(0, 0, 0, static_cast<std::uint32_t>(frameCount));
    std::uint64_t n = frameCount;
    if (countsDropFrame(dropFrame, f)) {
        // Every minute but each tenth skips `dropped` frame numbers at its start.
        const std::uint64_t dropped = droppedPerMinute(f);
        // Nine of ten minutes drop numbers: 18000 - 18 = 17982 real frames in ten minutes at 30,
        // and 1800 - 2 = 1798 in a dropping minute.
        const std::uint64_t tenMinutes = 600 * f - 9 * dropped;
        const std::uint64_t minute = 60 * f - dropped;
        const std::uint64_t r = n % tenMinutes;
        // The first minute of each ten is full, so it is longer by `dropped`; subtracting that
        // from r lines up the minute borders. The test on r keeps the unsigned subtraction from
        // wrapping. Frame 1799 adds 1797 / 1798 = 0 and stays 00:00:59:29.
        n += 9 * dropped * (n / tenMinutes) + (r >= dropped ? dropped * ((r - dropped) / minute) : 0);
    }
    // A time of day: past midnight the hours start again at 0.
    return Timecode::fromFields(static_cast<std::uint32_t>(n / (3600 * f) % 24),
        static_cast<std::uint32_t>(n / (60 * f) % 60), static_cast<std::uint32_t>(n / f % 60),
        static_cast<std::uint32_t>(n % f));
}

// Reverses frameToTimecode within one day: 00:01:00:02 at 29.97 is 1802 by plain counting, less 2
// * (1 - 0), so frame 1800. Minutes divisible by ten drop nothing, hence minutes / 10 is taken
// off.
std::uint64_t timecodeToFrame(Timecode timecode, Rational frameRate, bool dropFrame)
{
    const std::uint64_t f = nominalTimecodeRate(frameRate);
    if (f == 0)
        return timecode.frames();
    const std::uint64_t minutes = std::uint64_t{timecode.hours()} * 60 + timecode.minutes();
    const std::uint64_t n = (minutes * 60 + timecode.seconds()) * f + timecode.frames();
    // At most dropped * minutes, which is below minutes * 60 * f: no wrap.
    return countsDropFrame(dropFrame, f) ? n - droppedPerMinute(f) * (minutes - minutes / 10) : n;
}

// Drop-frame timecodes are written with ':' as well, so the text does not show how frames were
// counted.
std::string timecodeToString(const Timecode& timecode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", timecode.hours(), timecode.minutes(), timecode.seconds(),
                  timecode.frames());
    return text;
}

Timecode timecodeFromString(std::string_view text)
{
    // The field and separator helpers index without a bounds check and rely on this length.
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

// Works on the numeric value, so a number outside the listed ones ends in Unknown.
// isVariableBitRate tests the same numbers and has to change along with this switch.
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

// Rows are indexed by the numeric value of PixelFormat, so their order must follow that enum.
// `bytes` counts one sample, not a pixel. A format beyond the table gives zeros, which the three
// accessors below pass on.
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

// Only a name that matches the camera scheme in full is changed; others, and any name with an
// unlisted codec, come back as they are. For ProRes a tail of "_a12XY" becomes "_p12XY".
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
    // In a matching name the other underscores are followed by digits, so this short pattern hits
    // only the codec letter.
    static const std::regex codecLetter("_[ahcp]");
    return std::regex_replace(clipName, codecLetter, letter);
}

} // namespace DalvLib::MetadataUtils
