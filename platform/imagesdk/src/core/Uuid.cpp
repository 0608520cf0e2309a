/*
 * Converts UUIDs between 16 bytes and the 36-character text form with dashes. Parsing accepts
 * either letter case and works on a local array, so a failure leaves the target as it was; writing
 * produces lower case.
 */
#include "UlvoImageSdk/Types.h"

namespace UlvoImageSdk::Types {

namespace {

int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isDashPosition(std::size_t i) noexcept { return i == 8 || i == 13 || i == 18 || i == 23; }

} // namespace

// Null or malformed text raises no error here; callers that need to know must use parse().
UUID::UUID(const char* text) noexcept
{
    if (text) {
        parse(text, std::strlen(text), *this);
    }
}

bool UUID::parse(const char* text, std::size_t length, UUID& out) noexcept
{
    if (!text || length != 36) {
        return false;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < length;) {
        if (isDashPosition(i)) {
            if (text[i] != '-') {
                return false;
            }
            ++i;
            continue;
        }
        // The groups have 8, 4, 4, 4 and 12 digits, all even, so pairs never straddle a dash and i
        // + 1 is at most 35. The 32 digits fill exactly 16 bytes.
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1)) {
            return false;
        }
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    out.mBytes = bytes;
    return true;
}

bool UUID::isNil() const noexcept
{
    for (std::uint8_t b : mBytes) {
        if (b != 0) {
            return false;
        }
    }
    return true;
}

StringWrapper UUID::toString() const
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < mBytes.size(); ++i) {
        // Dashes go before these bytes: byte 6 follows 12 digits and one dash, which puts its dash
        // at text position 13, as isDashPosition() expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(kDigits[mBytes[i] >> 4]);
        text.push_back(kDigits[mBytes[i] & 0xF]);
    }
    return StringWrapper(std::move(text));
}

} // namespace UlvoImageSdk::Types
