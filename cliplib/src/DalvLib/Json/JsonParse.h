#pragma once

#include "DalvLib/Json.h"

#include <stdexcept>
#include <string_view>

namespace DalvLib {

// Outside JSON is parsed with a nesting limit: copying, dumping and validating a value recurse once per
// level, so a deeply nested text would overflow the stack. No comments allowed.
inline constexpr int kMaxJsonDepth = 256;

inline json parseJson(std::string_view text)
{
    return json::parse(
        text,
        [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxJsonDepth)
                throw std::runtime_error("JSON nesting is deeper than " + std::to_string(kMaxJsonDepth) + " levels");
            return true;
        },
        true, false);
}

} // namespace DalvLib
