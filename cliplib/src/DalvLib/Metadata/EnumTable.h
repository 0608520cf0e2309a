#pragma once

#include "DalvLib/Json.h"

#include <array>
#include <stdexcept>
#include <string>

namespace DalvLib::Metadata {

// One enumeration's (value, text) pairs: the single table its JSON writer and reader use.
template <typename E>
struct EnumText {
    E value;
    const char* text;
};

template <typename E, std::size_t N>
const char* enumText(const std::array<EnumText<E>, N>& table, E value)
{
    for (const auto& entry : table)
        if (entry.value == value)
            return entry.text;
    return nullptr;
}

// Writes the value's text; unknownPrefix + number for a value outside the table.
template <typename E, std::size_t N>
void writeEnum(json& j, E value, const std::array<EnumText<E>, N>& table, const char* unknownPrefix)
{
    const char* text = enumText(table, value);
    if (text == nullptr)
        throw std::runtime_error(unknownPrefix + std::to_string(static_cast<int>(value)));
    j = text;
}

// True and value set when j is a string equal to a text of the table.
template <typename E, std::size_t N>
bool readEnum(const json& j, E& value, const std::array<EnumText<E>, N>& table)
{
    if (!j.is_string())
        return false;
    const auto& text = j.get_ref<const std::string&>();
    for (const auto& entry : table)
        if (text == entry.text) {
            value = entry.value;
            return true;
        }
    return false;
}

inline constexpr const char* kNotConforming = "Input JSON does not conform to schema!";

template <typename E, std::size_t N>
void readEnumOrThrow(const json& j, E& value, const std::array<EnumText<E>, N>& table)
{
    if (!readEnum(j, value, table))
        throw std::runtime_error(kNotConforming);
}

} // namespace DalvLib::Metadata
