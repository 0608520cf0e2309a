#pragma once

#include "UlvoImageSdk/Metadata.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Locale-independent text forms of values, shared by to_string and the XML form.
namespace UlvoImageSdk::Metadata::detail {

void appendBase64(std::string& out, const std::uint8_t* data, std::size_t size);
// Strict: standard alphabet, padding required, nothing else.
bool decodeBase64(std::string_view text, std::vector<std::uint8_t>& out);

// Shortest text that reads back to the same float; "nan", "-nan", "inf", "-inf".
void appendFloat(std::string& out, float value);
bool parseFloat(std::string_view text, float& out);

template <typename T>
void appendInteger(std::string& out, T value)
{
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

// Decimal, the whole text, within the type's range.
template <typename T>
bool parseInteger(std::string_view text, T& out)
{
    if (text.empty() || text.front() == '+') {
        return false;
    }
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    out = value;
    return true;
}

// "n/d" with 64-bit terms.
bool parseRational(std::string_view text, Types::Rational& out);

std::string_view trimSpace(std::string_view text);

// Calls f for each item of a list separated by ASCII whitespace; stops at the first false.
template <typename F>
bool forEachItem(std::string_view text, F&& f)
{
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
            ++i;
        }
        if (i == text.size()) {
            break;
        }
        std::size_t j = i;
        while (j < text.size() && !(text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) {
            ++j;
        }
        if (!f(text.substr(i, j - i))) {
            return false;
        }
        i = j;
    }
    return true;
}

} // namespace UlvoImageSdk::Metadata::detail
