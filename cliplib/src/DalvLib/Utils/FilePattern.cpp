#include "Utils/FilePattern.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/IoUtils.h"

#include <cctype>
#include <limits>

namespace DalvLib::IoUtils {

namespace {

// Wider conversions are never built by the system; refusing them bounds the printed length.
constexpr unsigned kMaxWidth = 64;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Matches literal pattern text against name from pos like scanf's ordinary directives.
bool matchLiteral(std::string_view literal, std::string_view name, std::size_t& pos)
{
    for (std::size_t i = 0; i < literal.size(); ++i) {
        const char c = literal[i];
        if (isSpace(c)) {
            while (i + 1 < literal.size() && isSpace(literal[i + 1]))
                ++i;
            while (pos < name.size() && isSpace(name[pos]))
                ++pos;
            continue;
        }
        if (pos >= name.size() || name[pos] != c)
            return false;
        ++pos;
    }
    return true;
}

} // namespace

FilePattern FilePattern::parse(std::string_view text)
{
    FilePattern result;
    std::string* literal = &result.prefix;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '%') {
            literal->push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            literal->push_back('%');
            i += 2;
            continue;
        }
        // A conversion: '%', zero flags, width digits, 'd'.
        const std::size_t start = i;
        std::size_t j = i + 1;
        bool zero = false;
        while (j < text.size() && text[j] == '0') {
            zero = true;
            ++j;
        }
        unsigned width = 0;
        while (j < text.size() && isDigit(text[j])) {
            if (width > kMaxWidth)
                DALV_THROW(INVALID_ARGUMENT, "File pattern conversion too wide in \"" << text << "\"");
            width = width * 10 + static_cast<unsigned>(text[j] - '0');
            ++j;
        }
        if (j >= text.size() || text[j] != 'd')
            DALV_THROW(INVALID_ARGUMENT, "Unsupported conversion at position " << start << " of file pattern \""
                                                                               << text << "\"");
        if (width > kMaxWidth)
            DALV_THROW(INVALID_ARGUMENT, "File pattern conversion too wide in \"" << text << "\"");
        if (result.hasConversion)
            DALV_THROW(INVALID_ARGUMENT, "File pattern \"" << text << "\" holds more than one conversion");
        result.hasConversion = true;
        result.zeroPad = zero;
        result.width = width;
        // An offset follows only a conversion of the form "%0<digits>d".
        const bool offsetForm = text[start + 1] == '0' && j - start >= 3;
        i = j + 1;
        if (offsetForm && i + 1 < text.size() && (text[i] == '+' || text[i] == '-') && isDigit(text[i + 1])) {
            const bool negative = text[i] == '-';
            std::size_t k = i + 1;
            std::int64_t value = 0;
            while (k < text.size() && isDigit(text[k])) {
                value = value * 10 + (text[k] - '0');
                if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
                    DALV_THROW(INVALID_ARGUMENT, "File pattern offset out of range in \"" << text << "\"");
                ++k;
            }
            if (negative)
                value = -value;
            if (value > std::numeric_limits<std::int32_t>::max())
                DALV_THROW(INVALID_ARGUMENT, "File pattern offset out of range in \"" << text << "\"");
            result.hasOffset = true;
            result.offset = static_cast<std::int32_t>(value);
            i = k;
        }
        literal = &result.suffix;
    }
    return result;
}

std::string FilePattern::format(std::int32_t number) const
{
    std::string out = prefix;
    if (hasConversion) {
        const bool negative = number < 0;
        std::uint32_t magnitude =
            negative ? 0u - static_cast<std::uint32_t>(number) : static_cast<std::uint32_t>(number);
        std::string digits;
        do {
            digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
            magnitude /= 10;
        } while (magnitude != 0);
        const std::size_t length = digits.size() + (negative ? 1 : 0);
        const std::size_t pad = width > length ? width - length : 0;
        if (zeroPad) {
            if (negative)
                out.push_back('-');
            out.append(pad, '0');
        } else {
            out.append(pad, ' ');
            if (negative)
                out.push_back('-');
        }
        out += digits;
    }
    out += suffix;
    return out;
}

std::optional<std::uint32_t> FilePattern::match(std::string_view name) const
{
    std::size_t pos = 0;
    if (!matchLiteral(prefix, name, pos) || !hasConversion)
        return std::nullopt;
    while (pos < name.size() && isSpace(name[pos]))
        ++pos;
    std::size_t left = width == 0 ? std::numeric_limits<std::size_t>::max() : width;
    bool negative = false;
    if (left > 0 && pos < name.size() && (name[pos] == '+' || name[pos] == '-')) {
        negative = name[pos] == '-';
        ++pos;
        --left;
    }
    std::uint64_t value = 0;
    bool any = false;
    while (left > 0 && pos < name.size() && isDigit(name[pos])) {
        if (value < (std::uint64_t{1} << 40))
            value = value * 10 + static_cast<std::uint64_t>(name[pos] - '0');
        any = true;
        ++pos;
        --left;
    }
    if (!any)
        return std::nullopt;
    // Stored as a 32-bit int: keep the low 32 bits of the (possibly negated) value.
    const std::uint64_t stored = negative ? 0 - value : value;
    return static_cast<std::uint32_t>(stored & 0xFFFFFFFFu);
}

std::string escapePercent(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '%')
            out.push_back('%');
    }
    return out;
}

} // namespace DalvLib::IoUtils
