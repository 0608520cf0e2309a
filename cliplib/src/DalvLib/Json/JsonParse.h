#pragma once

#include "DalvLib/Json.h"

#include <string>
#include <string_view>

namespace DalvLib {

// Outside JSON is parsed with a nesting limit: copying, dumping and validating a value recurse once per
// level, so a deeply nested text would overflow the stack. No comments allowed.
inline constexpr int kMaxJsonDepth = 256;

// The library's JSON reading and writing, compiled once (JsonParse.cpp) rather than in every source
// that reads or writes a value.
json parseJson(std::string_view text);
// The same without the nesting limit.
json parseJsonUnlimited(std::string_view text);
// value.dump(indent, ' ', false, handler)
std::string dumpJson(const json& value, int indent = -1, json::error_handler_t handler = json::error_handler_t::strict);

} // namespace DalvLib
