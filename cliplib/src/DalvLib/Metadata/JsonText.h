#pragma once

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Json.h"

#include <exception>
#include <string>
#include <string_view>

namespace DalvLib::Metadata {

// Text of a value through its JSON writer: a string's content, anything else compact JSON.
// Any exception on the way becomes INVALID_VALUE.
template <typename E>
std::string jsonToString(E value)
{
    try {
        json j;
        to_json(j, value);
        if (j.is_string())
            return j.get<std::string>();
        return j.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception& e) {
        DALV_THROW(INVALID_VALUE, "ToString() fails for invalid value: " << e.what());
    }
}

// Value of a text through its JSON reader; the text becomes a JSON string, it is not parsed.
template <typename E>
E jsonFromString(std::string_view text)
{
    try {
        const json j = std::string(text);
        E value{};
        from_json(j, value);
        return value;
    } catch (const std::exception& e) {
        DALV_THROW(INVALID_VALUE, "ToString() fails for invalid value: " << e.what());
    }
}

} // namespace DalvLib::Metadata
