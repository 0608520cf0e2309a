/*
 * Turns property values into text and parses such text back. A visitor builds the text for
 * to_string from the append functions, which add to the end of a string. The parsers are strict:
 * they take the whole text or fail, and do not skip spaces, so callers trim or split first. Except
 * for decodeBase64, they leave the output untouched on failure.
 */
#include "metadata/ValueText.h"

#include "metadata/PropertyKind.h"

#include <array>
#include <cmath>
#include <limits>

namespace UlvoImageSdk::Metadata::detail {

namespace {

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kBase64Digits, with -1 for characters outside the alphabet, '=' included;
// decodeBase64 deals with padding before it asks here.
int base64Value(char c) noexcept
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Text of a value for to_string.
class TextVisitor final : public IPropertyValueVisitor {
public:
    // Each visit appends, so a prefix put here beforehand stays in front.
    std::string text;

    void visit(bool value) override { text += value ? "true" : "false"; }
    void visit(std::int8_t value) override { appendInteger(text, static_cast<int>(value)); }
    void visit(std::uint8_t value) override { appendInteger(text, static_cast<unsigned>(value)); }
    void visit(std::int16_t value) override { appendInteger(text, value); }
    void visit(std::uint16_t value) override { appendInteger(text, value); }
    void visit(std::int32_t value) override { appendInteger(text, value); }
    void visit(std::uint32_t value) override { appendInteger(text, value); }
    void visit(std::int64_t value) override { appendInteger(text, value); }
    void visit(std::uint64_t value) override { appendInteger(text, value); }
    void visit(const Types::Rational& value) override
    {
        appendInteger(text, value.numerator);
        text += '/';
        appendInteger(text, value.denominator);
    }
    void visit(float value) override { appendFloat(text, value); }
    void visit(const char* chars, std::size_t length) override { text.append(chars, length); }
    void visit(const Types::Blob& value) override { appendBase64(text, value.data(), value.size()); }
    // The comma is not a Base64 character, so it separates items clearly. An empty blob leaves
    // nothing between its commas: the blobs 01, empty and 02 give "AQ==,,Ag==".
    void visit(const Types::BlobArray& value) override
    {
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) {
                text += ',';
            }
            appendBase64(text, value.at(i).data(), value.at(i).size());
        }
    }
    void visit(const Types::FloatArray& value) override
    {
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) {
                text += ' ';
            }
            appendFloat(text, value.data()[i]);
        }
    }
    void visit(const Types::UInt16Array& value) override
    {
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) {
                text += ' ';
            }
            appendInteger(text, value.data()[i]);
        }
    }
    void visit(const Types::UUID& value) override
    {
        const Types::StringWrapper uuid = value.toString();
        text.append(uuid.data(), uuid.size());
    }
};

} // namespace

void appendBase64(std::string& out, const std::uint8_t* data, std::size_t size)
{
    // Every started group of three bytes takes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve(out.size() + (size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // Packs three bytes into 24 bits and cuts them into four 6-bit digits. 4D 61 6E gives 19,
        // 22, 5, 46, which is "TWFu".
        const std::uint32_t v = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += kBase64Digits[v >> 18 & 63];
        out += kBase64Digits[v >> 12 & 63];
        out += kBase64Digits[v >> 6 & 63];
        out += kBase64Digits[v & 63];
    }
    // One byte left fills two digits, the second padded with zero bits: 4D gives "TQ==". Two bytes
    // left fill three digits: 4D 61 gives "TWE=".
    if (size - i == 1) {
        const std::uint32_t v = std::uint32_t(data[i]) << 16;
        out += kBase64Digits[v >> 18 & 63];
        out += kBase64Digits[v >> 12 & 63];
        out += "==";
    } else if (size - i == 2) {
        const std::uint32_t v = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8;
        out += kBase64Digits[v >> 18 & 63];
        out += kBase64Digits[v >> 12 & 63];
        out += kBase64Digits[v >> 6 & 63];
        out += '=';
    }
}

bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out)
{
    // Cleared before any check, so earlier content is lost even on failure, and a failure further
    // on leaves the bytes decoded so far. Empty text succeeds with no bytes.
    out.clear();
    if (text.size() % 4 != 0) {
        return false;
    }
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            // Padding counts only in the last two places of the last group; elsewhere '=' reaches
            // base64Value and is refused.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) {
                return false;  // data after padding
            }
            v[k] = base64Value(c);
            if (v[k] < 0) {
                return false;
            }
        }
        const std::uint32_t word = std::uint32_t(v[0]) << 18 | std::uint32_t(v[1]) << 12 |
                                   std::uint32_t(v[2]) << 6 | std::uint32_t(v[3]);
        out.push_back(static_cast<std::uint8_t>(word >> 16));
        // One padding character drops the third byte, two drop the second as well.
        if (padding < 2) {
            out.push_back(static_cast<std::uint8_t>(word >> 8));
        }
        if (padding < 1) {
            out.push_back(static_cast<std::uint8_t>(word));
        }
        // Canonical form only: the bits under the padding are zero.
        if ((padding == 1 && (word & 0xFF) != 0) || (padding == 2 && (word & 0xFFFF) != 0)) {
            return false;
        }
    }
    return true;
}

void appendFloat(std::string& out, float value)
{
    // Handled before to_chars so that every NaN gets one of two fixed spellings; the payload bits
    // are not kept.
    if (std::isnan(value)) {
        out += std::signbit(value) ? "-nan" : "nan";
        return;
    }
    char buffer[48];
    // The shortest form of a float is far below 48 characters, so the conversion cannot run out of
    // room.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

bool parseFloat(std::string_view text, float& out)
{
    if (text.empty() || text.front() == '+') {
        return false;
    }
    // These two spellings are matched here to set the sign explicitly.
    if (text == "nan" || text == "-nan") {
        out = text.front() == '-' ? -std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end test refuses "1.5x". Out
    // of range text such as "1e99" fails through ec, and the NaN test refuses other spellings that
    // from_chars takes, such as "NaN".
    if (ec != std::errc() || end != text.data() + text.size() || std::isnan(value)) {
        return false;
    }
    out = value;
    return true;
}

bool parseRational(std::string_view text, Types::Rational& out)
{
    // Splits at the first slash; "1/2/3" then fails because "2/3" is no integer, and "1/" because
    // the second part is empty. The terms are not reduced: "2/4" stays 2/4.
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return false;
    }
    Types::Rational value;
    if (!parseInteger(text.substr(0, slash), value.numerator) ||
        !parseInteger(text.substr(slash + 1), value.denominator)) {
        return false;
    }
    out = value;
    return true;
}

// Returns a view into the given text, which must outlive it; text of nothing but spaces gives an
// empty view. The four characters are the ones forEachItem splits at.
std::string_view trimSpace(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace UlvoImageSdk::Metadata::detail

namespace UlvoImageSdk::Metadata {

Types::StringWrapper to_string(const IPropertyValue& value, bool withKind)
{
    detail::TextVisitor visitor;
    if (withKind) {
        // Must come before accept, since the assignment replaces the text. A UInt16 value of 5
        // then reads "uint16 5".
        visitor.text = detail::kindName(detail::kindOf(value));
        visitor.text += ' ';
    }
    value.accept(visitor);
    return Types::StringWrapper(std::move(visitor.text));
}

} // namespace UlvoImageSdk::Metadata
